#include <windows.h>

#include <new>

#include "app/Messages.h"
#include "app/PatchTargets.h"
#include "patch/PatchFile.h"
#include "platform/DllSearch.h"
#include "registry/RegistryKey.h"

namespace {

// Raised by every failing step; the run has one handler for it.
const int kRunFailed = 1;

void RunPatch() {
    CRegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kGameKey) != ERROR_SUCCESS)
        throw kRunFailed;

    CString installDir;
    CString targetPath;
    if (key.QueryString(kAppPathValue, installDir) != ERROR_SUCCESS)
        throw kRunFailed;

    // Where the folder leads is read once; each target is checked against it.
    CGameFolder gameFolder(installDir);
    for (const PatchTarget& target : kPatchTargets) {
        targetPath = installDir + target.relativePath;
        if (PatchFile(targetPath, target.payloadId, target.unpatchedSize, target.payloadSize,
                      &gameFolder) != 0)
            throw kRunFailed;
    }

    // The key and both strings are released only after the user has closed this box.
    MessageBoxA(nullptr, VESKARN_SUCCESS_TEXT, VESKARN_SUCCESS_CAPTION, MB_OK);
}

void ShowFailure() {
    MessageBoxA(nullptr, VESKARN_FAILURE_TEXT, VESKARN_FAILURE_CAPTION, MB_ICONWARNING);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();

    // By the time a handler runs, the run's state has been released (the key closed) while
    // the exception unwound.
    try {
        RunPatch();
    } catch (int) {
        ShowFailure();
    } catch (const std::bad_alloc&) {
        // Out of memory in a string or the restore buffer: a failure like any other.
        ShowFailure();
    }
    return 0;
}
