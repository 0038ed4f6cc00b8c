# shellcheck shell=sh disable=SC2154 # top and script come from harness/prelude.sh
# Sourced by harness/prelude.sh. Every Wine process the project starts runs in one sandbox per
# command, as an ordinary uid that no account has (sandbox_uid), so that no capability
# overrides a file's mode (Wine run by root writes through read-only files, as no Windows user
# can); with a PID namespace, so that every process of the run (wineservers, Wine's services,
# Xvfb) dies with it, however it ends; a /tmp of its own, so that its Wine and X sockets never
# meet another run's or a real account's; and a small tmpfs at build/fulldisk, the full disk
# that the restore tests fill.
# The rest is this machine's file system. What the place allows decides how it is made
# (sandbox_place): bwrap with a user namespace, where the caller's own files stay its own
# inside and out; for root refused a user namespace (a chroot, a container with
# CAP_SYS_ADMIN), unshare's mount and PID namespaces and setpriv to that real uid, with
# build/ handed to it for the run and back to its owner after it; where neither can be had, no
# sandbox: the tests refuse to run, and the demo runs as an ordinary uid all the same.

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
sandbox_full_disk=$(tr '\n' ' ' <"$top/resources/PatchTargets.cmake" | awk -v RS='veskarn_patch_target[(]' '
    { for (i = 1; i < NF; i++) { if ($i == "UNPATCHED") u = $(i + 1); if ($i == "SIZE") p = $(i + 1) } }
    NR > 1 && p + 0 > u + 0 && u + 0 > best { best = u + 0; payload = p + 0 }
    END { if (best) print int((best + payload) / 2 / 4096) * 4096 }')

# sandbox_place: sets sandbox_kind to userns, rootns or none, and for none sandbox_refusal to
# what this place refuses and sandbox_advice to what to do. Before the set-up
# (sandbox_preflight), bwrap and mount may be missing: unshare then stands in for bwrap, and a
# place that may make namespaces is sandbox_kind=unknown until the set-up is done.
sandbox_place() {
    _bwrap="" _unshare="" sandbox_kind=""
    if command -v bwrap >/dev/null; then
        if _bwrap=$(bwrap --unshare-user --uid $sandbox_uid --gid $sandbox_uid --unshare-pid --dev-bind / / \
            --proc /proc --tmpfs /tmp true 2>&1); then
            sandbox_kind=userns
            # Root in a user namespace keeps its uid but loses its power over files: a checkout
            # in a home closed to others (0700, 0750) is out of its reach there. Root's own
            # namespaces cover such a folder instead.
            [ "$(id -u)" -eq 0 ] && ! powerless_root_enters "$top" || return 0
        fi
        # bwrap's line guesses a kernel setting as the cause, which a chroot or a filter may not be.
        _bwrap=$(printf '%s' "$_bwrap" | head -n 1 | sed 's/^bwrap: //; s/, likely because.*//; s/\. .*//')
    elif unshare --user --map-root-user --mount --pid --fork --mount-proc true 2>/dev/null; then
        sandbox_kind=unknown
        return
    fi
    if [ "$(id -u)" -eq 0 ]; then
        if _unshare=$(unshare --mount --pid --fork --propagation unchanged true 2>&1); then
            if ! command -v mount >/dev/null; then
                sandbox_kind=unknown
                return
            fi
            # Where / is no mount of its own (a chroot into a plain folder), its propagation
            # cannot be made private, and on a host whose mounts are shared (systemd's default)
            # every mount made here would show outside, some of them after the run.
            if ! unshare --mount --propagation unchanged mount --make-rprivate / 2>/dev/null; then
                sandbox_kind=none
                sandbox_refusal="this chroot's / is no mount of its own, so the sandbox's mounts would show outside it, and stay there, where the host's mounts are shared"
                sandbox_advice="on the host, make the chroot's folder D a private mount of its own before entering it: mount --rbind D D && mount --make-rprivate D"
                return
            fi
            if _unshare=$(unshare --mount --pid --fork --propagation unchanged sh -c \
                'mount --make-rprivate / && mount -t tmpfs -o size=4k veskarn-probe "$1" && umount "$1"' probe "$top" 2>&1); then
                sandbox_kind=rootns
                return
            fi
        fi
        if [ "$sandbox_kind" = userns ]; then
            sandbox_kind=none
            sandbox_refusal="root in a user namespace cannot enter $(first_refused powerless_root_enters "$top"), a folder closed to others, and this place allows no other sandbox"
            sandbox_advice="run it as the checkout's owner, without sudo, or clone into a folder that others can enter, such as /srv or /var/tmp"
            return
        fi
        _unshare=$(printf '%s' "$_unshare" | sed 's/^unshare: //' | head -n 1)
    fi
    sandbox_refused
}

# sandbox_refused: sandbox_kind=none, sandbox_refusal the causes that the probes see, and
# sandbox_advice the narrowest way out for this place: a container runtime's options where its
# mark is (/run/.containerenv: Podman; /.dockerenv: Docker), never sudo inside one.
sandbox_refused() {
    sandbox_kind=none
    _causes=""
    _userns=$(unshare --user --map-root-user true 2>&1) && _userns=""
    _setting=""
    if [ "$(cat /proc/sys/kernel/unprivileged_userns_clone 2>/dev/null)" = 0 ]; then
        _setting="kernel.unprivileged_userns_clone=1"
    elif [ "$(cat /proc/sys/kernel/apparmor_restrict_unprivileged_userns 2>/dev/null)" = 1 ]; then
        _setting="kernel.apparmor_restrict_unprivileged_userns=0"
    elif [ "$(cat /proc/sys/user/max_user_namespaces 2>/dev/null)" = 0 ]; then
        _setting="user.max_user_namespaces=10000"
    fi
    if [ -n "$_userns" ] && [ -n "$_setting" ] && [ "$(id -u)" -ne 0 ]; then
        _causes="a kernel setting: no user namespace for a user until ${_setting%=*} is ${_setting#*=}"
    elif [ -n "$_userns" ]; then
        _causes="a refused system call: no user namespace ($(printf '%s' "$_userns" | head -n 1 | sed 's/^unshare: //'))"
    elif awk '$5 ~ /^\/proc\/(kcore|keys|timer_list|sched_debug|acpi|scsi)$/ { found = 1 } END { exit !found }' /proc/self/mountinfo; then
        _causes="a masked /proc: parts of it are covered, so no user namespace may mount a /proc of its own"
    elif [ -n "$_bwrap" ]; then
        _causes="bwrap: $_bwrap"
    fi
    if [ "$(id -u)" -eq 0 ]; then
        _caps=$(sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status)
        if [ $((0x${_caps:-0} >> 21 & 1)) -eq 0 ]; then
            _causes="${_causes:+$_causes; }a missing capability: root has no CAP_SYS_ADMIN, so no mount namespace"
        elif [ -n "$_unshare" ]; then
            _causes="${_causes:+$_causes; }a refused system call: no mount namespace ($_unshare)"
        fi
    fi
    sandbox_refusal="this place refuses the sandbox: ${_causes:-no namespace can be made here}"
    _container=""
    [ ! -e /run/.containerenv ] && [ ! -e /.dockerenv ] || _container=1
    _root="as root"
    command -v sudo >/dev/null && _root="as root (sudo ${script#"$top"/})"
    # A kernel setting that refuses a user is the machine's, container or not: it is named first.
    if [ "$(id -u)" -ne 0 ] && [ -n "$_userns" ] && [ -n "$_setting" ]; then
        if [ "$_setting" = kernel.apparmor_restrict_unprivileged_userns=0 ]; then
            sandbox_advice="an administrator can allow them for everything with: sysctl -w $_setting, or for bwrap alone with an AppArmor profile of its own (docs/testing.md, \"Ubuntu's AppArmor setting\")"
        else
            sandbox_advice="an administrator can allow them with: sysctl -w $_setting"
        fi
        [ -n "$_container" ] || sandbox_advice="$sandbox_advice; or run it $_root"
    elif [ -e /run/.containerenv ]; then
        sandbox_advice="run the Podman container with --security-opt unmask=ALL --security-opt seccomp=unconfined, or with --privileged"
    elif [ -e /.dockerenv ]; then
        sandbox_advice="run the Docker container with --security-opt seccomp=unconfined --security-opt systempaths=unconfined, or with --privileged"
    elif [ "$(id -u)" -eq 0 ]; then
        . "$top/release/buildinfo.sh"
        sandbox_advice="in a container, run it with --privileged, or, in Podman, with --security-opt unmask=ALL --security-opt seccomp=unconfined, in Docker with --security-opt seccomp=unconfined --security-opt systempaths=unconfined; or run on the host, where tools/in-debian.sh $(debian_numbers stable | tail -n 1) tools/test.sh gives a Debian root"
    else
        sandbox_advice="run on the host, or $_root"
    fi
}

# powerless_root_enters DIR: whether root, without a capability (as in a user namespace of its
# own), reaches DIR through its parents.
powerless_root_enters() { setpriv --inh-caps=-all --bounding-set=-all sh -c 'cd "$1"' sh "$1" 2>/dev/null; }

# as_sandbox_uid COMMAND...: COMMAND as the real sandbox_uid, with no other group; needs root.
as_sandbox_uid() { setpriv --reuid $sandbox_uid --regid $sandbox_uid --clear-groups "$@"; }

# uid_can_enter DIR: whether sandbox_uid can reach DIR through its parents.
uid_can_enter() { as_sandbox_uid test -x "$1" 2>/dev/null; }

# first_refused CHECK DIR: the outermost folder on DIR's path for which CHECK FOLDER fails; 1,
# printing nothing, when it passes for them all.
first_refused() {
    _path="" _rest=${2#/}
    while [ -n "$_rest" ]; do
        _path="$_path/${_rest%%/*}"
        case $_rest in */*) _rest=${_rest#*/} ;; *) _rest="" ;; esac
        "$1" "$_path" || { printf '%s' "$_path"; return 0; }
    done
    return 1
}
# blocked_parent DIR: the outermost folder on DIR's path that sandbox_uid cannot enter; none when
# it can reach DIR.
blocked_parent() { first_refused uid_can_enter "$1"; }

