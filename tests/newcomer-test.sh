#!/bin/sh
# tools/test.sh where newcomers start it, each on a fresh clone of this checkout (with its
# uncommitted changes to tracked files): as root from a clone in /root, with TMPDIR a
# root-owned 0755 folder; as a user with sudo rights, from its home (the demo and the 64-bit
# lane); as a user without them; as root from a folder whose name has Cyrillic letters and a
# space, with the demo and a short benchmark; at a Russian desktop (ru_RU.UTF-8, umask 077, a
# Cyrillic folder) and under tr_TR.UTF-8, with the demo; from a source archive, unpacked in a
# folder of another git work tree, with the demo, the release and its check; in a fresh root of the newest stable Debian
# release (release/buildinfo.sh's list) with TMPDIR=/tmp, with
# the demo; as root in a chroot of that root, where no user namespace can be made, with the
# demo and nothing skipped; and, as root without CAP_SYS_ADMIN and as a user, under a filter
# like a container runtime's default one, which refuses every namespace: there the tests stop
# with their line and the demo patches; in real Podman containers, with the defaults (the
# tests stop with their line, naming Podman's options, and the demo patches), with those
# options as root (every test) and as uid 1000 (the demo and the Wine tests); with rootless
# Podman as a user, through the Containerfile and --userns=keep-id; at a desktop's terminal
# with DISPLAY naming a running X server, where the demo's real box is answered with xdotool;
# with an ssh -X display over TCP and WSLg's read-only socket folder; with sudo from a home
# closed to others (0700, 0750); under Ubuntu's refusal of user namespaces (a filter on
# CLONE_NEWUSER and a stand-in for the sysctl); and on a host without apt-get and dpkg. Then Ctrl-C to a
# run, as root, as a user and as root in the chroot: nothing of the run may be left 15 s
# later. The first place, the Debian root and the chroot run every test; the others leave out
# the 32-bit end-to-end lane, which no place can change. Each run's log stays in
# build/newcomer/. Needs root: it makes two users for the run and removes them after.
# Usage: tests/newcomer-test.sh [PLACE...]
set -eu
top=$(CDPATH='' cd "$(dirname "$0")/.." && pwd)
logs="$top/build/newcomer"
# Every name that the run makes outside its checkout carries the checkout's own mark, so that
# runs from two checkouts at once do not meet.
run_id=$(printf '%s' "$top" | sha256sum | cut -c1-8)
work=/var/tmp/veskarn-newcomer-$run_id
sudo_user=veskarn-nc-sudo-$run_id
plain_user=veskarn-nc-plain-$run_id
# The longest first, so that the places at once end together.
all_places="podman rootless-podman docker debian-root desktop cyrillic-folder source-archive russian-desktop turkish-root
chroot-root root-home plain-user sudo-user chroot-user-checkout sudo-closed-homes ubuntu-userns remote-displays
container-root interrupt-chroot interrupt-root interrupt-user interrupt-demo chroot-shared container-user not-debian"
[ "$(id -u)" -eq 0 ] || { echo "newcomer-test: run as root: it makes the users it runs as" >&2; exit 2; }
. "$top/release/buildinfo.sh"
chroot_release=$(debian_numbers stable | tail -n 1)
chroot=/var/cache/veskarn/debian-$(debian_suite "$chroot_release")
. "$top/tests/podman-places.sh"
. "$top/tests/docker-place.sh"
skip='^win32\.e2e'
# The owner of a user's checkout that root enters: a uid with no account, as a chroot's view of
# a host user often is.
checkout_owner=4321:4321

# clone DIR [OWNER]: a fresh clone of this checkout in DIR, belonging to OWNER; removed when the
# place ends.
clone() {
    printf '%s\n' "$1" >>"$work/scratch.$current_place"
    rm -rf "$1"
    mkdir -p "$(dirname "$1")"
    git -c safe.directory='*' clone -q --no-hardlinks "$top" "$1"
    LC_ALL=C git -c safe.directory='*' -C "$top" diff --binary HEAD | git -C "$1" apply --binary --allow-empty
    [ -z "${2:-}" ] || chown -R "$2:" "$1"
}

