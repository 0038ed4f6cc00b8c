# shellcheck shell=sh
# Sourced first by the scripts a maintainer runs (tools/*.sh, bench/run.sh,
# docs/make-screenshots.sh): goes to the project's top folder and, outside the sandbox,
# installs whatever is missing (tools/setup.sh $setup_set, where a script names a set), once a
# script that needs the whole sandbox has seen that this place can make one. A
# script that runs Wine then calls enter_sandbox "$@", which runs it again, with the same
# arguments, in the sandbox (harness/sandbox.sh) and exits with its exit code; inside, it
# returns at once. A script that builds in build/ calls lock_build first. A script that sets
# sandbox_need=full runs nowhere without the whole sandbox.
top=$(CDPATH='' cd "$(dirname "$0")/.." && pwd)
script="$top/$(basename "$(dirname "$0")")/$(basename "$0")"
cd "$top" || exit 1
. harness/disk.sh
. harness/build-lock.sh
. harness/shared-work.sh
. harness/sandbox.sh
if [ "${VESKARN_SANDBOX:-}" != 1 ]; then
    # A place where the sandbox cannot be had says so before the set-up installs anything.
    [ "${sandbox_need:-}" != full ] || sandbox_preflight
    tools/setup.sh ${setup_set:+"$setup_set"}
fi

# room_for MB WHAT: stops the run before it builds, in one line naming the file system, unless
# build/'s has MB megabytes free for WHAT (the README's figures, "What a machine needs").
# Outside the sandbox, once.
room_for() {
    set -- "$1" "$2" "$(disk_free build)"
    [ "${3%% *}" -lt "$1" ] || return 0
    echo "$(basename "$0"): $2 needs about $1 MB on the file system of $top/build (mounted on ${3#* }), which has ${3%% *} MB free; make room there and run again" >&2
    exit 1
}

# buildable_path: stops the run before it configures, in one line naming the character, when
# the checkout's path holds one that the toolchain cannot take (windres's preprocessor, CMake's
# generated commands and include paths): a quote, $, a backslash, a backquote or a newline.
buildable_path() {
    case $top in
    *"'"*) _char="'" ;;
    *'"'*) _char='"' ;;
    *'$'*) _char='$' ;;
    *"\\"*) _char="\\" ;;
    *'`'*) _char='`' ;;
    *"
"*) _char="a newline" ;;
    *) return 0 ;;
    esac
    echo "$(basename "$0"): the checkout's path holds $_char, which the build's tools cannot take (windres, CMake); clone it into a folder whose path has no ' \" $ \\ \` or newline (README, What a machine needs)" >&2
    exit 1
}

# whole_prefix DIR: whether DIR is a Wine prefix that was made whole (harness/wine-session.sh).
whole_prefix() { [ -e "$1/.veskarn-whole" ]; }

enter_sandbox() {
    [ "${VESKARN_SANDBOX:-}" != 1 ] || return 0
    in_sandbox "$script" "$@" 9>&-
    exit $?
}