# handed_to UID:GID COMMAND...: build/ belongs to UID:GID while COMMAND runs, and to
# sandbox_owner again after it, Ctrl-C included; returns COMMAND's exit code. Needs root.
handed_to() {
    chown -R "$1" "$top/build"
    shift
    for _signal in HUP:129 INT:130 TERM:143; do
        trap 'chown -R "$sandbox_owner" "$top/build"; exit '"${_signal#*:}" "${_signal%:*}"
    done
    _rc=0
    "$@" || _rc=$?
    trap - HUP INT TERM
    chown -R "$sandbox_owner" "$top/build"
    return $_rc
}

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
        sandbox_tmpdir=$(CDPATH='' cd "$TMPDIR" 2>/dev/null && pwd -P) ||
            { echo "sandbox: TMPDIR is $TMPDIR, which is no folder this user can enter; make it, or point TMPDIR elsewhere" >&2; return 1; }
    fi
    # What it runs, told as missing rather than taken for a refusal.
    for _command in bwrap unshare setpriv mount umount stat; do
        command -v $_command >/dev/null || { echo "sandbox: $_command is missing; run tools/setup.sh" >&2; return 1; }
    done
    sandbox_place
    set -- VESKARN_SANDBOX=1 HOME="$top/build/home" "$@"
    # The caller's display, for the demo: its cookie lives in the caller's $HOME.
    if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-/}/.Xauthority" ]; then
        set -- XAUTHORITY="$HOME/.Xauthority" "$@"
    fi
    set -- env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME "$@"
    case $sandbox_kind in
    userns)
        # What root makes in another's checkout is root's until it is handed back.
        if [ "$(id -u)" -eq 0 ] && [ "$sandbox_owner" != 0:0 ]; then
            handed_to 0:0 in_userns "$@"
        else
            in_userns "$@"
        fi ;;
    rootns) handed_to $sandbox_uid:$sandbox_uid in_rootns "$@" ;;
    none)
        if [ "${sandbox_need:-}" = full ]; then
            # The prelude's preflight refuses such a place first; this guards a place that changed since.
            sandbox_refuse
            return 1
        fi
        if [ "$(id -u)" -ne 0 ]; then
            echo "sandbox: $sandbox_refusal, so Wine runs without a sandbox, as this user" >&2
            "$@"
            return
        fi
        if _blocked=$(blocked_parent "$top"); then
            echo "sandbox: Wine runs here as uid $sandbox_uid, which cannot enter $_blocked; clone into a folder that others can enter, such as /srv or /var/tmp" >&2
            return 1
        fi
        echo "sandbox: $sandbox_refusal, so Wine runs without a sandbox, as uid $sandbox_uid" >&2
        handed_to $sandbox_uid:$sandbox_uid as_sandbox_uid "$@" ;;
    esac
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
    bwrap --json-status-fd 3 --unshare-user --uid $sandbox_uid --gid $sandbox_uid --unshare-pid \
        --die-with-parent --dev-bind / / --proc /proc --perms 1777 --tmpfs /tmp "$@" 3>"$_status" || _rc=$?
    if [ $_rc -eq 1 ] && ! grep -q '"exit-code"' "$_status"; then
        echo "sandbox: bwrap could not make the sandbox (its line is above); see docs/testing.md for the places that allow one" >&2
    fi
    rm -f "$_status"
    return $_rc
}

