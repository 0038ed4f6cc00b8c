# shellcheck shell=sh disable=SC2154,SC2034 # top and script come from harness/prelude.sh
# Sourced by harness/sandbox.sh: what this place allows, as the name of a kind of sandbox, each
# kind's runner in harness/sandbox/KIND.sh. A new kind is a test here, in the order of
# preference, and a runner file.

# sandbox_place: sets sandbox_kind to userns, rootns or none, and for none sandbox_refusal to
# what this place refuses and sandbox_advice to what to do. Before the set-up
# (sandbox_preflight), bwrap and mount may be missing: unshare then stands in for bwrap, and a
# place that may make namespaces is sandbox_kind=unknown until the set-up is done.
sandbox_place() {
    _bwrap="" _unshare="" sandbox_kind=""
    if command -v bwrap >/dev/null; then
        if _bwrap=$(bwrap --unshare-user --uid "$sandbox_uid" --gid "$sandbox_uid" --unshare-pid --dev-bind / / \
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
        sandbox_advice="in a container, run it with --privileged, or, in Podman, with --security-opt unmask=ALL --security-opt seccomp=unconfined, in Docker with --security-opt seccomp=unconfined --security-opt systempaths=unconfined; or run on the host, where tools/in-debian.sh stable tools/test.sh gives a Debian root"
    else
        sandbox_advice="run on the host, or $_root"
    fi
}
