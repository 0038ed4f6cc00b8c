#include "patch/GameFolder.h"

// The patcher without the link check, for the benchmark alone: linked ahead of veskarn_core,
// this takes the place of patch/GameFolder.cpp, so the folder is never opened and every file
// is taken as the folder's.
CGameFolder::CGameFolder(const char*, GetFinalPathNameByHandleAFn, GetFileInformationByHandleExFn)
    : m_getFinalPathName{}, m_getFileInformationEx{}, m_szFinalPath() {}

bool CGameFolder::Holds(HANDLE) const noexcept {
    return true;
}
