#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A registry key that a process holds open: its kernel name ("\REGISTRY\MACHINE\...") and
// the access its handle was granted.
struct OpenKey {
    std::wstring name;
    ACCESS_MASK access;
};

// The keys that process `pid` holds open now, read from the system's handle table.
std::vector<OpenKey> OpenKeys(DWORD pid);

// The kernel name of a key we hold; empty when the system gives none. On 64-bit Windows a
// 32-bit view's key names its Wow6432Node.
std::wstring KeyObjectName(HKEY key);
