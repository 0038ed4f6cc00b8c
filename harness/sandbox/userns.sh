# shellcheck shell=sh disable=SC2154 # top, sandbox_uid and the rest come from harness/sandbox.sh
# Sourced by harness/sandbox.sh for sandbox_kind=userns: bwrap, Wine's uid in a user namespace
# of its own, where the caller's own files stay its own inside and out.

# sandbox_run COMMAND...: COMMAND in the sandbox; its exit code.
sandbox_run() {
    # What root makes in another's checkout is root's until it is handed back.
    if [ "$(id -u)" -eq 0 ] && [ "$sandbox_owner" != 0:0 ]; then
        handed_to 0:0 in_userns "$@"
    else
        in_userns "$@"
    fi
}

# in_userns COMMAND...: bwrap, the caller sandbox_uid in a user namespace of its own.
in_userns() {
    # In bwrap's order: the private /tmp, then what must show through it (a checkout, TMPDIR or
    # X's sockets under the real /tmp), then the small tmpfs inside the checkout.
    set -- --size "$sandbox_full_disk" --tmpfs "$top/build/fulldisk" -- "$@"
    set -- --setenv VESKARN_FULL_DISK "$top/build/fulldisk" "$@"
    case $top in /tmp/?*) set -- --bind "$top" "$top" "$@" ;; esac
    case ${sandbox_tmpdir:-} in /tmp/?*) set -- --bind "$sandbox_tmpdir" "$sandbox_tmpdir" "$@" ;; esac
    if [ -n "${DISPLAY:-}" ] && [ -d /tmp/.X11-unix ]; then
        set -- --ro-bind /tmp/.X11-unix /tmp/.X11-unix "$@"
    fi
    # bwrap reports the command's exit code on the status fd; exit 1 without it is bwrap's own.
    _status="$top/build/sandbox-status"
    _rc=0
    bwrap --json-status-fd 3 --unshare-user --uid "$sandbox_uid" --gid "$sandbox_uid" --unshare-pid \
        --die-with-parent --dev-bind / / --proc /proc --perms 1777 --tmpfs /tmp "$@" 3>"$_status" || _rc=$?
    if [ $_rc -eq 1 ] && ! grep -q '"exit-code"' "$_status"; then
        echo "sandbox: bwrap could not make the sandbox (its line is above); see docs/testing.md for the places that allow one" >&2
    fi
    rm -f "$_status"
    return $_rc
}
