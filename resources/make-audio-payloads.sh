#!/bin/sh
# Makes the two sound payloads as bare MPEG-2 layer III streams (32 kbit/s CBR, 22050 Hz,
# mono, no tags, no encoder info frame) of an exact frame count: a Russian phrase spoken by
# espeak-ng, cut or padded with silence so that lame gives exactly the frames asked for.
# Run by hand; its output is committed under resources/. Installs espeak-ng, sox and lame
# when they are missing.
set -eu
top=$(CDPATH='' cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh" generators
. "$(dirname "$0")/../harness/scratch.sh"
. "$(dirname "$0")/../harness/targets.sh"
work="" && scratch_dir work

# make OUTPUT PHRASE: the payload's size and frame count are its row's in PatchTargets.cmake.
make() {
    out=$1 phrase=$2
    read -r size frames <<EOF
$(target_rows | awk -v out="$out" '{
        for (i = 1; i < NF; i++) if ($i == "PAYLOAD" && $(i + 1) == out) payload = 1
        for (i = 1; i < NF; i++) { if ($i == "SIZE") size = $(i + 1); if ($i == "MPEG") frames = $(i + 1) }
        if (payload) { print size, frames; exit } }')
EOF
    espeak-ng -v ru -s 150 -w "$work/voice.wav" "$phrase"
    sox "$work/voice.wav" -r 22050 -c 1 -b 16 "$work/speech.wav"
    # lame adds its own delay and padding: find the sample count that gives FRAMES frames.
    samples=$(( (frames - 2) * 576 ))
    while :; do
        sox -V1 "$work/speech.wav" "$work/cut.wav" pad 0.2 5 trim 0s "${samples}s"
        lame --quiet -b 32 --cbr -m m -t --noreplaygain "$work/cut.wav" "$work/out.mp3"
        got=$(stat -c %s "$work/out.mp3")
        if [ "$got" -eq "$size" ]; then break; fi
        if [ "$got" -gt "$size" ]; then
            echo "make-audio-payloads: no sample count gives $size bytes for $out" >&2
            exit 1
        fi
        samples=$((samples + 64))
    done
    cp "$work/out.mp3" "$top/resources/$out"
    echo "resources/$out: $size bytes from $samples samples: $phrase"
}

make Sc1Gen_09.mp3 "Звук исправлен."
make Li13_01_84.mp3 "Установленная версия игры Вескарн исправлена."
