#!/bin/sh
# The newcomer places' table and files agree (tests/newcomer-lib.sh's place_problems, which
# tests/newcomer-test.sh runs first), and each row's user and seconds are ones the runner reads:
# here, and in copies with a file without its row and a row without its file.
# Usage: places-registry-test.sh SOURCE_DIR
set -u
top=$(CDPATH='' cd "$1" && pwd)
. "$top/harness/scratch.sh"
. "$top/tests/verdict.sh"
. "$top/tests/newcomer-lib.sh"
scratch="" && scratch_dir scratch

test_case "the checkout's places"
out=$(place_problems "$places_dir") && fail "$out"
for name in $(place_names); do
    case $(place_field "$name" user) in root | sudo | plain) ;; *) fail "$name" "its user is none of root, sudo and plain" ;; esac
    place_field "$name" seconds | grep -qx '[0-9][0-9]*' || fail "$name" "its seconds are no number"
done
[ -n "$(place_names)" ] || fail "the registry names no place"

# copy: the checkout's places in a fresh folder of the scratch one.
copy() { rm -rf "$scratch/places" && cp -r "$places_dir" "$scratch/places"; }
while IFS='|' read -r name plant want; do
    test_case "$name"
    copy
    (cd "$scratch/places" && eval "$plant")
    out=$(place_problems "$scratch/places") || fail "it found nothing"
    printf '%s\n' "$out" | grep -qF -- "$want" || fail "no \"$want\" in: $out"
done <<'ROWS'
a place file without its row|cp plain-user.sh planted-place.sh|tests/places/planted-place.sh has no row in tests/places/registry
a row without its file|rm not-debian.sh|tests/places/registry's row not-debian has no file tests/places/not-debian.sh
ROWS
verdict
