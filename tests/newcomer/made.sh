# shellcheck shell=sh disable=SC2154,SC2034 # top, work, logs and the rest: tests/newcomer-lib.sh's; current_place: tests/newcomer-place.sh's
# Sourced by tests/newcomer-lib.sh: what a place makes outside its checkout, recorded as it is
# made and taken away when it ends.

# made KIND WHAT: records that the current place made WHAT, which undo_made takes away again:
# dir PATH and file PATH (removed), pid PID (killed), daemon PID DIR (ended, then the mounts
# below its folder DIR taken down), user NAME (its processes killed, the account, its home and
# what it owns at the top of /tmp removed), image NAME (Podman's, removed), container NAME
# (Podman's, unmounted and removed), mount PATH (taken down).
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
            # With no /run/user of its own, Podman and Wine kept their runtime folders in /tmp.
            ! id "$_what" >/dev/null 2>&1 || find /tmp -mindepth 1 -maxdepth 1 -user "$_what" -exec rm -rf -- {} + 2>/dev/null || :
            ! id "$_what" >/dev/null 2>&1 || userdel -r "$_what" 2>/dev/null || : ;;
        file) rm -f "$_what" ;;
        mount) umount -l "$_what" 2>/dev/null || : ;;
        image) ! command -v podman >/dev/null || podman rmi -f "$_what" >/dev/null 2>&1 || : ;;
        container)
            ! command -v podman >/dev/null || { podman umount "$_what" >/dev/null 2>&1; podman rm -f "$_what" >/dev/null 2>&1; } || : ;;
        esac
    done
    rm -f "$1"
}
