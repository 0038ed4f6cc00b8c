# shellcheck shell=sh disable=SC2154 # top and script come from harness/prelude.sh
# Sourced by harness/prelude.sh. Every Wine process the project starts runs in one sandbox per
# command, as an ordinary uid that no account has (sandbox_uid), so that no capability
# overrides a file's mode (Wine run by root writes through read-only files, as no Windows user
# can); with a PID namespace, so that every process of the run (wineservers, Wine's services,
# Xvfb) dies with it, however it ends; a /tmp of its own, so that its Wine and X sockets never
# meet another run's or a real account's; and a small tmpfs at build/fulldisk, the full disk
# that the restore tests fill.
# The rest is this machine's file system. What the place allows names the kind of sandbox
# (sandbox_place, harness/sandbox/probe.sh), and each kind has its runner,
# harness/sandbox/KIND.sh: userns (bwrap), rootns (root's own namespaces) and none; who can
# reach what, for both, is harness/sandbox/access.sh.

# Wine's uid: the highest below 65000 that no account and no group has (64999 on most
# machines), so that no one real owns build/ while a run holds it; below 65536, which is all
# that a rootless container maps, and above the 60000 where useradd stops.
sandbox_uid=64999
while getent passwd $sandbox_uid >/dev/null || getent group $sandbox_uid >/dev/null; do
    sandbox_uid=$((sandbox_uid - 1))
    [ $sandbox_uid -ge 60000 ] || { echo "sandbox: every uid from 60000 to 64999 has an account or a group; free one" >&2; exit 1; }
done
# The full disk holds the largest unpatched target that grows, but not its payload: the size
# halfway between them in 4 KiB pages, from the target table. The restore test checks both.
. "$top/harness/targets.sh"
sandbox_full_disk=$(target_rows | awk '
    { for (i = 1; i < NF; i++) { if ($i == "UNPATCHED") u = $(i + 1); if ($i == "SIZE") p = $(i + 1) } }
    p + 0 > u + 0 && u + 0 > best { best = u + 0; payload = p + 0 }
    END { if (best) print int((best + payload) / 2 / 4096) * 4096 }')
. "$top/harness/sandbox/access.sh"
. "$top/harness/sandbox/probe.sh"

# sandbox_refuse: the line of a script that needs the whole sandbox where none can be made.
sandbox_refuse() { echo "sandbox: ${script#"$top"/} needs a sandbox, and $sandbox_refusal; $sandbox_advice" >&2; }

# sandbox_preflight: before anything is installed, for a script that needs the whole sandbox,
# stops a place that refuses every namespace at once, with the line, and exits 1. unshare,
# which it needs, comes with util-linux, which every Debian has.
sandbox_preflight() {
    command -v unshare >/dev/null || return 0
    sandbox_place
    [ "$sandbox_kind" = none ] || return 0
    sandbox_refuse
    exit 1
}

# in_sandbox COMMAND [ARG...]: runs COMMAND in a new sandbox and returns its exit code.
# With sandbox_need=full unset, a place that allows no sandbox runs COMMAND without one, as an
# ordinary uid and without the full disk.
in_sandbox() {
    # build/ goes back to the owner it had, or, when this run makes it, to the checkout's.
    if [ -d "$top/build" ]; then
        sandbox_owner=$(stat -c %u:%g "$top/build")
    else
        sandbox_owner=$(stat -c %u:%g "$top")
    fi
    [ -n "$sandbox_full_disk" ] ||
        { echo "sandbox: resources/PatchTargets.cmake has no target that grows, so no full disk can be sized" >&2; return 1; }
    mkdir -p "$top/build/fulldisk" "$top/build/home" ||
        { echo "sandbox: cannot make $top/build/fulldisk and $top/build/home; is $top/build yours?" >&2; return 1; }
    if [ -n "${TMPDIR:-}" ]; then
        # shellcheck disable=SC2034 # the runners'
        sandbox_tmpdir=$(CDPATH='' cd "$TMPDIR" 2>/dev/null && pwd -P) ||
            { echo "sandbox: TMPDIR is $TMPDIR, which is no folder this user can enter; make it, or point TMPDIR elsewhere" >&2; return 1; }
    fi
    # What it runs, told as missing rather than taken for a refusal.
    for _command in bwrap unshare setpriv mount umount stat; do
        command -v $_command >/dev/null || { echo "sandbox: $_command is missing; run tools/setup.sh" >&2; return 1; }
    done
    sandbox_place
    # Its uid has no account, so Wine names the prefix's profile after USER: one name, whoever runs.
    set -- VESKARN_SANDBOX=1 HOME="$top/build/home" USER=wine LOGNAME=wine "$@"
    # The caller's display, for the demo: its cookie lives in the caller's $HOME.
    if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-/}/.Xauthority" ]; then
        set -- XAUTHORITY="$HOME/.Xauthority" "$@"
    fi
    set -- env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME "$@"
    [ -f "$top/harness/sandbox/$sandbox_kind.sh" ] ||
        { echo "sandbox: no runner for a sandbox of kind $sandbox_kind (harness/sandbox/$sandbox_kind.sh)" >&2; return 1; }
    # shellcheck disable=SC1090 # one runner a kind
    . "$top/harness/sandbox/$sandbox_kind.sh"
    sandbox_run "$@"
}

