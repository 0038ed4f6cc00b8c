#include "app/PatchTargets.h"

const PatchTarget kPatchTargets[3] = {
    {"Sound\\Li13_01_84.mp3", 104, 47889, 16196},
    {"Sound\\Sc1Gen_09.mp3", 103, 22849, 7837},
    {"Models\\Sound.txt", 102, 83730, 129099},
};

const char kGameKey[] = "SOFTWARE\\Brask\\Veskarn";
const char kAppPathValue[] = "AppPath";
