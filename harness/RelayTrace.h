#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Reads what Wine's relay trace (WINEDEBUG=+relay) logged of a program's calls, one line
// per call: "0180:Call user32.MessageBoxA(00000000,0040c091 \"...\",...,00000030) ret=...",
// and one per return: "0180:Ret  kernel32.CreateFileA() retval=00000064 ret=...". With
// +timestamp each line starts with the seconds as well: "2305.239:0180:Call ...". Which
// functions it logs is set by the value RelayInclude of HKCU\Software\Wine\Debug.
// The tests and the benchmark both read their traces through these functions.

// The logged arguments of every call of `function` ("user32.MessageBoxA"), in call order.
// A string argument is logged as its address, a blank and the quoted, escaped text.
std::vector<std::vector<std::string>> RelayCalls(const std::string& trace,
                                                 const std::string& function);

// The number a logged argument starts with (hexadecimal); ~0 when it starts with none.
DWORD RelayNumber(const std::string& argument);

// The text of a logged string argument, its escapes undone; empty when it has none.
std::string RelayText(const std::string& argument);

// What one file went through, as the calls on the handles that CreateFileA gave for it show.
struct RelayFileIo {
    std::string path;           // as CreateFileA was given it
    unsigned readOpens = 0;     // with GENERIC_READ alone
    unsigned writeOpens = 0;    // with any right to change the file or its name
    unsigned otherOpens = 0;    // with neither: attributes only, say
    std::vector<DWORD> reads;   // the bytes each ReadFile asked for
    std::vector<DWORD> writes;  // the bytes each WriteFile asked for
    unsigned closes = 0;
};

// Every file that CreateFileA opened, in the order first opened. Needs CreateFileA, ReadFile,
// WriteFile and CloseHandle of KERNEL32 in RelayInclude; a handle counts from the CreateFileA
// that returned it to the CloseHandle that closed it.
std::vector<RelayFileIo> RelayFileActivity(const std::string& trace);

// Milliseconds from the first call of `from` to the first call of `to` after it, from a
// trace with +timestamp; negative when either call is missing.
double RelayMillisBetween(const std::string& trace, const std::string& from, const std::string& to);

// The place of the first call of any of `functions` among the trace's logged calls (0 the
// first); -1 when none of them is logged.
int RelayFirstCallIndex(const std::string& trace, const std::vector<std::string>& functions);
