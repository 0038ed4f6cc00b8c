#pragma once

#include <windows.h>

#include "platform/HandleInfo.h"

// The game's folder as the file system names it, every link on the way to it followed. Read
// once for the run; each target is then checked against it on the handle that rewrites it.
class CGameFolder {
public:
    // `installDir` is AppPath as stored: the folder is its text up to the last separator, the
    // current folder when there is none. Where `getFinalPathName` is null (Windows before
    // Vista) nothing can be told, and every file is taken as the folder's. The link count is
    // read through `getFileInformationEx`; where it is null, no file is the folder's.
    explicit CGameFolder(
        const char* installDir,
        GetFinalPathNameByHandleAFn getFinalPathName = FindGetFinalPathName(),
        GetFileInformationByHandleExFn getFileInformationEx = FindGetFileInformationEx());
    CGameFolder(const CGameFolder&) = delete;
    CGameFolder& operator=(const CGameFolder&) = delete;

    // Whether the open `file` lies below the folder, at any depth, and has no other name: a
    // link that stays inside the folder is followed, one that leads out of it is refused, as
    // is a hard link. False for every file when the folder's own final path cannot be read.
    bool Holds(HANDLE file) const noexcept;

    // Final paths this long or longer are refused: whoever made the link chose them.
    static const DWORD kMaxFinalPath = 1024;

private:
    GetFinalPathNameByHandleAFn m_getFinalPathName;
    GetFileInformationByHandleExFn m_getFileInformationEx;
    char m_szFinalPath[kMaxFinalPath];  // upper case, ending in a backslash
    DWORD m_nLength = 0;                // 0 when it could not be read
};
