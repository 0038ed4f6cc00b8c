# shellcheck shell=sh disable=SC2154,SC2034 # top: the caller's; current_place: tests/newcomer-place.sh's; the names: the places'
# Sourced, with top set, by tests/newcomer-test.sh and tests/newcomer-place.sh: the names that
# a run makes outside its checkout, the places' table, and what the places' files share.
. "$top/harness/checkout.sh"
. "$top/roots/releases.sh"
. "$top/roots/root.sh"
logs="$top/build/newcomer"
# Every name that the run makes outside its checkout carries the checkout's own mark, so that
# runs from two checkouts at once do not meet.
run_id=$(printf '%s' "$top" | sha256sum | cut -c1-8)
work=/var/tmp/veskarn-newcomer-$run_id
sudo_user=veskarn-nc-sudo-$run_id
plain_user=veskarn-nc-plain-$run_id
# The places' Debian root, which the chroot places enter.
chroot_release=$(debian_rows ci places)
chroot=$(debian_root "$(debian_suite "$chroot_release")")
# The owner of a user's checkout that root enters: a uid with no account, as a chroot's view of
# a host user often is.
checkout_owner=4321:4321

# The places: one file each, tests/places/NAME.sh, and a row each in tests/places/registry.
places_dir="$top/tests/places"
# place_rows [DIR]: the rows of DIR's registry (the checkout's places), without its comments.
place_rows() { grep -v '^#' "${1:-$places_dir}/registry" | grep .; }
# place_field NAME COLUMN: that column of NAME's row; 1 when NAME has no row.
place_field() {
    place_rows | awk -v n="$1" -v c="$2" '
        NR == 1 && $1 == "name" { for (i = 1; i <= NF; i++) col[$i] = i; next }
        $1 == n && (c in col) { print $col[c]; found = 1; exit } END { exit !found }'
}
# place_names: the places, the longest first (the seconds column), so that the places at once
# end together.
place_names() { place_rows | awk 'NR > 1 { print $NF, $1 }' | sort -k1,1nr -k2 | cut -d' ' -f2; }
# place_problems DIR: each place file in DIR without a row in DIR/registry, and each row without
# its file; 1, printing nothing, when every file has its row and every row its file.
place_problems() {
    _rows=$(place_rows "$1" | awk 'NR > 1 { print $1 }')
    _files=$(find "$1" -maxdepth 1 -name '*.sh' | sed 's|.*/||; s/\.sh$//')
    _found=1
    for _f in $_files; do
        printf '%s\n' "$_rows" | grep -qxF "$_f" || { echo "tests/places/$_f.sh has no row in tests/places/registry"; _found=0; }
    done
    for _r in $_rows; do
        printf '%s\n' "$_files" | grep -qxF "$_r" || { echo "tests/places/registry's row $_r has no file tests/places/$_r.sh"; _found=0; }
    done
    return $_found
}

# made KIND WHAT: records that the current place made WHAT, which undo_made takes away again:
# dir PATH and file PATH (removed), pid PID (killed), daemon PID DIR (ended, then the mounts
# below its folder DIR taken down), user NAME (its processes killed, the account and its home
# removed), image NAME (Podman's, removed), mount PATH (taken down).
made() { printf '%s\n' "$*" >>"$work/made.${current_place:-run}"; }

# undo_made FILE: takes away what FILE's lines record, the last first.
undo_made() {
    [ -s "$1" ] || return 0
    tac "$1" | while read -r _kind _what; do
        case $_kind in
        dir) rm -rf "$_what" ;;
        pid) kill "$_what" 2>/dev/null || : ;;
        daemon)
            _pid=${_what%% *} _under=${_what#* }
            kill "$_pid" 2>/dev/null || :
            _tries=0
            while kill -0 "$_pid" 2>/dev/null && [ $_tries -lt 300 ]; do sleep 0.1; _tries=$((_tries + 1)); done
            kill -KILL "$_pid" 2>/dev/null || :
            grep -F " $_under/" /proc/self/mountinfo | awk '{ print $5 }' | sort -r | while read -r _m; do umount -l "$_m" 2>/dev/null || :; done ;;
        user)
            pkill -KILL -u "$_what" 2>/dev/null || :
            ! id "$_what" >/dev/null 2>&1 || userdel -r "$_what" 2>/dev/null || : ;;
        file) rm -f "$_what" ;;
        mount) umount -l "$_what" 2>/dev/null || : ;;
        image) ! command -v podman >/dev/null || podman rmi -f "$_what" >/dev/null 2>&1 || : ;;
        esac
    done
    rm -f "$1"
}

# small_disk DIR SIZE [OPTION...]: a tmpfs of SIZE (700m) mounted on DIR, with mount's OPTIONs
# (noexec); taken down when the place ends.
small_disk() {
    _dir=$1 _size=$2
    shift 2
    mkdir -p "$_dir" && mount -t tmpfs -o "size=$_size$(printf ',%s' "$@")" tmpfs "$_dir" || return 1
    made dir "$_dir"
    made mount "$_dir"
    chmod 1777 "$_dir"
}

# clone DIR [OWNER]: a fresh clone of this checkout in DIR (harness/checkout.sh), belonging to
# OWNER; removed when the place ends.
clone() {
    made dir "$1"
    clone_checkout "$top" "$1"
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

# within SECONDS WHAT COMMAND...: waits, polling every 0.1 s, at most SECONDS for COMMAND to
# succeed; fails, saying "no WHAT within SECONDS s", when it does not.
within() {
    _limit=$(($1 * 10)) _what=$2 _waited=0
    shift 2
    until "$@"; do
        _waited=$((_waited + 1))
        [ $_waited -lt $_limit ] || { echo "newcomer-test: no $_what within $((_limit / 10)) s"; return 1; }
        sleep 0.1
    done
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
    made pid $!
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
