# shellcheck shell=sh
# Sourced by the shell tests, for one form of verdict. test_case NAME starts a case and ends
# the one before; fail [PART] WHAT says, in one line "FAIL NAME[, PART]: WHAT", that the current
# case failed; give_up WHAT fails it and ends the test at once; verdict ends the test with
# "N passed, N failed" (cases) and returns 0 only when some case ran and none failed. Call fail
# from this shell, not from a pipeline's or a $(...)'s subshell, whose counts are lost.
verdict_passed=0 verdict_failed=0 verdict_case="" verdict_case_failed=0
_verdict_close() {
    [ -n "$verdict_case" ] || return 0
    if [ "$verdict_case_failed" = 1 ]; then
        verdict_failed=$((verdict_failed + 1))
    else
        verdict_passed=$((verdict_passed + 1))
    fi
    verdict_case=""
}
test_case() { _verdict_close; verdict_case=$1 verdict_case_failed=0; }
fail() {
    [ -n "$verdict_case" ] || test_case "set-up"
    if [ $# -ge 2 ]; then echo "FAIL $verdict_case, $1: $2"; else echo "FAIL $verdict_case: $1"; fi
    verdict_case_failed=1
}
verdict() {
    _verdict_close
    [ $((verdict_passed + verdict_failed)) -gt 0 ] || { echo "FAIL verdict: no case ran"; verdict_failed=1; }
    echo "$verdict_passed passed, $verdict_failed failed"
    [ "$verdict_failed" -eq 0 ]
}
give_up() { fail "$@"; verdict; exit 1; }
