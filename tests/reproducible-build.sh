#!/bin/sh
# Builds VeskarnPatch.exe as the release does, under Debian's reprotest: once as a control and
# once with the variations below, and checks that the two are the same bytes. Then the same
# run on copies of the source that embed __DATE__ and __FILE__: each must be caught, or a
# variation did not take effect. Usage: reproducible-build.sh SOURCE_DIR REPORT_DIR
# Reprotest's output for each run is kept in REPORT_DIR, with diffoscope's report when the
# builds differ and the build's own log when a build fails.
#
# Left out: user_group (needs another account to sudo to, without a password; the tests run
# as any user and make none) and fileordering (needs disorderfs, a FUSE file system, and so
# /dev/fuse and a setuid fusermount3, which the tests' sandbox does not give); domain_host
# where no user namespace can be made, and aslr and kernel where the personality call is
# refused (below).
set -eu
src=$(CDPATH='' cd "$1" && pwd)
reports=$2
mkdir -p "$reports"
. "$src/harness/scratch.sh"
. "$src/tests/verdict.sh"
# The stand-ins below run from here, beside the reports: TMPDIR may be mounted noexec.
work="" && scratch_dir work "$reports"

# A date that the compiler would take instead of the clock would hide the time variation.
unset SOURCE_DATE_EPOCH
# reprotest asks for a user name, which the sandbox's uid may lack in a minimal root.
export LOGNAME="${LOGNAME:-${USER:-$(id -un 2>/dev/null || echo builder)}}"
variations="+all,-user_group,-fileordering,time.faketimes=+400days+5hours,locales.locale=ru_RU.UTF-8"
# The host and domain names vary in a user namespace (unshare -r), which a sandbox made without
# one (root in a chroot) cannot give to its uid; every other variation still runs.
if ! unshare -r --uts true 2>/dev/null; then
    variations="$variations,-domain_host"
    echo "reproducible: no user namespace here, so the host and domain names do not vary"
fi
# The address-space layout and the kernel's version vary through setarch, which a container's
# seccomp profile may refuse (personality): each is turned off there, saying so. Reprotest's
# control turns randomization off (setarch -R) even when the layout does not vary, so there
# both builds run through a setarch that leaves -R out, randomized alike.
if ! setarch "$(uname -m)" -R true 2>/dev/null; then
    variations="$variations,-aslr"
    mkdir -p "$work/setarch"
    {
        echo '#!/bin/sh'
        echo '# setarch without -R, which this place refuses.'
        echo 'for a; do shift; case $a in -R | --addr-no-randomize) ;; *) set -- "$@" "$a" ;; esac; done'
        printf 'exec %s "$@"\n' "$(command -v setarch)"
    } >"$work/setarch/setarch"
    chmod +x "$work/setarch/setarch"
    PATH="$work/setarch:$PATH"
    export PATH
    echo "reproducible: this place refuses the personality call (setarch -R), so the address-space layout does not vary"
fi
if ! setarch "$(uname -m)" --uname-2.6 true 2>/dev/null; then
    variations="$variations,-kernel"
    echo "reproducible: this place refuses the personality call (setarch --uname-2.6), so the kernel's version does not vary"
fi
# reprotest pins both builds to CPUs that it picks from 0 to nproc - 1, which a place that
# allows other ones (a container's --cpuset-cpus, a user's taskset or cgroup) refuses or, worse,
# lets it take: there a taskset on PATH reads its numbers as places in the list of the CPUs
# allowed, and the number of CPUs still varies.
allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr , '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) printf "%d ", c }')
if [ "$allowed" != "$(seq 0 $(($(nproc) - 1)) | awk '{ printf "%d ", $1 }')" ]; then
    mkdir -p "$work/taskset"
    {
        echo '#!/bin/sh'
        echo "# taskset -c with reprotest's CPU numbers read as places in this list of the CPUs allowed."
        printf 'allowed="%s"\n' "$allowed"
        echo 'next=""'
        echo 'for a; do'
        echo '    shift'
        echo '    [ -z "$next" ] || a=$(for i in $(printf "%s" "$a" | tr , " "); do set -- $allowed; shift "$i"; echo "$1"; done | paste -sd, -)'
        echo '    next=""; [ "$a" != -c ] || next=1'
        echo '    set -- "$@" "$a"'
        echo 'done'
        printf 'exec %s "$@"\n' "$(command -v taskset)"
    } >"$work/taskset/taskset"
    chmod +x "$work/taskset/taskset"
    PATH="$work/taskset:$PATH"
    export PATH
    echo "reproducible: this run is allowed other CPUs than the 0 to $(($(nproc) - 1)) that reprotest picks from, so its CPUs are taken as places among the allowed ones (${allowed% })"
