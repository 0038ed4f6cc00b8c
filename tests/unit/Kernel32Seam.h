#pragma once

#include <windows.h>

// The unit tests' FindKernel32Proc, linked in place of the product's: the system's kernel32
// function, unless a Kernel32StandIn names one of its own for that name (nullptr: the system
// lacks it, as older Windows lacks SetDefaultDllDirectories).
class Kernel32StandIn {
public:
    Kernel32StandIn(const char* name, FARPROC standIn);
    ~Kernel32StandIn();
    Kernel32StandIn(const Kernel32StandIn&) = delete;
    Kernel32StandIn& operator=(const Kernel32StandIn&) = delete;
};
