# shellcheck shell=sh disable=SC2154,SC2034 # top, work, logs and the rest: tests/newcomer-lib.sh's; current_place: tests/newcomer-place.sh's
# Sourced by tests/newcomer-lib.sh: the places where no sandbox can be had: the tests stop with
# its line, the demo patches.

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
