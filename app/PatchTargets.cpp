#include "app/PatchTargets.h"

// Rows from resources/PatchTargets.cmake, where the payloads' sizes are checked.
const PatchTarget kPatchTargets[VESKARN_TARGET_COUNT] = {
#include "PatchTargets.inc"
};

const char kGameKey[] = "SOFTWARE\\Brask\\Veskarn";
const char kAppPathValue[] = "AppPath";
