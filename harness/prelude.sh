# shellcheck shell=sh
# Sourced first by the scripts a maintainer runs (tools/*.sh, bench/run.sh,
# docs/make-screenshots.sh): goes to the project's top folder and, outside the sandbox,
# installs whatever is missing (tools/setup.sh $setup_set, where a script names a set), once a
# script that needs the whole sandbox has seen that this place can make one. A
# script that runs Wine then calls enter_sandbox "$@", which runs it again, with the same
# arguments, in the sandbox (harness/sandbox.sh) and exits with its exit code; inside, it
# returns at once. A script that sets sandbox_need=full runs nowhere without the whole sandbox.
top=$(CDPATH='' cd "$(dirname "$0")/.." && pwd)
script="$top/$(basename "$(dirname "$0")")/$(basename "$0")"
cd "$top" || exit 1
. harness/sandbox.sh
if [ "${VESKARN_SANDBOX:-}" != 1 ]; then
    # A place where the sandbox cannot be had says so before the set-up installs anything.
    [ "${sandbox_need:-}" != full ] || sandbox_preflight
    tools/setup.sh ${setup_set:+"$setup_set"}
fi

enter_sandbox() {
    [ "${VESKARN_SANDBOX:-}" != 1 ] || return 0
    in_sandbox "$script" "$@"
    exit $?
}
