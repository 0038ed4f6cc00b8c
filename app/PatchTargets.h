#pragma once

#include <windows.h>

// One file of the game that the run replaces, and the payload that replaces it.
struct PatchTarget {
    const char* relativePath;  // below the installation directory, no leading backslash
    UINT payloadId;            // "BINARY" resource
    DWORD unpatchedSize;       // the only size at which the file is replaced
    DWORD payloadSize;         // never equal to unpatchedSize, so a patched file is left alone
};

// In the order the run takes them; as many as resources/PatchTargets.cmake has rows.
extern const PatchTarget kPatchTargets[VESKARN_TARGET_COUNT];

extern const char kGameKey[];
extern const char kAppPathValue[];
