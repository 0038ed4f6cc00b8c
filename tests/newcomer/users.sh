# shellcheck shell=sh disable=SC2154,SC2034 # top, work, logs and the rest: tests/newcomer-lib.sh's; current_place: tests/newcomer-place.sh's
# Sourced by tests/newcomer-lib.sh: where a place runs and as whom: its clone, its user, its
# small disk, and what must hold of its folder after (owners, mounts, skips).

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

# as USER COMMAND...: COMMAND as USER, with the environment of a fresh login, in its home, and
# the run's shared work that the place takes (tests/newcomer-place.sh).
as() {
    _user=$1
    shift
    _home=$(getent passwd "$_user" | cut -d: -f6)
    (cd "$_home" && exec setpriv --reuid "$_user" --regid "$_user" --init-groups \
        env -i HOME="$_home" USER="$_user" LOGNAME="$_user" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        ${VESKARN_CCACHE_DIR:+"VESKARN_CCACHE_DIR=$VESKARN_CCACHE_DIR"} \
        ${VESKARN_PREFIX_CACHE:+"VESKARN_PREFIX_CACHE=$VESKARN_PREFIX_CACHE"} "$@")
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