# as USER COMMAND...: COMMAND as USER, with the environment of a fresh login, in its home.
as() {
    _user=$1
    shift
    _home=$(getent passwd "$_user" | cut -d: -f6)
    (cd "$_home" && exec setpriv --reuid "$_user" --regid "$_user" --init-groups \
        env -i HOME="$_home" USER="$_user" LOGNAME="$_user" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@")
}

# owned_by DIR USER[:GROUP]: fails, naming one, when DIR holds a file that USER does not own, or
# that is not GROUP's.
owned_by() {
    _user=${2%%:*} _group=""
    case $2 in *:*) _group=${2#*:} ;; esac
    _stranger=$(find "$1" \( ! -user "$_user" ${_group:+-o ! -group "$_group"} \) -print -quit)
    [ -z "$_stranger" ] || { echo "newcomer-test: $_stranger does not belong to $2"; return 1; }
}

# no_mounts DIR: fails, naming them, when a mount on or below DIR shows here, on the host.
no_mounts() {
    _at=$(printf '%s' "$1" | sed 's/ /\\040/g')
    _left=$(grep -F -e " $_at " -e " $_at/" /proc/self/mountinfo) || return 0
    echo "newcomer-test: mounts of the run in $1 are left on the host:"
    printf '%s\n' "$_left"
    return 1
}

# in_dir DIR USER COMMAND: COMMAND, a line for sh, in DIR, as USER, or as root when USER is "".
in_dir() {
    if [ -n "$2" ]; then
        as "$2" sh -c "cd \"\$1\" && $3" in-dir "$1"
    else
        (cd "$1" && sh -c "$3")
    fi
}

# no_skips DIR: fails, naming them, when the last tests in DIR skipped anything.
no_skips() {
    ! grep -i 'skipped' "$1/build/Testing/Temporary/LastTest.log" ||
        { echo "newcomer-test: the tests in $1 skipped the lines above"; return 1; }
}

# refused_then_demo DIR LOG LINE RUN...: `RUN... "tools/test.sh"` (RUN's last argument is a
# line for sh) must fail within 30 s, before building in DIR, with the sandbox's line matching
# LINE, and `RUN... "tools/demo.sh"` must patch; LOG.test.log and LOG.demo.log keep what they
# said. 99 is in-chroot.sh's word for mounts seen outside the chroot.
refused_then_demo() {
    _dir=$1 _log=$2 _line=$3
    shift 3
    _start=$(date +%s)
    _rc=0
    "$@" tools/test.sh >"$_log.test.log" 2>&1 || _rc=$?
    cat "$_log.test.log"
    [ $_rc -ne 0 ] || { echo "newcomer-test: tools/test.sh passed where no sandbox can be made"; return 1; }
    [ $_rc -ne 99 ] || { echo "newcomer-test: the run's mounts showed outside the chroot"; return 1; }
    grep -q "^sandbox: tools/test.sh needs a sandbox, and $_line" "$_log.test.log" ||
        { echo "newcomer-test: tools/test.sh did not stop with the sandbox's line"; return 1; }
    [ ! -e "$_dir/build/CMakeCache.txt" ] || { echo "newcomer-test: tools/test.sh built before it stopped"; return 1; }
    [ $(($(date +%s) - _start)) -lt 30 ] || { echo "newcomer-test: tools/test.sh took 30 s or more to stop"; return 1; }
    "$@" tools/demo.sh >"$_log.demo.log" 2>&1 ||
        { cat "$_log.demo.log"; echo "newcomer-test: the demo failed"; return 1; }
    cat "$_log.demo.log"
    grep -q 'Все отлично!' "$_log.demo.log" || { echo "newcomer-test: the demo did not patch"; return 1; }
}

# contained DIR [USER]: the README's commands under tests/container-like.py, as root without
# CAP_SYS_ADMIN, or as USER: the tests stop at once, before building, with the line that says
# what the place refuses; the demo patches all the same; for root, the reproducibility check
# passes too, without the variations that the filter refuses.
contained() {
    _filter=tests/container-like.py
    [ -n "${2:-}" ] || _filter="setpriv --bounding-set -sys_admin --inh-caps -sys_admin $_filter"
    # shellcheck disable=SC2317,SC2329 # called by refused_then_demo
    filtered() { in_dir "$_contained_dir" "$_contained_user" "$_filter $1"; }
    _contained_dir=$1 _contained_user=${2:-}
    refused_then_demo "$1" "$1" '.* namespace' filtered || return 1
    if [ -z "${2:-}" ]; then
        # The reproducibility check, which needs no sandbox, where personality is refused too:
        # it turns that variation off, saying so, and passes.
        filtered "tests/reproducible-build.sh . build/reproducible" >"$1.reproducible.log" 2>&1 ||
            { cat "$1.reproducible.log"; echo "newcomer-test: the reproducibility check failed under the filter"; return 1; }
        cat "$1.reproducible.log"
        grep -q '^reproducible: this place refuses the personality call (setarch -R)' "$1.reproducible.log" ||
            { echo "newcomer-test: the reproducibility check did not say that the layout does not vary"; return 1; }
    fi
    owned_by "$1" "${2:-root}"
}

# run_processes DIR: the processes of a run in DIR, known by the HOME the sandbox gives them all.
run_processes() {
    grep -lsz "^HOME=$1/build/home\$" /proc/[0-9]*/environ | cut -d/ -f3 | while read -r _p; do
        echo "$_p $(tr '\0' ' ' 2>/dev/null <"/proc/$_p/cmdline")"
    done
}
# run_reaches SEEN PATTERN: waits at most 300 s for a process of the run in SEEN (run_processes)
# whose command matches PATTERN; fails, ending the run's processes, when none comes.
run_reaches() {
    _tries=0
    until run_processes "$1" | grep -q "$2"; do
        _tries=$((_tries + 1))
        if [ $_tries -gt 600 ]; then
            echo "newcomer-test: no $2 of the run in $1 within 300 s"
            run_processes "$1" | cut -d' ' -f1 | xargs -r kill -KILL
            return 1
        fi
        sleep 0.5
    done
}
# sigint_leaves_nothing LEADER DIR SEEN: SIGINT to LEADER's process group, as a terminal sends
# it; within 15 s no process of the run in SEEN may be left, and no mount of DIR.
sigint_leaves_nothing() {
    echo "newcomer-test: $(run_processes "$3" | wc -l) processes of the run before SIGINT"
    kill -INT -"$1"
    _tries=0
    while [ -n "$(run_processes "$3")" ] || ! no_mounts "$2" >/dev/null; do
        _tries=$((_tries + 1))
        if [ $_tries -gt 150 ]; then
            echo "newcomer-test: 15 s after SIGINT, left:"
            run_processes "$3"
            no_mounts "$2"
            run_processes "$3" | cut -d' ' -f1 | xargs -r kill -KILL
            return 1
        fi
        sleep 0.1
    done
    echo "newcomer-test: nothing of the run left $((_tries / 10)).$((_tries % 10)) s after SIGINT"
}
# interrupt DIR [USER | --chroot]: tools/test.sh in DIR, in a session of its own, sent SIGINT
# to its process group as a terminal sends it, once Wine runs; within 15 s no process of the
# run and no mount may be left. With --chroot, DIR lies in the chroot, and the run's processes
# name their folders as seen from inside it.
interrupt() {
    _seen=$1
    _in_chroot=""
    if [ "${2:-}" = --chroot ]; then
        _seen=${1#"$chroot"}
        setsid env --default-signal=INT "$top/tests/in-chroot.sh" "$chroot" "cd '$_seen' && exec tools/test.sh" &
        _in_chroot=$!
    elif [ -n "${2:-}" ]; then
        as "$2" sh -c "cd '$1' && exec setsid env --default-signal=INT tools/test.sh" &
    else
        (cd "$1" && exec setsid env --default-signal=INT tools/test.sh) &
    fi
    run_reaches "$_seen" wineserver || return 1
    # The session's leader: tools/test.sh itself, in DIR, outside the sandbox; in a chroot,
    # in-chroot.sh, which went on as the session's first process.
    _leader=$_in_chroot
    for _p in $(pgrep -f tools/test.sh); do
        if [ "$(readlink "/proc/$_p/cwd")" = "$1" ] && [ "$(ps -o sid= -p "$_p" | tr -d ' ')" = "$_p" ]; then
            _leader=$_p
        fi
    done
    [ -n "$_leader" ] || { echo "newcomer-test: cannot find the session of the run in $1"; return 1; }
    sigint_leaves_nothing "$_leader" "$1" "$_seen" || return 1
    if [ -n "$_in_chroot" ]; then
        # Outside the chroot, in-chroot.sh watched for the run's mounts: 99 when it saw one.
        _rc=0
        wait "$_in_chroot" || _rc=$?
        [ $_rc -ne 99 ] || { echo "newcomer-test: the run's mounts showed outside the chroot"; return 1; }
    fi
    wait || :
}

# x_server [ARG...]: an X server as a desktop has one, Xvfb with those arguments; sets x_display
# to its number. It is stopped when the place ends.
x_server() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 "$@" 3>"$work/x-display.$current_place" >/dev/null 2>&1 &
    echo $! >"$work/x-pid.$current_place"
    _tries=0
    until x_display=$(cat "$work/x-display.$current_place" 2>/dev/null) && [ -n "$x_display" ]; do
        _tries=$((_tries + 1))
        [ $_tries -lt 100 ] || { echo "newcomer-test: Xvfb gave no display within 10 s"; return 1; }
        sleep 0.1
    done
}

# at_terminal USER LOG LINE: LINE, for sh, in USER's home, at a terminal of its own (a pty, as a
# desktop's terminal is), what it printed kept in LOG (by way of the user's home); its exit code.
at_terminal() {
    _typescript="$(getent passwd "$1" | cut -d: -f6)/$(basename "$2")"
    _rc=0
    as "$1" script -qec "$3" "$_typescript" </dev/null >/dev/null 2>&1 || _rc=$?
    cp "$_typescript" "$2" 2>/dev/null || :
    return $_rc
}

# plain_at_terminal LOG: what LOG holds reads as plain UTF-8: no control sequence, no Cyrillic
# encoded twice.
plain_at_terminal() {
    ! grep -q "$(printf '\033')" "$1" || { echo "newcomer-test: control sequences in what $1 holds:"; od -c "$1" | head -n 5; return 1; }
    ! grep -q 'Ð' "$1" || { echo "newcomer-test: UTF-8 encoded twice in $1"; return 1; }
}

# closed_home MODE: the sudo user's home closed to others (MODE), its clone in it; sudo
# tools/test.sh and sudo tools/demo.sh there, as that user; the clone stays the user's.
closed_home() {
    _home=$(getent passwd "$sudo_user" | cut -d: -f6)
    chmod "$1" "$_home"
    as "$sudo_user" sh -c "cd closed && sudo tools/test.sh -R '^win64\.' && sudo tools/demo.sh --fresh" &&
        no_skips "$_home/closed" && owned_by "$_home/closed" "$sudo_user" && no_mounts "$_home/closed"
    _rc=$?
    chmod 0755 "$_home"
    return $_rc
}

place() {
    case $1 in
    desktop)
        # A user at a desktop's terminal, DISPLAY naming a running X server: the tests on
        # their own displays; the demo's real box on that display, OK pressed there; and with
        # no display, the box's text printed plain at the terminal.
        x_server || return 1
        home=$(getent passwd "$plain_user" | cut -d: -f6)
        clone "$home/desktop" "$plain_user"
        # The 64-bit lane, the one that shows boxes: the whole suite as a user is plain-user's.
        at_terminal "$plain_user" "$logs/desktop.test.log" "cd desktop && DISPLAY=:$x_display tools/test.sh -R '^win64\.'" ||
            { cat "$logs/desktop.test.log"; echo "newcomer-test: tools/test.sh failed at a terminal with DISPLAY=:$x_display"; return 1; }
        no_skips "$home/desktop" || return 1
        at_terminal "$plain_user" "$logs/desktop.demo.log" "cd desktop && DISPLAY=:$x_display tools/demo.sh --fresh" &
        demo=$!
        tries=0
        until box=$(DISPLAY=:$x_display LANG=C.UTF-8 xdotool search --name '^Все отлично!$' 2>/dev/null | head -n 1) && [ -n "$box" ]; do
            tries=$((tries + 1))
            if [ $tries -gt 300 ]; then
                kill $demo
                cat "$logs/desktop.demo.log"
                echo "newcomer-test: no box «Все отлично!» on :$x_display within 300 s"
                return 1
            fi
            sleep 1
        done
        DISPLAY=:$x_display xdotool windowfocus --sync "$box" key Return
        rc=0
        wait $demo || rc=$?
        cat "$logs/desktop.demo.log"
        [ $rc -eq 0 ] && grep -q '^exit code: 0' "$logs/desktop.demo.log" ||
            { echo "newcomer-test: the demo on :$x_display ended with exit code $rc after OK"; return 1; }
        plain_at_terminal "$logs/desktop.demo.log" || return 1
        at_terminal "$plain_user" "$logs/desktop.headless.log" "cd desktop && tools/demo.sh --fresh" ||
            { cat "$logs/desktop.headless.log"; echo "newcomer-test: the demo failed at a terminal with no display"; return 1; }
        cat "$logs/desktop.headless.log"
        grep -q '^message box: \[no icon\] Все отлично!' "$logs/desktop.headless.log" ||
            { echo "newcomer-test: the box's text is not printed as plain UTF-8"; return 1; }
        plain_at_terminal "$logs/desktop.headless.log" && owned_by "$home/desktop" "$plain_user" && no_mounts "$home/desktop" ;;
    remote-displays)
        # ssh -X: DISPLAY names a display over TCP. Then, on the same clone, WSLg: DISPLAY=:0,
        # and /tmp/.X11-unix read-only, in a mount namespace of this place's own.
        x_server -listen tcp -nolisten unix || return 1
        home=$(getent passwd "$plain_user" | cut -d: -f6)
        clone "$home/wslg" "$plain_user"
        as "$plain_user" sh -c "cd wslg && DISPLAY=localhost:$x_display.0 tools/test.sh -R '^win64\.'" &&
            no_skips "$home/wslg" || { echo "newcomer-test: tools/test.sh failed with DISPLAY=localhost:$x_display.0"; return 1; }
        mkdir -p "$work/wslg-x11"
        unshare --mount --propagation private sh -c 'mkdir -p /tmp/.X11-unix &&
            mount --bind "$1" /tmp/.X11-unix && mount -o remount,bind,ro /tmp/.X11-unix && shift && "$@"' wslg "$work/wslg-x11" \
            setpriv --reuid "$plain_user" --regid "$plain_user" --init-groups env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
            DISPLAY=:0 sh -c "cd '$home/wslg' && ! touch /tmp/.X11-unix/probe 2>/dev/null && tools/test.sh -R '^win64\.'" &&
            no_skips "$home/wslg" && owned_by "$home/wslg" "$plain_user" ;;
    sudo-closed-homes)
        # Debian 12's adduser makes homes 0700, Ubuntu's 0750.
        clone "$(getent passwd "$sudo_user" | cut -d: -f6)/closed" "$sudo_user"
        closed_home 0700 && closed_home 0750 ;;
    ubuntu-userns)
        # User namespaces refused to a user, as Ubuntu's AppArmor setting refuses them, and the
        # setting itself in a stand-in for /proc/sys/kernel: the tests stop with the line that
        # names both ways out; sudo tools/test.sh passes there.
        home=$(getent passwd "$sudo_user" | cut -d: -f6)
        clone "$home/ubuntu" "$sudo_user"
        mkdir -p "$work/sysctl"
        cp -r /proc/sys/kernel "$work/sysctl/" 2>/dev/null || :
        echo 1 >"$work/sysctl/kernel/apparmor_restrict_unprivileged_userns"
        rc=0
        unshare --mount --propagation private sh -c 'mount --bind "$1" /proc/sys/kernel && shift && "$@"' ubuntu \
            "$work/sysctl/kernel" "$top/tests/container-like.py" --user-namespaces \
            setpriv --reuid "$sudo_user" --regid "$sudo_user" --init-groups env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
            sh -c "cd '$home/ubuntu' && tools/test.sh >../refused.log 2>&1; echo \$? >../refused.rc
                sudo tools/test.sh -R '^win64\.'" || rc=$?
        cat "$home/refused.log"
        [ "$(cat "$home/refused.rc")" = 1 ] || { echo "newcomer-test: tools/test.sh did not stop with exit 1"; return 1; }
        grep -q 'kernel.apparmor_restrict_unprivileged_userns=0.*AppArmor profile of its own' "$home/refused.log" ||
            { echo "newcomer-test: the line does not name the sysctl and the AppArmor profile"; return 1; }
        [ $rc -eq 0 ] || { echo "newcomer-test: sudo tools/test.sh failed there, exit code $rc"; return 1; }
        no_skips "$home/ubuntu" && owned_by "$home/ubuntu" "$sudo_user" ;;
    not-debian)
        # No apt-get and no dpkg, as on Fedora or Arch: the set-up's first line names the
        # container recipe, exit 2, before anything asks for a password.
        home=$(getent passwd "$plain_user" | cut -d: -f6)
        clone "$home/not-debian" "$plain_user"
        mkdir -p "$work/not-debian-bin"
        for f in /usr/bin/* /usr/sbin/*; do
            case ${f##*/} in apt | apt-* | dpkg | dpkg-*) continue ;; esac
            ln -sf "$f" "$work/not-debian-bin/"
        done
        rc=0
        as "$plain_user" env PATH="$work/not-debian-bin" sh -c "cd not-debian && tools/test.sh" \
            >"$logs/not-debian.out" 2>&1 </dev/null || rc=$?
        cat "$logs/not-debian.out"
        [ $rc -eq 2 ] || { echo "newcomer-test: exit code $rc, not 2"; return 1; }
        head -n 1 "$logs/not-debian.out" | grep -q '^setup: this is not a Debian system.*Containerfile' ||
            { echo "newcomer-test: the first line does not say that this is not Debian and name the Containerfile"; return 1; }
        ! grep -qi 'password\|installing' "$logs/not-debian.out" || { echo "newcomer-test: it went on to install"; return 1; }
        [ ! -e "$home/not-debian/build" ] && owned_by "$home/not-debian" "$plain_user" ;;
    rootless-podman)
        rootless_podman_place ;;
    docker)
        docker_place ;;
    root-home)
        # TMPDIR a root-owned 0755 folder, which Wine's uid in the sandbox cannot write.
        clone /root/veskarn-newcomer-"$run_id"
        mkdir -p "$work/tmpdir" && chmod 0755 "$work/tmpdir"
        (cd /root/veskarn-newcomer-"$run_id" && TMPDIR="$work/tmpdir" tools/test.sh) && owned_by /root/veskarn-newcomer-"$run_id"/build root &&
            no_mounts /root/veskarn-newcomer-"$run_id" && no_mounts "$work/tmpdir" ;;
    sudo-user)
        # Sudo rights change nothing once the packages are in: the plain user's place runs the
        # suite; this one the demo and the 64-bit lane, which the sandbox runs Wine for.
        home=$(getent passwd "$sudo_user" | cut -d: -f6)
        clone "$home/vk" "$sudo_user"
        as "$sudo_user" sh -c "cd vk && tools/demo.sh && tools/test.sh -R '^win64\\.'" &&
            owned_by "$home/vk" "$sudo_user" && no_mounts "$home/vk" ;;
    plain-user)
        home=$(getent passwd "$plain_user" | cut -d: -f6)
        clone "$home/vk" "$plain_user"
        as "$plain_user" sh -c "cd vk && tools/test.sh -E '$skip'" && owned_by "$home/vk" "$plain_user" && no_mounts "$home/vk" ;;
    russian-desktop)
        # A Russian desktop: ru_RU.UTF-8 for every tool's words, umask 077, a Cyrillic folder with
        # a space, at a terminal of its own: every test, and the demo.
        home=$(getent passwd "$plain_user" | cut -d: -f6)
        clone "$home/Мои игры/vk" "$plain_user"
        at_terminal "$plain_user" "$logs/russian-desktop.run.log" "umask 077 && cd 'Мои игры/vk' &&
            LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 tools/test.sh && LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 tools/demo.sh" ||
            { cat "$logs/russian-desktop.run.log"; echo "newcomer-test: the README's commands failed under ru_RU.UTF-8"; return 1; }
        cat "$logs/russian-desktop.run.log"
        grep -q 'Все отлично!' "$logs/russian-desktop.run.log" || { echo "newcomer-test: the demo did not patch"; return 1; }
        no_skips "$home/Мои игры/vk" && owned_by "$home/Мои игры/vk" "$plain_user" && no_mounts "$home/Мои игры/vk" ;;
    turkish-root)
        # tr_TR.UTF-8, where "i" upper-cases to a dotted capital: root, both commands.
        clone "$work/turkish/vk"
        (cd "$work/turkish/vk" && LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 tools/test.sh -E "$skip" &&
            LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 tools/demo.sh) && no_skips "$work/turkish/vk" && no_mounts "$work/turkish/vk" ;;
    source-archive)
        # The source as an archive made by git archive, unpacked by a user into a folder of a git
        # work tree of its own (a home kept in git, say): both commands, the release command and
        # the verifier on the release's own buildinfo, which names no commit.
        home=$(getent passwd "$plain_user" | cut -d: -f6)
        clone "$work/archive-src"
        git -C "$work/archive-src" add -A
        git -C "$work/archive-src" -c user.name=newcomer -c user.email=newcomer@invalid commit -qm "uncommitted changes" --allow-empty
        printf '%s\n' "$home/projects" >>"$work/scratch.$current_place"
        as "$plain_user" sh -c 'mkdir -p projects && cd projects && git init -q && git -c user.name=u -c user.email=u@invalid commit -q --allow-empty -m home'
        LC_ALL=C git -C "$work/archive-src" archive --format=tar --prefix=veskarn/ HEAD | as "$plain_user" tar -C projects -xf -
        as "$plain_user" sh -c 'cd projects/veskarn && tools/test.sh -E "$1" && tools/demo.sh &&
            cmake --preset mingw && cmake --build build --target release' archive "$skip" >"$logs/source-archive.run.log" 2>&1 ||
            { cat "$logs/source-archive.run.log"; echo "newcomer-test: the README's commands failed in an unpacked source archive"; return 1; }
        cat "$logs/source-archive.run.log"
        grep -q 'is not a git checkout, so its buildinfo names no source commit' "$logs/source-archive.run.log" ||
            { echo "newcomer-test: the release step did not say what its buildinfo cannot prove"; return 1; }
        grep -qx 'source-commit: unknown' "$home/projects/veskarn/build/release/VeskarnPatch.exe.buildinfo" ||
            { echo "newcomer-test: the buildinfo names a commit, not the archive's: $(grep source-commit "$home/projects/veskarn/build/release/VeskarnPatch.exe.buildinfo")"; return 1; }
        as "$plain_user" sh -c 'cd projects/veskarn && tools/verify-release.sh build/release/VeskarnPatch.exe' >"$logs/source-archive.verify.log" 2>&1 ||
            { cat "$logs/source-archive.verify.log"; echo "newcomer-test: the verifier did not say built from this source"; return 1; }
        cat "$logs/source-archive.verify.log"
        grep -q '^source: *this work tree' "$logs/source-archive.verify.log" ||
            { echo "newcomer-test: no line says that the work tree was checked"; return 1; }
        no_skips "$home/projects/veskarn" && owned_by "$home/projects/veskarn" "$plain_user" && no_mounts "$home/projects/veskarn" ;;
    cyrillic-folder)
        dir="$work/Мои проекты/vk"
        clone "$dir"
        (cd "$dir" && tools/test.sh -E "$skip" && tools/demo.sh && bench/run.sh 3) && no_mounts "$dir" ;;
    debian-root)
        "$top/tools/in-debian.sh" "$chroot_release" sh -c 'TMPDIR=/tmp tools/test.sh && TMPDIR=/tmp tools/demo.sh' ;;
    chroot-root)
        "$top/tools/in-debian.sh" "$chroot_release" tools/setup.sh
        clone "$chroot/root/veskarn-newcomer-$run_id"
        "$top/tests/in-chroot.sh" "$chroot" "cd /root/veskarn-newcomer-$run_id && tools/test.sh && tools/demo.sh" &&
            no_skips "$chroot/root/veskarn-newcomer-$run_id" && owned_by "$chroot/root/veskarn-newcomer-$run_id" root ;;
    chroot-user-checkout)
        # A user's checkout, entered as root: build/ is the user's after a run, a failed one too.
        "$top/tools/in-debian.sh" "$chroot_release" tools/setup.sh
        clone "$chroot/srv/veskarn-user-$run_id"
        chown -R $checkout_owner "$chroot/srv/veskarn-user-$run_id"
        "$top/tests/in-chroot.sh" "$chroot" "cd /srv/veskarn-user-$run_id && tools/test.sh -R '^win64\.unit\$'"
        owned_by "$chroot/srv/veskarn-user-$run_id" $checkout_owner
        if "$top/tests/in-chroot.sh" "$chroot" "cd /srv/veskarn-user-$run_id && tools/test.sh -R no-such-test"; then
            echo "newcomer-test: a run of no test passed"; return 1
        fi
        owned_by "$chroot/srv/veskarn-user-$run_id" $checkout_owner ;;
    chroot-shared)
        # The chroot's folder a plain folder on a shared mount: the tests refuse at once, with the
        # line, and the demo patches without a sandbox.
        "$top/tools/in-debian.sh" "$chroot_release" tools/setup.sh
        clone "$chroot/srv/veskarn-shared-$run_id"
        # shellcheck disable=SC2317,SC2329 # called by refused_then_demo
        in_shared_chroot() { "$top/tests/in-chroot.sh" --shared "$chroot" "cd /srv/veskarn-shared-$run_id && $1"; }
        refused_then_demo "$chroot/srv/veskarn-shared-$run_id" "$logs/chroot-shared" \
            '.*mount --rbind D D && mount --make-rprivate D' in_shared_chroot
        owned_by "$chroot/srv/veskarn-shared-$run_id" root ;;
    interrupt-chroot)
        "$top/tools/in-debian.sh" "$chroot_release" tools/setup.sh
        # A user's checkout, below a folder that Wine's uid cannot enter: build/ is the user's again.
        clone "$chroot/root/veskarn-interrupt-$run_id"
        chown -R $checkout_owner "$chroot/root/veskarn-interrupt-$run_id"
        interrupt "$chroot/root/veskarn-interrupt-$run_id" --chroot &&
            owned_by "$chroot/root/veskarn-interrupt-$run_id" $checkout_owner ;;
    container-root)
        clone "$work/container-root/vk"
        contained "$work/container-root/vk" ;;
    container-user)
        home=$(getent passwd "$plain_user" | cut -d: -f6)
        clone "$home/contained" "$plain_user"
        contained "$home/contained" "$plain_user" ;;
    podman)
        clone "$work/podman-defaults/vk"
        clone "$work/podman-options/vk"
        clone "$work/podman-user/vk"
        podman_places "$work/podman-defaults/vk" "$work/podman-options/vk" "$work/podman-user/vk" ;;
    interrupt-root)
        clone "$work/interrupt-root/vk"
        interrupt "$work/interrupt-root/vk" ;;
    interrupt-user)
        home=$(getent passwd "$plain_user" | cut -d: -f6)
        clone "$home/interrupt" "$plain_user"
        interrupt "$home/interrupt" "$plain_user" ;;
    interrupt-demo)
        # The demo where no sandbox can be had (root under the container-like filter: Wine as
        # its uid, no PID namespace), Ctrl-C once Wine's services run: nothing of it may be left.
        dir="$work/interrupt-demo/vk"
        clone "$dir"
        (cd "$dir" && exec setsid env --default-signal=INT tests/container-like.py tools/demo.sh) >"$logs/interrupt-demo.demo.log" 2>&1 &
        run_reaches "$dir" 'services\.exe' || { cat "$logs/interrupt-demo.demo.log"; return 1; }
        # The session that setsid made, as a terminal's Ctrl-C reaches it (Xvfb has one of its own).
        sigint_leaves_nothing "$(ps -o sid= -p "$(run_processes "$dir" | grep -m 1 'tools/demo\.sh' | cut -d' ' -f1)" | tr -d ' ')" \
            "$dir" "$dir" || return 1
        wait || : ;;
    *) echo "newcomer-test: no place $1; the places: $all_places" >&2; return 2 ;;
    esac
}

