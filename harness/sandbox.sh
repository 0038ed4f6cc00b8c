# Sourced by harness/prelude.sh. Every Wine process the project starts runs in one bubblewrap
# sandbox per command: a user namespace where the caller, root or not, is the ordinary uid
# 1000, so that no capability overrides a file's mode (Wine run by root writes through
# read-only files, as no Windows user can) while the caller's own files stay its own, inside
# and out; a PID namespace, so that every process of the run (wineservers, Wine's services,
# Xvfb) dies with it, however it ends; a /tmp of its own, so that its Wine and X sockets never
# meet another run's or a real account's; and a 64 KiB tmpfs at build/fulldisk, the full disk
# that the restore test fills. The rest is this machine's file system, as the caller sees it.

sandbox_uid=1000

# in_sandbox COMMAND [ARG...]: runs COMMAND in a new sandbox and returns its exit code.
in_sandbox() {
    command -v bwrap >/dev/null || { echo "sandbox: bwrap is missing; run tools/setup.sh" >&2; return 1; }
    mkdir -p "$top/build/fulldisk" "$top/build/home" ||
        { echo "sandbox: cannot make $top/build/fulldisk and $top/build/home; is $top/build yours?" >&2; return 1; }
    # In bwrap's order: the private /tmp, then what must show through it (a checkout, TMPDIR or
    # X's sockets under the real /tmp), then the small tmpfs inside the checkout.
    set -- --size 65536 --tmpfs "$top/build/fulldisk" \
        --setenv VESKARN_SANDBOX 1 --setenv VESKARN_FULL_DISK "$top/build/fulldisk" \
        --setenv HOME "$top/build/home" --unsetenv XDG_RUNTIME_DIR --unsetenv XDG_CACHE_HOME \
        --unsetenv XDG_CONFIG_HOME --unsetenv XDG_DATA_HOME -- "$@"
    case $top in /tmp/?*) set -- --bind "$top" "$top" "$@" ;; esac
    if [ -n "${TMPDIR:-}" ]; then
        _tmpdir=$(cd "$TMPDIR" 2>/dev/null && pwd -P) ||
            { echo "sandbox: TMPDIR is $TMPDIR, which is no folder this user can enter; make it, or point TMPDIR elsewhere" >&2; return 1; }
        case $_tmpdir in /tmp/?*) set -- --bind "$_tmpdir" "$_tmpdir" "$@" ;; esac
    fi
    # The caller's display, for the demo: its sockets, and its cookie, which lives in $HOME.
    if [ -n "${DISPLAY:-}" ] && [ -d /tmp/.X11-unix ]; then
        set -- --ro-bind /tmp/.X11-unix /tmp/.X11-unix "$@"
        [ -n "${XAUTHORITY:-}" ] || [ ! -f "${HOME:-/}/.Xauthority" ] || set -- --setenv XAUTHORITY "$HOME/.Xauthority" "$@"
    fi
    bwrap --unshare-user --uid $sandbox_uid --gid $sandbox_uid --unshare-pid --die-with-parent \
        --dev-bind / / --proc /proc --perms 1777 --tmpfs /tmp "$@"
}
