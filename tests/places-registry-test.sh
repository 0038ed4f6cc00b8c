#!/bin/sh
# The newcomer places' table and files agree (tests/newcomer-lib.sh's place_problems, which
# tests/newcomer-test.sh runs first), every field one the runner reads, and the parts of the
# set-up that places need: here, and in copies with a file without its row, a row without its
# file, and a field of each column that the runner cannot read; the order the places start in,
# and which of them go one at a time beside the others, on registries of its own.
# Usage: places-registry-test.sh SOURCE_DIR
set -u
top=$(CDPATH='' cd "$1" && pwd)
. "$top/harness/scratch.sh"
. "$top/tests/verdict.sh"
. "$top/tests/newcomer-lib.sh"
scratch="" && scratch_dir scratch

test_case "the checkout's places"
out=$(place_problems "$places_dir") && fail "$out"
[ -n "$(place_names)" ] || fail "the registry names no place"
test_case "the parts of the set-up that places need"
[ "$(place_needs plain-user)" = none ] || fail "plain-user needs $(place_needs plain-user), not none"
[ "$(place_needs podman rootless-podman container-user plain-user)" = "filter podman" ] ||
    fail "podman, rootless-podman, container-user and plain-user need $(place_needs podman rootless-podman container-user plain-user)"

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
a user that no one is|sed -i 's/^plain-user \( *host *\)plain/plain-user \1admin/' registry|plain-user's user holds admin, which is none of root, sudo, plain
a place run somewhere unknown|sed -i 's/^plain-user  *host/plain-user vm/' registry|plain-user's where holds vm, which is none of host, root, chroot, filter, podman, docker
a run of no known kind|sed -i 's/^\(root-home .*\)tests-place/\1tests-place,lint/' registry|root-home's runs holds lint, which is none of
a share of no known kind|sed -i 's/^\(plain-user .*\)ccache,prefixes/\1ccache,roots/' registry|plain-user's shares holds roots, which is none of -, ccache, prefixes
a share where the place cannot reach it|sed -i 's/^\(chroot-root .*\) - *- *\([0-9]*\)$/\1 ccache - \2/' registry|chroot-root shares ccache, which only a place on this machine (host, filter) can reach
a need of no known part|sed -i 's/^\(docker .*\)docker *\([0-9]*\)$/\1docker,kvm \2/' registry|docker's needs holds kvm, which is none of -, podman, docker, filter, desktop, turkish
a row a field short|sed -i 's/^\(two-runs .*\) [0-9]*$/\1/' registry|two-runs has 8 fields, not 9
seconds that are no number|sed -i 's/^\(two-runs .*\) [0-9]*$/\1 soon/' registry|two-runs's seconds soon are no number
a column the runner does not read|sed -i 's/^name \(.*\) seconds$/name \1 owner seconds/' registry|its columns are name where user clone tmpdir runs shares needs owner seconds
ROWS

# The order the places start in, on a registry of the test's own: the root's place, the longest
# of the rest, the chroot's, then the rest the longest first; a container place waits until
# places of as many seconds as the container place before it have come after that one.
test_case "the order the places start in"
mkdir -p "$scratch/order"
{
    echo "name where user clone tmpdir runs shares needs seconds"
    for row in "r root 100" "c1 podman 300" "ch chroot 50" "c2 docker 250" "h1 host 200" "h2 filter 120" \
        "c3 podman 90" "h3 host 60" "h4 host 10"; do
        # shellcheck disable=SC2086 # three words a row
        set -- $row
        echo "$1 $2 root - caller tests - - $3"
    done
} >"$scratch/order/registry"
got=$(places_dir="$scratch/order" place_names | paste -sd' ' -)
[ "$got" = "r c1 ch h1 h2 c2 h3 h4 c3" ] || fail "the order is $got, not r c1 ch h1 h2 c2 h3 h4 c3"

# Which places go one at a time beside the others: on this machine or through the filter, and
# nothing run but what waits (tests-64, demo, box, refused, setup-refused, interrupt).
mkdir -p "$scratch/waits"
while read -r where runs want; do
    test_case "a place in $where that runs $runs: $want"
    printf '%s\n' "name where user clone tmpdir runs shares needs seconds" "p $where root - caller $runs - - 10" >"$scratch/waits/registry"
    got=busy
    places_dir="$scratch/waits" place_waits p && got=waits
    [ "$got" = "$want" ] || fail "place_waits says $got"
done <<'ROWS'
host tests-64,demo waits
host refused,tests-64 waits
filter demo,interrupt waits
host setup-refused waits
host tests-64,box,demo waits
host tests-sandbox busy
host tests-64,tests-place busy
host demo,bench busy
root demo busy
chroot tests-64 busy
podman refused,demo busy
ROWS
test_case "the two lanes keep the order they are given"
printf '%s\n' "name where user clone tmpdir runs shares needs seconds" "a host root - caller tests-64 - - 1" \
    "b host root - caller tests - - 1" "c host root - caller demo - - 1" "d root root - caller demo - - 1" >"$scratch/waits/registry"
got="$(places_dir="$scratch/waits" place_lane waits c b a d | paste -sd' ' -) / $(places_dir="$scratch/waits" place_lane busy c b a d | paste -sd' ' -)"
[ "$got" = "c a / b d" ] || fail "the lanes are $got, not c a / b d"
verdict
