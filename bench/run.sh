#!/bin/sh
# The patcher's costs, in one run, in a 32-bit Wine prefix and in a 64-bit one (the patcher
# under WoW64, as on players' machines), or in the 64-bit one alone on a WoW64 build of Wine,
# each with its own server and display: the time from launch to message box against its own
# build with the link check left out (the check's cost) and two baselines that show the same
# box (the bare box, and the least a conforming patcher does: the game's key opened and read),
# the check's own cost timed inside the process, the file I/O per target as Wine's own relay
# trace counts it, and the size of the executable.
# Does the set-up on a fresh Debian machine, in the sandbox (harness/sandbox.sh); run as root,
# with sudo rights, or as any user once the packages are installed.
# Usage: bench/run.sh [ROUNDS] (default 60)
set -eu
. "$(dirname "$0")/../harness/prelude.sh"

rounds=${1:-60}
case $rounds in
'' | *[!0-9]* | 0 | 0*) echo "usage: bench/run.sh [ROUNDS] (a whole number from 1, default 60)" >&2; exit 2 ;;
esac
enter_sandbox "$@"

configure_mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" \
    --target VeskarnPatch size_floor boxprobe plain_box relay_report bench_unchecked_patch bench_conforming_box \
    check_timer launch_timer >/dev/null

. harness/wine-session.sh
targets="$top/build/patch-targets.txt"
exe="$top/build/VeskarnPatch.exe"
echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(wine --version)"

# bench_lane win32|win64: every figure in a prefix of that kind.
bench_lane() {
    work="$top/build/bench/$1"
    game="$work/Veskarn"
    mkdir -p "$work"
    export WINEPREFIX="$work/wineprefix"
    use_wine_lane "$1"
    start_private_display
    start_wine
    make_unpatched_installation "$game" "$targets"
    set_app_path "$game"
    echo
    echo "== $1 prefix"
    echo "-- launch to message box"
    wine "$top/build/bench/launch_timer.exe" "$(winpath "$game")\\" "$rounds" "$(winpath "$exe")" \
        "$(winpath "$top/build/bench/bench_unchecked_patch.exe")" "$(winpath "$top/build/bench/bench_conforming_box.exe")" "$(winpath "$top/build/harness/plain_box.exe")" \
        >"$work/launch.txt"
    sed 's/^/  /' "$work/launch.txt"

    # The check alone, inside one process, where a launch's noise does not reach: as many fresh
    # processes as rounds, up to 15, each mode on a fresh installation.
    checks=$((rounds < 15 ? rounds : 15))
    echo "-- the link check inside the process, medians of $checks processes each"
    : >"$work/check.txt"
    i=0
    while [ $i -lt $checks ]; do
        for mode in checked unchecked; do
            make_unpatched_installation "$game" "$targets"
            wine "$top/build/bench/check_timer.exe" $mode "$(winpath "$game")\\" | tr -d '\r' >>"$work/check.txt"
        done
        i=$((i + 1))
    done
    # median MODE: the median of MODE's folder and targets together, in microseconds.
    median() { awk -v m="$1" '$1 == m { print $2 + $3 }' "$work/check.txt" | sort -n |
        awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
    with=$(median checked) without=$(median unchecked)
    folder=$(awk '$1 == "checked" { print $2 }' "$work/check.txt" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "  the three targets: $without µs without the check, $with µs with it (the game folder's reading: $folder µs); the check: $((with - without)) µs"

    echo "-- file I/O per target, from Wine's relay trace of one run on a fresh installation"
    make_unpatched_installation "$game" "$targets"
    wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /f \
        /d 'KERNEL32.CreateFileA;KERNEL32.ReadFile;KERNEL32.WriteFile;KERNEL32.CloseHandle;ADVAPI32.RegCreateKeyExA;USER32.MessageBoxA' \
        >/dev/null 2>&1
    trace="$work/relay.log"
    WINEDEBUG=+timestamp,+relay wine "$top/build/harness/boxprobe.exe" "$(winpath "$exe")" >/dev/null 2>"$trace"
    wine reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f >/dev/null 2>&1
    wine "$top/build/harness/relay_report.exe" "$(winpath "$trace")" "$(winpath "$game")\\" >"$work/io.txt"
    tr -d '\r' <"$work/io.txt"
    stop_wine_session
}

stop_wine_session_at_exit
wine_lanes_note | sed 's/^/== /'
for lane in $(wine_lanes); do
    bench_lane "$lane"
done

echo
echo "== size of VeskarnPatch.exe"
# The size test's own report: the budget is set once, where the test is.
LC_ALL=C ctest --test-dir "$top/build" -R '^size_budget$' -V | sed -n 's/.*-- size: /  /p'
