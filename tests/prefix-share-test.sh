#!/bin/sh
# harness/wine-session.sh's share_prefix_files on fixture prefixes: a prefix just made whole
# shares a program or library with another whole prefix of the checkout's build folder where
# the two have the same name and bytes, and nothing else: not other bytes, another name, a
# prefix not yet whole, a file that is not a program, or a prefix outside that folder.
# Usage: prefix-share-test.sh SOURCE_DIR
set -u
src=$(CDPATH='' cd "$1" && pwd)
. "$src/harness/scratch.sh"
. "$src/tests/verdict.sh"
scratch="" && scratch_dir scratch
top=$src
. "$src/harness/wine-session.sh"
build=$scratch/checkout/build
command -v hardlink >/dev/null || { test_case "util-linux's hardlink"; fail "hardlink is missing; run tools/setup.sh"; verdict; }

# new prefix (below the checkout, @out outside it)|its file|the other prefix|whole (yes, no)|its
# file|the same bytes (yes, no)|shared (yes, no)
cases='build/wine-win64|syswow64/kernel32.dll|build/wine-win32|yes|system32/kernel32.dll|yes|yes
build/wine-win64|syswow64/kernel32.dll|build/wine-win32|yes|system32/kernel32.dll|no|no
build/wine-win64|syswow64/kernel32.dll|build/wine-win32|yes|system32/user32.dll|yes|no
build/wine-win64|syswow64/kernel32.dll|build/wine-win32|no|system32/kernel32.dll|yes|no
build/wine-win64|system32/drivers/etc/hosts|build/wine-win32|yes|system32/drivers/etc/hosts|yes|no
build/demo/wineprefix|system32/wineboot.exe|build/wine-win64|yes|system32/wineboot.exe|yes|yes
build/bench/win32/wineprefix|system32/drivers/mountmgr.sys|build/wine-win32|yes|system32/drivers/mountmgr.sys|yes|yes
@out/wineprefix|system32/kernel32.dll|build/wine-win32|yes|system32/kernel32.dll|yes|no'
while IFS='|' read -r new new_file other whole other_file same want; do
    test_case "$new's $new_file and $other's $other_file (whole: $whole, the same bytes: $same)"
    rm -rf "$build" "$scratch/out" && mkdir -p "$build"
    WINEPREFIX=$(printf '%s' "$new" | sed "s|^@out|$scratch/out|; s|^build|$build|")
    o=$build/${other#build/}
    # a prefix of each kind: its marker, and the file of the row, its mtime not the other's
    mkdir -p "$o/drive_c/windows/${other_file%/*}" "$WINEPREFIX/drive_c/windows/${new_file%/*}"
    [ "$whole" = no ] || : >"$o/.veskarn-whole"
    : >"$WINEPREFIX/.veskarn-whole"
    printf 'MZ marker 0x5a4d' >"$o/drive_c/windows/$other_file"
    touch -d '1 hour ago' "$o/drive_c/windows/$other_file"
    if [ "$same" = yes ]; then printf 'MZ marker 0x5a4d' >"$WINEPREFIX/drive_c/windows/$new_file"; else printf 'MZ marker 0x5a4e' >"$WINEPREFIX/drive_c/windows/$new_file"; fi
    share_prefix_files "$build"
    a=$WINEPREFIX/drive_c/windows/$new_file b=$o/drive_c/windows/$other_file
    got=no
    [ "$(stat -c %d:%i "$a")" != "$(stat -c %d:%i "$b")" ] || got=yes
    [ "$got" = "$want" ] || fail "shared: $got, not $want; the log: $(tr '\n' '/' <"$WINEPREFIX.log" 2>/dev/null)"
    [ "$(cat "$b")" = 'MZ marker 0x5a4d' ] || fail "the other prefix's file now holds $(cat "$b")"
    if [ "$same" = yes ]; then want_bytes='MZ marker 0x5a4d'; else want_bytes='MZ marker 0x5a4e'; fi
    [ "$(cat "$a")" = "$want_bytes" ] || fail "the new prefix's file now holds $(cat "$a")"
done <<EOF
$cases
EOF
verdict
