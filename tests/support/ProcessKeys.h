#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The full names ("\REGISTRY\MACHINE\...") of the registry keys that process `pid` holds open
// now, read from the system's handle table.
std::vector<std::wstring> OpenKeyNames(DWORD pid);
