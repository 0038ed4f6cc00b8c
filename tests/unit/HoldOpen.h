#pragma once

#include <windows.h>

#include <string>

// This test executable started again as "--hold-open PATH r|w EVENTS": it opens PATH with
// every kind of sharing allowed and keeps it open until told to let go.
extern const char kHoldOpenSwitch[];
int HoldOpenMain(const char* path, const char* access, const char* events);

// Another process that holds a file open for as long as this object lives.
class OtherProcessHolding {
public:
    OtherProcessHolding(const std::string& path, bool forWriting);
    ~OtherProcessHolding();
    OtherProcessHolding(const OtherProcessHolding&) = delete;
    OtherProcessHolding& operator=(const OtherProcessHolding&) = delete;

    // True once the other process has the file open.
    bool Holding() const { return m_holding; }

private:
    HANDLE m_ready = nullptr;
    HANDLE m_release = nullptr;
    PROCESS_INFORMATION m_process = {};
    bool m_holding = false;
};
