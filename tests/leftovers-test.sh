#!/bin/sh
# tests/leftovers.sh's left_behind on a fixture folder: what Wine, mmdebstrap and Podman leave
# there after the stamp is named, once and printable; what is older, another tool's, or in use
# by a process of its owner is not.
# Usage: leftovers-test.sh SOURCE_DIR
set -u
src=$(CDPATH='' cd "$1" && pwd)
. "$src/harness/scratch.sh"
. "$src/tests/verdict.sh"
. "$src/tests/leftovers.sh"
scratch="" && scratch_dir scratch
# Whether an owner is busy is the row's to say.
uid_busy() { [ "$(cat "$scratch/busy")" = yes ]; }
root_tool_running() { uid_busy; }

# name|made (after or before the stamp)|busy|what left_behind prints ("-": nothing)
cases='wine-Ab12Cd|after|no|wine-Ab12Cd
wine-Ab12Cd|after|yes|-
.wine-1000|after|no|.wine-1000
mmdebstrap.gpghome.Q1w2E3r4|after|no|mmdebstrap.gpghome.Q1w2E3r4
podman-run-1002|after|no|podman-run-1002
containers-user-1002|after|no|containers-user-1002
wine-Old123|before|no|-
xvfb-run.Zx81Cv|after|no|-
wine-tab	name|after|no|wine-tab?name'
while IFS='|' read -r name made busy want; do
    test_case "$name, made $made the stamp, its owner busy: $busy"
    dir="$scratch/tmp"
    rm -rf "$dir" && mkdir -p "$dir"
    touch -d '2 minutes ago' "$scratch/stamp"
    mkdir "$dir/$name"
    [ "$made" = after ] || touch -d '1 hour ago' "$dir/$name"
    echo "$busy" >"$scratch/busy"
    got=$(left_behind "$dir" "$scratch/stamp")
    [ "$want" != - ] || want=""
    [ "$got" = "$want" ] || fail "left_behind printed \"$got\", not \"$want\""
done <<EOF
$cases
EOF
verdict