# in_rootns COMMAND...: unshare's mount and PID namespaces; inside, as root, rootns_inside
# makes the mounts and runs COMMAND as sandbox_uid.
in_rootns() {
    env sandbox_tmpdir="${sandbox_tmpdir:-}" unshare --mount --pid --fork --kill-child --propagation unchanged \
        sh -c 'top=$1 && . "$top/harness/sandbox.sh" && shift && rootns_inside "$@"' sandbox "$top" "$@"
}

# Run by in_rootns as root, the first process of the new PID namespace.
rootns_inside() {
    set -eu
    _failed() { echo "sandbox: cannot $1 as root without a user namespace; see docs/testing.md for the places that allow a sandbox" >&2; exit 1; }
    # Nothing mounted here may show outside (sandbox_place saw that this can be done).
    mount --make-rprivate / || _failed "make the mounts private"
    mount -t proc proc /proc || _failed "mount a /proc for the PID namespace"
    # What the covers below may hide is kept open, and bound again in its place.
    exec 7<"$top"
    [ -z "${sandbox_tmpdir:-}" ] || exec 8<"$sandbox_tmpdir"
    _x11=""
    if [ -n "${DISPLAY:-}" ] && [ -d /tmp/.X11-unix ]; then exec 9</tmp/.X11-unix; _x11=1; fi
    # A parent that sandbox_uid cannot enter (/root, say) is covered by an empty folder that it can;
    # which ones, the real tree tells, before the private /tmp hides what lies in /tmp.
    _covers=$(for _dir in "$top" ${sandbox_tmpdir:+"$sandbox_tmpdir"}; do
        if blocked_parent "$_dir"; then echo; fi
    done)
    mount -t tmpfs -o mode=1777 veskarn-tmp /tmp || _failed "mount a private /tmp"
    printf '%s\n' "$_covers" | while IFS= read -r _blocked; do
        [ -z "$_blocked" ] && continue
        mkdir -p "$_blocked" && mount -t tmpfs -o mode=0755 veskarn-path "$_blocked" || _failed "cover $_blocked"
    done
    mkdir -p "$top"
    mount -c --bind /proc/self/fd/7 "$top" || _failed "bind $top"
    if [ -n "${sandbox_tmpdir:-}" ]; then
        mkdir -p "$sandbox_tmpdir"
        mount -c --bind /proc/self/fd/8 "$sandbox_tmpdir" || _failed "bind $sandbox_tmpdir"
        # sandbox_uid writes in TMPDIR as the caller did; a folder only root can write is replaced.
        as_sandbox_uid test -w "$sandbox_tmpdir" ||
            mount -t tmpfs -o mode=1777 veskarn-tmpdir "$sandbox_tmpdir" || _failed "mount a TMPDIR"
    fi
    if [ -n "$_x11" ]; then
        mkdir -p /tmp/.X11-unix
        mount -c --bind -o ro /proc/self/fd/9 /tmp/.X11-unix || _failed "bind /tmp/.X11-unix"
    fi
    exec 7<&- 8<&- 9<&-
    mount -t tmpfs -o "size=$sandbox_full_disk,mode=0755,uid=$sandbox_uid,gid=$sandbox_uid" veskarn-fulldisk "$top/build/fulldisk" ||
        _failed "mount the full-disk tmpfs"
    # The checkout belongs to root, which git refuses to sandbox_uid unless told.
    _rc=0
    as_sandbox_uid env VESKARN_FULL_DISK="$top/build/fulldisk" \
        GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*' "$@" || _rc=$?
    exit $_rc
}
