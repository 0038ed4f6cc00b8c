# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# The checkout on a small disk (a tmpfs of 700 MB): the demo stops before it builds, in one
# line naming the file system and the space it needs; a prefix that a disk filled while it was
# made is left as a full disk leaves it; once the disk has room, the next run makes the prefix
# again and patches, with nothing deleted by hand.
disk="$work/disk-fills"
small_disk "$disk" 700m
dir="$disk/vk"
clone "$dir"
rc=0
(cd "$dir" && tools/demo.sh) >"$logs/disk-fills.full.log" 2>&1 </dev/null || rc=$?
cat "$logs/disk-fills.full.log"
[ $rc -eq 1 ] || { echo "newcomer-test: exit code $rc on a full disk, not 1"; return 1; }
grep -q "^demo.sh: the build and the demo's Wine prefix needs about [0-9]* MB on the file system of $dir/build (mounted on $disk), which has [0-9]* MB free" \
    "$logs/disk-fills.full.log" || { echo "newcomer-test: no line names the disk and the space needed"; return 1; }
[ ! -e "$dir/build/CMakeCache.txt" ] || { echo "newcomer-test: it built before it stopped"; return 1; }
# What a disk that fills while Wine makes the prefix leaves: a prefix never made whole.
mkdir -p "$dir/build/demo/wineprefix/drive_c/windows"
printf 'WINE REGISTRY Version 2\n' >"$dir/build/demo/wineprefix/system.reg"
mount -o remount,size=3g "$disk"
(cd "$dir" && tools/demo.sh) >"$logs/disk-fills.room.log" 2>&1 </dev/null ||
    { cat "$logs/disk-fills.room.log"; echo "newcomer-test: the run once the disk had room failed"; return 1; }
cat "$logs/disk-fills.room.log"
grep -q 'Все отлично!' "$logs/disk-fills.room.log" || { echo "newcomer-test: the demo did not patch"; return 1; }
[ -e "$dir/build/demo/wineprefix/.veskarn-whole" ] || { echo "newcomer-test: the prefix was not made again whole"; return 1; }
no_mounts "$dir"
