#pragma once

#include <windows.h>

#include "platform/Kernel32.h"

// What the system tells of an open file from its handle, through two functions that Windows
// has from Vista on; each finder gives null where the system lacks its function.
using GetFinalPathNameByHandleAFn = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
inline GetFinalPathNameByHandleAFn FindGetFinalPathName() {
    return FindKernel32Function<GetFinalPathNameByHandleAFn>("GetFinalPathNameByHandleA");
}
// FileStandardInfo gives the link count for nothing, where GetFileInformationByHandle also asks
// the volume for its serial number (half a millisecond and more a call under Wine).
using GetFileInformationByHandleExFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID,
                                                     DWORD);
inline GetFileInformationByHandleExFn FindGetFileInformationEx() {
    return FindKernel32Function<GetFileInformationByHandleExFn>("GetFileInformationByHandleEx");
}

// The final path of an open file or folder, every link on the way followed, in the form
// "\\?\C:\Games\Sound\x.mp3" with each name in the letter case it has on disk. Writes it,
// zero-terminated, to `buffer` and returns its length; 0 when it cannot be read, holds a name
// that the ANSI code page cannot, or does not fit in `size` bytes with its terminator.
DWORD ReadFinalPath(GetFinalPathNameByHandleAFn getFinalPathName, HANDLE handle, char* buffer,
                    DWORD size);
