# shellcheck shell=sh
# Sourced by every script that needs a scratch folder.
# scratch_dir NAME [UNDER]: sets the variable NAME to a new folder under TMPDIR (else /tmp), or
# under UNDER for what must run from it (TMPDIR may be mounted noexec), removed when the script
# exits; when none can be made, stops the script with one line that says where.
# Callers set NAME first (NAME="" && scratch_dir NAME): shellcheck cannot see through the eval.
scratch_dir() {
    if [ -n "${2:-}" ]; then
        mkdir -p "$2" && _scratch=$(mktemp -d -p "$2" 2>/dev/null) || {
            echo "$(basename "$0"): cannot make a scratch folder in $2" >&2
            exit 1
        }
    else
        _scratch=$(mktemp -d 2>/dev/null) || {
            echo "$(basename "$0"): cannot make a scratch folder in ${TMPDIR:-/tmp} (TMPDIR is ${TMPDIR:-unset});" \
                 "point TMPDIR at a folder you can write" >&2
            exit 1
        }
    fi
    eval "$1=\$_scratch"
    trap 'rm -rf "$_scratch"' EXIT
    # dash runs no EXIT trap when a signal ends it, but does for an exit in a signal's trap.
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