fi
# build_command NAME: the build that reprotest runs in its copies, which it deletes: a build that
# fails appends its log to REPORT_DIR/NAME.build.log first.
build_command() {
    printf '%s' "{ cmake --preset mingw -DBUILD_TESTING=OFF && cmake --build build --target VeskarnPatch -j \"\$(nproc)\"; } >cmake.log 2>&1 ||
        { cat cmake.log >>'$reports/$1.build.log'; exit 1; }"
}

# copy_source DIR: the project's files, without build/ and .git, in DIR.
copy_source() {
    mkdir -p "$1"
    tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
}

# run_reprotest NAME TREE VARIATIONS: reprotest on TREE. Leaves its output in REPORT_DIR/NAME.log
# and, when the two builds differ, diffoscope's report in REPORT_DIR/NAME.diffoscope.txt.
# Exit code: reprotest's (0 the same bytes, 1 different, 125 a build failed).
run_reprotest() {
    rm -f "$reports/$1.log" "$reports/$1.diffoscope.txt" "$reports/$1.build.log"
    _rc=0
    reprotest --verbosity 1 --min-cpus 1 --variations "$3" --store-dir "$work/$1.store" \
        -s "$2" "$(build_command "$1")" build/VeskarnPatch.exe >"$reports/$1.log" 2>&1 || _rc=$?
    [ ! -s "$work/$1.store/experiment-1.diffoscope.out" ] ||
        cp "$work/$1.store/experiment-1.diffoscope.out" "$reports/$1.diffoscope.txt"
    return $_rc
}

# explain NAME: what a run that went wrong left, in brief, and where the rest is.
explain() {
    if [ -s "$reports/$1.diffoscope.txt" ]; then
        head -n 40 "$reports/$1.diffoscope.txt"
        echo "  (diffoscope's whole report: $reports/$1.diffoscope.txt)"
    elif [ -s "$reports/$1.build.log" ]; then
        tail -n 30 "$reports/$1.build.log"
        echo "  (the failed build's whole log: $reports/$1.build.log)"
    else
        grep -v '^INFO' "$reports/$1.log" | tail -n 30
    fi
    echo "  (reprotest's output: $reports/$1.log)"
}

test_case "the varied build"
copy_source "$work/clean"
rc=0
run_reprotest clean "$work/clean" "$variations" || rc=$?
if [ $rc -eq 0 ]; then
    echo "reproducible: the control build and the varied one are the same bytes: $(head -c 16 "$work/clean.store/SHA256SUMS")..."
    sed -n '/^INFO:reprotest:build "experiment-1"/,/^INFO:reprotest:build successful/s/^INFO:reprotest.build:\(.* variation: \)/  \1/p' "$reports/clean.log"
else
    explain clean
    fail "reprotest exited $rc; 1 means that the varied build differs (diffoscope's report above), 125 that a build failed"
fi

# Positive controls, each a leak that the run must catch. Row: the macro, the variations added,
# what they leave to catch it. Without the timezone, which alone moves __DATE__ by a day, only
# faketime can catch __DATE__.
while read -r macro vary catcher; do
    test_case "$macro control"
    tree="$work/leak$macro"
    copy_source "$tree"
    printf '\nnamespace { const char* volatile leak; struct Leak { Leak() { leak = %s; } } leaking; }\n' \
        "$macro" >>"$tree/app/WinMain.cpp"
    rc=0
    run_reprotest "leak$macro" "$tree" "$variations,$vary" || rc=$?
    if [ $rc -eq 1 ] && [ -s "$reports/leak$macro.diffoscope.txt" ]; then
        echo "reproducible: a source that embeds $macro is caught by $catcher"
    else
        explain "leak$macro"
        fail "reprotest exited $rc, not 1 with a diffoscope report; $catcher did not take effect, or a build failed"
    fi
done <<EOF
__DATE__ -timezone the time variation (faketime)
__FILE__ +build_path the build path variation
EOF

verdict
