#include "patch/GameFolder.h"

#include <string.h>

#include "platform/UniqueHandle.h"

namespace {
bool IsFolderEnd(char c) {
    return c == '\\' || c == '/' || c == ':';
}
}  // namespace

CGameFolder::CGameFolder(const char* installDir, GetFinalPathNameByHandleAFn getFinalPathName,
                         GetFileInformationByHandleExFn getFileInformationEx)
    : m_getFinalPathName{getFinalPathName},
      m_getFileInformationEx{getFileInformationEx},
      m_szFinalPath() {
    if (!m_getFinalPathName)
        return;
    // "" is the current folder, and "D:" that of drive D:; the folder's own name is "." below.
    size_t cut = strlen(installDir);
    while (cut > 0 && !IsFolderEnd(installDir[cut - 1]))
        --cut;
    char name[kMaxFinalPath];
    if (cut + 2 > sizeof(name))
        return;
    memcpy(name, installDir, cut);
    name[cut] = '.';
    name[cut + (cut == 0 || installDir[cut - 1] == ':' ? 1 : 0)] = '\0';
    unique_hfile folder(CreateFileA(name, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder)
        return;
    // One byte is kept for the backslash that a drive's root ("\\?\C:\") already ends in.
    DWORD length =
        ReadFinalPath(m_getFinalPathName, folder.Get(), m_szFinalPath, sizeof(m_szFinalPath) - 1);
    if (length == 0)
        return;
    if (m_szFinalPath[length - 1] != '\\')
        m_szFinalPath[length++] = '\\';
    m_szFinalPath[length] = '\0';
    // The file system matches names by letter case alone, and CharUpperBuffA folds case alike
    // in every language (it maps "i" to "I" even in a Turkish one).
    CharUpperBuffA(m_szFinalPath, length);
    m_nLength = length;
}

bool CGameFolder::Holds(HANDLE file) const noexcept {
    if (!m_getFinalPathName)
        return true;
    if (m_nLength == 0)
        return false;
    char actual[kMaxFinalPath];
    DWORD length = ReadFinalPath(m_getFinalPathName, file, actual, sizeof(actual));
    if (length <= m_nLength)
        return false;
    CharUpperBuffA(actual, m_nLength);
    if (memcmp(actual, m_szFinalPath, m_nLength) != 0)
        return false;
    FILE_STANDARD_INFO standard;
    return m_getFileInformationEx &&
           m_getFileInformationEx(file, FileStandardInfo, &standard, sizeof(standard)) &&
           standard.NumberOfLinks == 1;
}