# --place NAME: one place, its output in its log; prints one line with its result and time.
if [ "${1:-}" = --place ]; then
    start=$(date +%s)
    # Not "if place": a function called as a condition runs with set -e off, whatever it says.
    set +e
    current_place=$2
    (set -e; place "$2") >"$logs/$2.log" 2>&1
    rc=$?
    [ ! -s "$work/x-pid.$2" ] || kill "$(cat "$work/x-pid.$2")" 2>/dev/null || :
    docker_stop "$2"
    # Its clones go as it ends, so that the places' scratch never adds up.
    [ ! -s "$work/scratch.$2" ] || while IFS= read -r _dir; do rm -rf "$_dir"; done <"$work/scratch.$2"
    set -e
    took="$(($(date +%s) - start)) s (log: $logs/$2.log)"
    if [ $rc -eq 0 ]; then
        echo "newcomer-test: $2 passed in $took"
    else
        tail -n 40 "$logs/$2.log" | sed "s/^/$2: /"
        echo "FAIL $2: exit code $rc after $took"
    fi
    echo $rc >"$logs/$2.rc"
    exit $rc
fi

places=${*:-$all_places}
"$top/tools/setup.sh" newcomer
mkdir -p "$logs" "$work"
rm -f "$logs"/*.rc
cleanup() {
    for f in "$work"/daemon-pid.*; do
        [ ! -e "$f" ] || docker_stop "${f##*/daemon-pid.}"
    done
    for u in $sudo_user $plain_user; do
        pkill -KILL -u "$u" 2>/dev/null || :
        ! id "$u" >/dev/null 2>&1 || userdel -r "$u" 2>/dev/null || :
    done
    rm -f /etc/sudoers.d/veskarn-newcomer-"$run_id"
    ! command -v podman >/dev/null || podman rmi -f "$podman_image" "$podman_image-ready" >/dev/null 2>&1 || :
    rm -rf "$work" /root/veskarn-newcomer-"$run_id" "$chroot/root/veskarn-newcomer-$run_id" "$chroot/root/veskarn-interrupt-$run_id" \
        "$chroot/srv/veskarn-user-$run_id" "$chroot/srv/veskarn-shared-$run_id"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for u in $sudo_user $plain_user; do
    id "$u" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$u"
done
echo "$sudo_user ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/veskarn-newcomer-"$run_id"
chmod 0440 /etc/sudoers.d/veskarn-newcomer-"$run_id"
# The real containers' places share one image, made here.
case " $(printf '%s' "$places" | tr -s ' \n' '  ') " in *" podman "*) podman_make_image ;; esac

# A quarter of the cores' worth of places at once, and two on a small machine: a place waits
# much of its time (for Wine's boxes, apt, mmdebstrap), and each run is itself parallel.
jobs=$(($(nproc) / 4))
[ $jobs -ge 2 ] || jobs=2
start=$(date +%s)
set +e
printf '%s\n' "$places" | tr -s ' ' '\n' | xargs -P $jobs -n 1 "$0" --place
echo "newcomer-test: $(($(date +%s) - start)) s in all, $jobs places at once"
# Each place said its own FAIL line above; a place that left no exit code never ended.
. "$top/tests/verdict.sh"
for p in $places; do
    test_case "$p"
    [ "$(cat "$logs/$p.rc" 2>/dev/null)" = 0 ] || verdict_case_failed=1
    [ -s "$logs/$p.rc" ] || fail "it never ended; its log: $logs/$p.log"
done
verdict
