// Times the link check inside one process, where a launch's noise does not reach: the three
// targets patched as the run patches them, with the check (the game folder read, each target
// held against it) or without it. Prints "MODE FOLDER_US TARGETS_US": the game folder's
// reading and the three targets', in microseconds. Run on a fresh unpatched installation.
// Usage: check_timer checked|unchecked INSTALL_DIR
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "app/PatchTargets.h"
#include "patch/GameFolder.h"
#include "patch/PatchFile.h"

namespace {
double Microseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) * 1e6 / double(frequency.QuadPart);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "checked") != 0 && strcmp(argv[1], "unchecked") != 0)) {
        fprintf(stderr, "usage: check_timer checked|unchecked INSTALL_DIR\n");
        return 2;
    }
    const bool checked = strcmp(argv[1], "checked") == 0;
    const std::string dir = argv[2];
    LARGE_INTEGER start, folderRead, done;
    QueryPerformanceCounter(&start);
    // Without the check the folder's functions are null: it opens nothing and holds every file.
    CGameFolder folder(dir.c_str(), checked ? FindGetFinalPathName() : nullptr,
                       checked ? FindGetFileInformationEx() : nullptr);
    QueryPerformanceCounter(&folderRead);
    for (const PatchTarget& target : kPatchTargets) {
        const std::string path = dir + target.relativePath;
        if (PatchFile(path.c_str(), target.payloadId, target.unpatchedSize, target.payloadSize,
                      &folder) != 0) {
            fprintf(stderr, "check_timer: %s was not patched\n", path.c_str());
            return 1;
        }
    }
    QueryPerformanceCounter(&done);
    printf("%s %.0f %.0f\n", argv[1], Microseconds(start, folderRead),
           Microseconds(folderRead, done));
    return 0;
}
