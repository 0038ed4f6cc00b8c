#!/bin/sh
# The payload checks of the build accept the committed payloads and reject a file of each
# wrong shape, saying what is off; and a wrong payload stops the configure step itself.
# Usage: payload-checks.sh SOURCE_DIR
set -u
src=$1
res="$src/resources"
. "$(dirname "$0")/../harness/scratch.sh"
. "$(dirname "$0")/verdict.sh"
work="" && scratch_dir work
row=0

# judge NAME EXPECT RC OUTPUT: EXPECT is "ok", or text that the error must contain
judge() {
    row=$((row + 1))
    test_case "row $row ($1)"
    if [ "$2" = ok ]; then
        [ "$3" -eq 0 ] || fail "rejected: $4"
    elif [ "$3" -eq 0 ]; then
        fail "accepted, expected \"$2\""
    elif ! printf '%s' "$4" | tr '\n' ' ' | tr -s ' ' | grep -qF "$2"; then
        fail "expected \"$2\" in: $4"
    fi
}

# check NAME EXPECT KIND FILE [VAR=VALUE...]: one file through the build's own checks
check() {
    name=$1 expect=$2 kind=$3 file=$4
    shift 4
    defs=""
    for d in "$@"; do defs="$defs -D$d"; done
    # shellcheck disable=SC2086
    out=$(cmake -DKIND="$kind" -DFILE="$file" $defs -P "$src/cmake/CheckPayload.cmake" 2>&1)
    judge "$name" "$expect" $? "$out"
}
size() { stat -c %s "$1"; }
# poke FILE OFFSET OCTAL-ESCAPES: overwrites bytes in place
# shellcheck disable=SC2059 # the escapes are printf's format: \104 is octal there, not in %b
poke() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
fresh() { cp "$res/$1" "$work/$2"; }

mp3=Sc1Gen_09.mp3
check "committed sound 103" ok mpeg "$res/Sc1Gen_09.mp3" SIZE=7837 FRAMES=75 PADDED=37
check "committed sound 104" ok mpeg "$res/Li13_01_84.mp3" SIZE=16196 FRAMES=155 PADDED=76
check "committed text" ok text "$res/Sound.txt" SIZE=129099 LINES=1657
check "committed icon" ok icon "$res/VeskarnPatch.ico"

check "size off by one" "is 7837 bytes; the target list expects 7838" mpeg "$res/$mp3" SIZE=7838 FRAMES=75 PADDED=37
check "missing file" "missing" mpeg "$work/none.mp3" SIZE=1 FRAMES=1 PADDED=0

{ printf 'ID3\003\000\000\000\000\000\012'; head -c 10 /dev/zero; cat "$res/$mp3"; } >"$work/id3v2.mp3"
check "ID3v2 tag" "starts with an ID3v2 tag" mpeg "$work/id3v2.mp3" SIZE="$(size "$work/id3v2.mp3")" FRAMES=75 PADDED=37
{ cat "$res/$mp3"; printf 'TAG'; head -c 125 /dev/zero; } >"$work/id3v1.mp3"
check "ID3v1 tag" "ends with an ID3v1 tag" mpeg "$work/id3v1.mp3" SIZE="$(size "$work/id3v1.mp3")" FRAMES=75 PADDED=37
head -c 7800 "$res/$mp3" >"$work/cut.mp3"
check "last frame cut" "runs past the end" mpeg "$work/cut.mp3" SIZE=7800 FRAMES=75 PADDED=37
fresh $mp3 xing.mp3; poke "$work/xing.mp3" 13 'Xing'
check "encoder info frame" "encoder information frame" mpeg "$work/xing.mp3" SIZE=7837 FRAMES=75 PADDED=37
fresh $mp3 stereo.mp3; poke "$work/stereo.mp3" 3 '\104'
check "stereo frame" "no MPEG-2 layer III 32 kbit/s 22050 Hz mono frame header at byte 0" mpeg "$work/stereo.mp3" SIZE=7837 FRAMES=75 PADDED=37
fresh $mp3 bitrate.mp3; poke "$work/bitrate.mp3" 106 '\120'
check "other bit rate in frame 2" "header at byte 104" mpeg "$work/bitrate.mp3" SIZE=7837 FRAMES=75 PADDED=37
fresh $mp3 crc.mp3; poke "$work/crc.mp3" 1 '\362'
check "CRC-protected frame" "header at byte 0" mpeg "$work/crc.mp3" SIZE=7837 FRAMES=75 PADDED=37
fresh $mp3 emphasis.mp3; poke "$work/emphasis.mp3" 3 '\305'
check "emphasis" "has a mode extension or emphasis" mpeg "$work/emphasis.mp3" SIZE=7837 FRAMES=75 PADDED=37
check "frame count" "has 75 frames, 37 padded; expected 74, 37 padded" mpeg "$res/$mp3" SIZE=7837 FRAMES=74 PADDED=37

txt=Sound.txt
fresh $txt lf.txt; sed -i '3s/\r$//' "$work/lf.txt"
check "LF-only line" "has a line that is not ended by CR LF" text "$work/lf.txt" SIZE="$(size "$work/lf.txt")" LINES=1657
fresh $txt tab.txt; poke "$work/tab.txt" 1000 '\t'
check "tab" "has a tab at byte 1000" text "$work/tab.txt" SIZE=129099 LINES=1657
fresh $txt nul.txt; poke "$work/nul.txt" 2000 '\000'
check "NUL byte" "has a NUL byte at byte 2000" text "$work/nul.txt" SIZE=129099 LINES=1657
{ printf '\357\273\277'; cat "$res/$txt"; } >"$work/bom.txt"
check "byte-order mark" "starts with a UTF-8 byte-order mark" text "$work/bom.txt" SIZE=129102 LINES=1657
head -c 129097 "$res/$txt" >"$work/noend.txt"
check "no CR LF at the end" "does not end with CR LF" text "$work/noend.txt" SIZE=129097 LINES=1657
check "line count" "has 1657 lines; expected 1656" text "$res/$txt" SIZE=129099 LINES=1656

ico=VeskarnPatch.ico
fresh $ico bpp24.ico; poke "$work/bpp24.ico" 12 '\030'; poke "$work/bpp24.ico" 36 '\030'
check "24-bit icon" "not 32x32 with 256 colours" icon "$work/bpp24.ico"
fresh $ico small.ico; poke "$work/small.ico" 6 '\020\020'
check "16x16 icon" "not 32x32 with 256 colours" icon "$work/small.ico"
fresh $ico two.ico; poke "$work/two.ico" 4 '\002'
check "two images" "holds more than one image" icon "$work/two.ico"
fresh $ico header.ico; poke "$work/header.ico" 30 '\020'
check "bitmap of height 16" "not a 32x32 8-bit bitmap" icon "$work/header.ico"
printf 'BM' >"$work/bmp.ico"
check "not an icon" "is not an icon file" icon "$work/bmp.ico"

# The configure step itself stops on a payload that does not fit its row.
copy="$work/tree"
mkdir -p "$copy"
(cd "$src" && tar cf - --exclude=./build --exclude=./.git .) | (cd "$copy" && tar xf -)
head -c 7836 "$res/$mp3" >"$copy/resources/$mp3"
out=$(cmake -S "$copy" -B "$copy/build" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-i686.cmake" -DBUILD_TESTING=OFF 2>&1)
judge "configure with a short payload" "Sc1Gen_09.mp3: is 7836 bytes; the target list expects 7837" $? "$out"

verdict
