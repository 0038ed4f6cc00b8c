# Sourced first by the scripts a maintainer runs (tools/*.sh, bench/run.sh): goes to the
# project's top folder and installs whatever is missing. Wine run by root writes through
# read-only files and owns its prefix as root, so a script started as root calls
# run_unprivileged "$@" to run itself again, with the same arguments, as the account "veskarn",
# in $tester_top: the project itself, or, where that account cannot read it, a copy of this
# checkout of its own in /var/lib/veskarn/checkouts/, whose build/ then holds the results.
script_rel="$(basename "$(dirname "$0")")/$(basename "$0")"
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/setup.sh

tester_top=$top
if [ "$(id -u)" -eq 0 ] && ! runuser -u veskarn -- test -r "$top/$script_rel"; then
    # One copy per checkout: two checkouts never share a copy or its build.
    tester_top="/var/lib/veskarn/checkouts/$(basename "$top")-$(printf '%s' "$top" | sha256sum | cut -c1-12)"
    echo "prelude: veskarn cannot read $top; working on a copy in $tester_top (its build/ holds the results)"
    mkdir -p "$tester_top"
    find "$tester_top" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
    (tar -C "$top" --exclude=./build --exclude=./.git -cf - .) | (tar -C "$tester_top" -xf -)
    chown -R veskarn: "$tester_top"
fi

# Runs this script again as veskarn with the given arguments; returns its exit code.
run_unprivileged() {
    mkdir -p "$tester_top/build"
    chown -R veskarn: "$tester_top/build"
    runuser -u veskarn -- env HOME=/var/lib/veskarn ${VESKARN_FULL_DISK:+VESKARN_FULL_DISK="$VESKARN_FULL_DISK"} \
        "$tester_top/$script_rel" "$@"
}
