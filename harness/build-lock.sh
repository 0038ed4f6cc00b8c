# shellcheck shell=sh disable=SC2154 # top comes from harness/prelude.sh, where a caller has none of its own
# Sourced by what builds in a build folder (harness/prelude.sh, for tools/test.sh and
# tools/demo.sh; release/make-release.sh, for the release target): one run of a folder at a time.

# lock_build [DIR]: this run alone uses DIR, a build folder (the checkout's build/ by default),
# until it ends; a second run of it stops at once, naming the one that holds it. The lock is fd 9
# of this shell, which the sandbox's processes (a wineserver that outlives a run among them) do
# not inherit; so it is taken outside the sandbox, once.
lock_build() {
    _dir=${1:-$top/build}
    _made=0
    [ -d "$_dir" ] || _made=1
    # shellcheck disable=SC2016 # expanded by the shell that makes it
    if ! _why=$(LC_ALL=C sh -c 'mkdir -p "$1" && : >>"$1/.run-lock"' sh "$_dir" 2>&1); then
        case $_why in
        *"Read-only file system"*)
            echo "$(basename "$0"): $(dirname "$_dir") is on a read-only file system, and a run builds in its $(basename "$_dir")/; clone or copy the checkout to a folder you can write, and run it there" >&2 ;;
        *) echo "$(basename "$0"): cannot write in $_dir: ${_why#sh: *: }; is it yours?" >&2 ;;
        esac
        exit 1
    fi
    # As the sandbox would have made it: the owner's of the folder it is in, when root runs it.
    [ $_made -eq 0 ] || [ "$(id -u)" -ne 0 ] || chown --reference="$(dirname "$_dir")" "$_dir" "$_dir/.run-lock"
    exec 9>>"$_dir/.run-lock"
    if ! flock -n 9; then
        echo "$(basename "$0"): another run of this checkout is using $_dir ($(cat "$_dir/.run-owner" 2>/dev/null || echo "whose pid it did not record")); let it end, or stop it, then run again" >&2
        exit 1
    fi
    echo "pid $$, $(basename "$(dirname "$0")")/$(basename "$0"), since $(date '+%H:%M:%S')" >"$_dir/.run-owner"
}
