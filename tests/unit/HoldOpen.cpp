/*
 * Starts this test executable again as a child that holds a file open, and steers it by two named
 * events. The parent creates both events first, then the child, and waits for "ready"; its
 * destructor sets "release" and waits for the child to end, killing it if that takes over 30
 * seconds.
 */
#include "HoldOpen.h"

#include <stdio.h>

#include "platform/UniqueHandle.h"

const char kHoldOpenSwitch[] = "--hold-open";

int HoldOpenMain(const char* path, const char* access, const char* events) {
    // The file owner closes events as well: CloseHandle takes any handle.
    unique_hfile ready(
        OpenEventA(EVENT_MODIFY_STATE, FALSE, (std::string(events) + "-ready").c_str()));
    unique_hfile release(
        OpenEventA(SYNCHRONIZE, FALSE, (std::string(events) + "-release").c_str()));
    if (!ready || !release)
        return 3;
    DWORD rights = access[0] == 'w' ? GENERIC_WRITE : GENERIC_READ;
    unique_hfile file(CreateFileA(path, rights,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return 4;
    SetEvent(ready.Get());
    // Ends the hold after 60 seconds even if no release comes, so a child cannot hang on without
    // its parent.
    WaitForSingleObject(release.Get(), 60000);
    return 0;
}

OtherProcessHolding::OtherProcessHolding(const std::string& path, bool forWriting) {
    char events[64];
    snprintf(events, sizeof(events), "veskarn-hold-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    m_ready = CreateEventA(nullptr, TRUE, FALSE, (std::string(events) + "-ready").c_str());
    m_release = CreateEventA(nullptr, TRUE, FALSE, (std::string(events) + "-release").c_str());

    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof(self));
    std::string command = std::string("\"") + self + "\" " + kHoldOpenSwitch + " \"" + path +
                          "\" " + (forWriting ? "w " : "r ") + events;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &m_process))
        return;
    // The process is waited on as well: a child that could not open the file exits, the wait
    // returns WAIT_OBJECT_0 + 1, and m_holding stays false without the full 30 seconds passing.
    HANDLE waits[2] = {m_ready, m_process.hProcess};
    m_holding = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
}

OtherProcessHolding::~OtherProcessHolding() {
    if (m_process.hProcess) {
        SetEvent(m_release);
        if (WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0)
            TerminateProcess(m_process.hProcess, 1);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    CloseHandle(m_ready);
    CloseHandle(m_release);
}
