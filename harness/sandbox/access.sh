# shellcheck shell=sh disable=SC2154 # top, sandbox_uid and sandbox_owner come from harness/sandbox.sh
# Sourced by harness/sandbox.sh: who can reach what, for the probe and the runners: root
# without its capabilities, the sandbox's uid, and build/'s owner while a run holds it.

# powerless_root_enters DIR: whether root, without a capability (as in a user namespace of its
# own), reaches DIR through its parents.
powerless_root_enters() { setpriv --inh-caps=-all --bounding-set=-all sh -c 'cd "$1"' sh "$1" 2>/dev/null; }

# as_sandbox_uid COMMAND...: COMMAND as the real sandbox_uid, with no other group; needs root.
as_sandbox_uid() { setpriv --reuid "$sandbox_uid" --regid "$sandbox_uid" --clear-groups "$@"; }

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

