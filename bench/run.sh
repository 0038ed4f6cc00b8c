#!/bin/sh
# The patcher's costs, in one run, in a 32-bit Wine prefix and in a 64-bit one (the patcher
# under WoW64, as on players' machines), each with its own server and display: the time from
# launch to message box against two baselines that show the same box (the bare box, and the
# least a conforming patcher does: the game's key opened and read), the file I/O per target as
# Wine's own relay trace counts it, and the size of the executable. Does the set-up on a fresh
# Debian 12 machine; run as root or with sudo rights. Usage: bench/run.sh [ROUNDS] (default 60)
set -eu
. "$(dirname "$0")/../tools/prelude.sh"

if [ "$(id -u)" -eq 0 ]; then
    run_unprivileged "$@"
    exit $?
fi
rounds=${1:-60}

cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" \
    --target VeskarnPatch boxprobe bench_minimal_box bench_conforming_box launch_timer >/dev/null

. tools/wine-session.sh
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
    make_unpatched_installation "$game"
    set_app_path "$game"
    echo
    echo "== $1 prefix"
    echo "-- launch to message box"
    wine "$top/build/bench/launch_timer.exe" "$(winpath "$game")\\" "$rounds" "$(winpath "$exe")" \
        "$(winpath "$top/build/bench/bench_conforming_box.exe")" "$(winpath "$top/build/bench/bench_minimal_box.exe")" \
        >"$work/launch.txt"
    sed 's/^/  /' "$work/launch.txt"

    echo "-- file I/O per target, from Wine's relay trace of one run on a fresh installation"
    make_unpatched_installation "$game"
    wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /f \
        /d 'KERNEL32.CreateFileA;KERNEL32.ReadFile;KERNEL32.WriteFile;KERNEL32.CloseHandle;ADVAPI32.RegCreateKeyExA;USER32.MessageBoxA' \
        >/dev/null 2>&1
    trace="$work/relay.log"
    WINEDEBUG=+timestamp,+relay wine "$top/build/tools/boxprobe/boxprobe.exe" "$(winpath "$exe")" >/dev/null 2>"$trace"
    wine reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f >/dev/null 2>&1
    LC_ALL=C awk '
        function hex(h,    i, v) {
            v = 0
            for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
            return v
        }
        # Lines: "seconds:tid:Call DLL.Fn(args) ret=..."; Ret lines give CreateFileA handles.
        { sub(/^[0-9]+\.[0-9]+:/, "&\n"); split($0, stamp, "\n"); now = stamp[1] + 0; $0 = stamp[2] }
        /:Call advapi32\.RegCreateKeyExA\(/ && /Brask/ { workStart = now }
        /:Call user32\.MessageBoxA\(/ && workStart != "" && workEnd == "" { workEnd = now }
        /:Call KERNEL32\.CreateFileA\(/ && /Li13_01_84|Sc1Gen_09|Sound\.txt/ {
            match($0, /"[^"]*"/); path = substr($0, RSTART + 1, RLENGTH - 2)
            n = split(path, parts, /\\\\/); name = parts[n]
            split(substr($0, RSTART + RLENGTH + 1), args, ",")
            access = args[1]
            if (!(name in order)) { order[name] = ++targets; names[targets] = name }
            if (access == "80000000") opensRead[name]++; else opensWrite[name]++
            tid = substr($0, 1, 4); pending[tid] = name; next
        }
        /:Ret  KERNEL32\.CreateFileA\(/ {
            tid = substr($0, 1, 4)
            if (tid in pending) {
                match($0, /retval=[0-9a-f]+/); handle = substr($0, RSTART + 7, RLENGTH - 7)
                owner[handle] = pending[tid]; delete pending[tid]
            }
            next
        }
        /:Call KERNEL32\.(ReadFile|WriteFile|CloseHandle)\(/ {
            match($0, /\([0-9a-f]+/); handle = substr($0, RSTART + 1, RLENGTH - 1)
            if (!(handle in owner)) next
            name = owner[handle]
            split(substr($0, RSTART + RLENGTH + 1), args, ",")
            if ($0 ~ /ReadFile/) { reads[name]++; readBytes[name] += hex(args[2]) }
            else if ($0 ~ /WriteFile/) { writes[name]++; writeBytes[name] += hex(args[2]);
                                         sizes[name] = sizes[name] (sizes[name] == "" ? "" : "+") hex(args[2]) }
            else { closes[name]++; delete owner[handle] }
        }
        END {
            printf "  %-16s %10s %10s %18s %22s %7s\n", "target", "read opens", "write opens", "reads (bytes)", "writes (bytes)", "closes"
            for (i = 1; i <= targets; i++) {
                n = names[i]
                printf "  %-16s %10d %10d %10d (%6d) %10d (%9s) %7d\n", n, opensRead[n], opensWrite[n],
                       reads[n], readBytes[n], writes[n], sizes[n], closes[n]
            }
            if (workEnd != "")
                printf "  from opening the key to calling MessageBoxA: %d ms, relay tracing included (the trace counts whole ms)\n", (workEnd - workStart) * 1000 + 0.5
        }' "$trace"
    "$WINESERVER" -k 2>/dev/null || true
    stop_private_display
}

trap '"${WINESERVER:-wineserver}" -k 2>/dev/null; stop_private_display' EXIT
bench_lane win32
bench_lane win64

echo
echo "== size of VeskarnPatch.exe"
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DEXE="$exe" -DBUDGET=65536 -DSPARE=1024 \
    -P "$top/tests/check_size_budget.cmake" | sed 's/^-- /  /'
