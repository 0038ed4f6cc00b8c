#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// What a message box of another process shows, read through the window manager.
struct MessageBoxView {
    HWND hwnd = nullptr;
    std::wstring caption;  // as the box holds them: an ANSI box converted them from its code page
    std::wstring text;
    bool hasIcon = false;  // an icon control that is visible and holds an icon
};

// The top-level dialogs ("#32770") that belong to process `pid`.
std::vector<HWND> FindDialogs(DWORD pid);

// Waits until `process` shows a dialog, at most `timeoutMs`. False when the process ends
// first or the time runs out; `why` then says which.
bool WaitForMessageBox(const PROCESS_INFORMATION& process, DWORD timeoutMs, MessageBoxView& view,
                       std::string& why);

// Presses the box's OK button.
bool PressOk(const MessageBoxView& view);

// A program started with CreateProcessA and the result of answering its message boxes.
struct ProbedRun {
    bool started = false;
    DWORD startError = 0;
    std::vector<MessageBoxView> boxes;  // in the order they showed
    bool exited = false;
    DWORD exitCode = STILL_ACTIVE;
    std::string problem;  // empty when the run went as far as it could
};

// Called with each box while it shows, before OK is pressed.
using BoxVisitor =
    std::function<void(const MessageBoxView& box, const PROCESS_INFORMATION& process)>;

// How RunAndAnswer starts the program.
struct RunOptions {
    const char* currentDir = nullptr;  // null: ours
    DWORD timeoutMs = 60000;
    // "NAME=value" entries that replace or add to our own environment for the program.
    std::vector<std::string> environment;
};

// Starts `commandLine`, answers every message box with OK and waits for the process to end.
ProbedRun RunAndAnswer(const std::string& commandLine, const RunOptions& options = RunOptions(),
                       const BoxVisitor& visit = BoxVisitor());

// For printing on the Unix side.
std::string WideToUtf8(const std::wstring& wide);
