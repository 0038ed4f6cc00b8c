#include "BoxProbe.h"

#include <string.h>

namespace {

struct FindState {
    DWORD pid;
    std::vector<HWND>* found;
};

BOOL CALLBACK CollectDialog(HWND hwnd, LPARAM param) {
    FindState* state = reinterpret_cast<FindState*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    char className[64] = "";
    if (owner == state->pid && GetClassNameA(hwnd, className, sizeof(className)) &&
        strcmp(className, "#32770") == 0 && IsWindowVisible(hwnd))
        state->found->push_back(hwnd);
    return TRUE;
}

// Our environment with `overrides` ("NAME=value") in place of entries of the same name, as a
// block for CreateProcessA.
std::vector<char> EnvironmentBlock(const std::vector<std::string>& overrides) {
    std::vector<std::string> entries;
    char* own = GetEnvironmentStringsA();
    for (const char* entry = own; *entry; entry += strlen(entry) + 1) {
        const char* equals = strchr(entry + 1, '=');  // "=C:=C:\" entries start with '='
        bool replaced = false;
        for (const std::string& o : overrides)
            if (equals && o.size() > size_t(equals - entry) &&
                _strnicmp(o.c_str(), entry, equals - entry + 1) == 0)
                replaced = true;
        if (!replaced)
            entries.push_back(entry);
    }
    FreeEnvironmentStringsA(own);
    entries.insert(entries.end(), overrides.begin(), overrides.end());
    std::vector<char> block;
    for (const std::string& e : entries)
        block.insert(block.end(), e.c_str(), e.c_str() + e.size() + 1);
    block.push_back('\0');
    return block;
}

struct ChildState {
    MessageBoxView* view;
};

BOOL CALLBACK InspectChild(HWND child, LPARAM param) {
    MessageBoxView* view = reinterpret_cast<ChildState*>(param)->view;
    char className[64] = "";
    GetClassNameA(child, className, sizeof(className));
    if (_stricmp(className, "Static") != 0)
        return TRUE;
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
        if (IsWindowVisible(child) && SendMessageA(child, STM_GETICON, 0, 0) != 0)
            view->hasIcon = true;
        return TRUE;
    }
    wchar_t text[1024] = L"";
    GetWindowTextW(child, text, 1024);
    if (text[0] != L'\0')
        view->text = text;
    return TRUE;
}

MessageBoxView Inspect(HWND dialog) {
    MessageBoxView view;
    view.hwnd = dialog;
    wchar_t caption[512] = L"";
    GetWindowTextW(dialog, caption, 512);
    view.caption = caption;
    ChildState state{&view};
    EnumChildWindows(dialog, InspectChild, reinterpret_cast<LPARAM>(&state));
    return view;
}

}  // namespace

std::vector<HWND> FindDialogs(DWORD pid) {
    std::vector<HWND> found;
    FindState state{pid, &found};
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&state));
    return found;
}

bool WaitForMessageBox(const PROCESS_INFORMATION& process, DWORD timeoutMs, MessageBoxView& view,
                       std::string& why) {
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<HWND> dialogs = FindDialogs(process.dwProcessId);
        if (!dialogs.empty()) {
            // Give the box a moment to fill in its controls.
            Sleep(100);
            view = Inspect(dialogs.front());
            return true;
        }
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            why = "the process ended without showing a message box";
            return false;
        }
        if (GetTickCount() - start > timeoutMs) {
            why = "no message box within the time allowed";
            return false;
        }
        Sleep(20);
    }
}

bool PressOk(const MessageBoxView& view) {
    HWND button = GetDlgItem(view.hwnd, IDOK);
    return PostMessageA(view.hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button)) != FALSE;
}

ProbedRun RunAndAnswer(const std::string& commandLine, const RunOptions& options,
                       const BoxVisitor& visit) {
    ProbedRun run;
    const DWORD timeoutMs = options.timeoutMs;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    std::vector<char> environment;
    if (!options.environment.empty())
        environment = EnvironmentBlock(options.environment);
    PROCESS_INFORMATION process = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                        environment.empty() ? nullptr : environment.data(), options.currentDir,
                        &startup, &process)) {
        run.startError = GetLastError();
        run.problem = "CreateProcessA failed";
        return run;
    }
    run.started = true;

    DWORD start = GetTickCount();
    for (;;) {
        MessageBoxView view;
        std::string why;
        DWORD left = GetTickCount() - start < timeoutMs ? timeoutMs - (GetTickCount() - start) : 0;
        if (!WaitForMessageBox(process, left, view, why)) {
            if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
                run.problem = why;
            break;
        }
        run.boxes.push_back(view);
        if (visit)
            visit(view, process);
        PressOk(view);
        // Wait for this box to go before looking for another one.
        while (IsWindow(view.hwnd) && WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
            if (GetTickCount() - start > timeoutMs)
                break;
        }
        if (run.boxes.size() > 8) {
            run.problem = "the process keeps showing message boxes";
            break;
        }
    }

    if (WaitForSingleObject(process.hProcess, run.problem.empty() ? 10000 : 0) == WAIT_OBJECT_0) {
        run.exited = true;
        GetExitCodeProcess(process.hProcess, &run.exitCode);
    } else {
        if (run.problem.empty())
            run.problem = "the process did not end after its message box was closed";
        TerminateProcess(process.hProcess, 255);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

std::string WideToUtf8(const std::wstring& wide) {
    if (wide.empty())
        return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string out(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], bytes,
                        nullptr, nullptr);
    return out;
}
