# shellcheck shell=sh disable=SC2154 # top comes from its caller
# Sourced by what reads the target table before a build has generated its list
# (build/patch-targets.txt, harness/wine-session.sh): the table's one shell reader, beside the
# build's CMake one (resources/PatchTargets.cmake's veskarn_patch_target).

# target_rows: a line for each row of resources/PatchTargets.cmake, in its order, its keys and
# values as written, quotes taken off: "PATH Sound/Li13_01_84.mp3 ID 104 UNPATCHED 47889
# PAYLOAD Li13_01_84.mp3 SIZE 16196 MPEG 155 76".
target_rows() {
    tr '\n' ' ' <"$top/resources/PatchTargets.cmake" | awk -v RS='veskarn_patch_target[(]' '
        NR > 1 { sub(/[)].*/, ""); gsub(/"/, ""); $1 = $1; print }'
}
