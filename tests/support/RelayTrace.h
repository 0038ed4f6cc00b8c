#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Reads what Wine's relay trace (WINEDEBUG=+relay) logged of a program's calls, one line
// per call: "0180:Call user32.MessageBoxA(00000000,0040c091 \"...\",...,00000030) ret=...".
// Which functions it logs is set by the value RelayInclude of HKCU\Software\Wine\Debug.

// The logged arguments of every call of `function` ("user32.MessageBoxA"), in call order.
// A string argument is logged as its address, a blank and the quoted, escaped text.
std::vector<std::vector<std::string>> RelayCalls(const std::string& trace, const std::string& function);

// The number a logged argument starts with (hexadecimal); ~0 when it starts with none.
DWORD RelayNumber(const std::string& argument);

// The text of a logged string argument, its escapes undone; empty when it has none.
std::string RelayText(const std::string& argument);
