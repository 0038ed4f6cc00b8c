#pragma once

#include <windows.h>

// GetFinalPathNameByHandleA, which Windows has from Vista on; looked up at run time so that
// the program still starts before. Null where the system lacks it.
using GetFinalPathNameByHandleAFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
GetFinalPathNameByHandleAFn FindGetFinalPathName() noexcept;

// The final path of an open file or folder, every link on the way followed, in the form
// "\\?\C:\Games\Sound\x.mp3" with each name in the letter case it has on disk. Writes it,
// zero-terminated, to `buffer` and returns its length; 0 when it cannot be read, holds a name
// that the ANSI code page cannot, or does not fit in `size` bytes with its terminator.
DWORD ReadFinalPath(GetFinalPathNameByHandleAFn getFinalPathName, HANDLE handle, char* buffer,
                    DWORD size) noexcept;
