# Sourced by the tools' scripts. Wine run by root writes through read-only files and owns the
# prefix as root, so when started as root the scripts run themselves again as "veskarn".
# Usage: run_unprivileged SCRIPT [ARGS...]; returns the script's exit code.
run_unprivileged() {
    mkdir -p "$top/build"
    chown -R veskarn: "$top/build"
    runuser -u veskarn -- env HOME=/var/lib/veskarn ${VESKARN_FULL_DISK:+VESKARN_FULL_DISK="$VESKARN_FULL_DISK"} "$@"
}
