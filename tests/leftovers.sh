# shellcheck shell=sh
# Sourced by .ci/run: what a run's tools leave in /tmp when something ends them before they
# clean up, or never clean up at all.

# left_behind DIR STAMP: the names at the top of DIR, changed since the file STAMP was, that
# Wine's servers (wine-*, .wine-*), mmdebstrap (mmdebstrap.*) or rootless Podman
# (podman-run-*, containers-user-*) make there, and that nothing still uses: an owner other
# than root with no process left, or, for root's, no mmdebstrap or podman running. One a line,
# printable characters only.
left_behind() {
    find "$1" -mindepth 1 -maxdepth 1 -newer "$2" \( -name 'wine-*' -o -name '.wine-*' -o -name 'mmdebstrap.*' \
        -o -name 'podman-run-*' -o -name 'containers-user-*' \) -printf '%U %f\n' 2>/dev/null |
        while read -r _uid _name; do
            case $_uid in '' | *[!0-9]*) continue ;; esac
            if [ "$_uid" -eq 0 ]; then ! root_tool_running || continue
            else ! uid_busy "$_uid" || continue; fi
            printf '%s\n' "$_name" | LC_ALL=C tr -c '[:print:]\n' '?'
        done
}
uid_busy() { pgrep -u "$1" >/dev/null 2>&1; }
root_tool_running() { pgrep -x mmdebstrap >/dev/null 2>&1 || pgrep -x podman >/dev/null 2>&1; }
