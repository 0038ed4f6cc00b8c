# shellcheck shell=sh
# Sourced by the tests of tools/verify-release.sh: sets $top, the project, and
# $verify_release, the script that check runs (a test may point it elsewhere afterwards), and
# reads roots/ and release/buildinfo.sh, and tests/verdict.sh; each check is a case of its own.
top=$(CDPATH='' cd "$(dirname "$0")/.." && pwd)
verify_release="$top/tools/verify-release.sh"
. "$top/roots/releases.sh"
. "$top/roots/root.sh"
. "$top/release/buildinfo.sh"
. "$top/tests/verdict.sh"

# The verdict that each exit code gives; bad input (2) gives none.
verdict_of() {
    case $1 in
    0) echo 'verdict:          built from this source' ;;
    1) echo 'verdict:          NOT built from this source' ;;
    3) echo 'verdict:          built from this source, but ' ;;
    4) echo 'verdict:          cannot check here' ;;
    esac
}

# check NAME EXPECTED_RC TEXT... -- ARGS: runs the script with ARGS; its exit code must be
# EXPECTED_RC, what it says must hold exactly one verdict line, the one that code gives (none
# for 2), as its last line, and every TEXT must be in it; it is left in $out, and the seconds it
# took in $took. With $check_timeout set, the script is given that many seconds (exit 124 after).
check() {
    _name=$1 _want=$2
    shift 2
    test_case "$_name"
    _texts=""
    while [ "$1" != "--" ]; do _texts="$_texts$1
"; shift; done
    shift
    _started=$(date +%s)
    if [ -n "${check_timeout:-}" ]; then
        out=$(timeout "$check_timeout" "$verify_release" "$@" 2>&1)
    else
        out=$("$verify_release" "$@" 2>&1)
    fi
    _rc=$?
    # shellcheck disable=SC2034 # read by the tests that source this
    took=$(($(date +%s) - _started))
    [ "$_rc" -eq "$_want" ] || fail "exit code $_rc, expected $_want: $out"
    _verdicts=$(printf '%s\n' "$out" | grep '^verdict:')
    _verdict=$(verdict_of "$_want")
    if [ -z "$_verdict" ]; then
        [ -z "$_verdicts" ] || fail "a verdict for bad input: $_verdicts"
    elif [ "$(printf '%s\n' "$_verdicts" | grep -c .)" -ne 1 ] || ! printf '%s\n' "$_verdicts" | grep -qF -- "$_verdict"; then
        fail "not the one verdict line \"$_verdict...\": ${_verdicts:-none}"
    elif ! printf '%s\n' "$out" | tail -n 1 | grep -q '^verdict:'; then
        fail "the verdict is not the last line: $out"
    fi
    _missing=$(printf '%s' "$_texts" | while IFS= read -r _text; do
        printf '%s' "$out" | grep -qF -- "$_text" || printf ' "%s"' "$_text"
    done)
    [ -z "$_missing" ] || fail "no$_missing in: $out"
}

# check_report OFFSET BYTE: in the check just made, the diffoscope report that $out names shows the published
# image's byte at OFFSET as BYTE (two hex digits), against a line of the rebuilt one's.
check_report() {
    _report=$(printf '%s\n' "$out" | sed -n 's/^report: *\(.*\) (diffoscope.*/\1/p')
    [ -s "$_report" ] || { fail "no diffoscope report named in: $out"; return; }
    _row=$(printf '%08x' $(($1 / 16 * 16)))
    # shellcheck disable=SC2017 # integer steps on purpose: 5 columns a pair of bytes
    _col=$((12 + $1 % 16 / 2 * 5 + $1 % 2 * 2))
    _got=$(grep -m 1 "^-$_row:" "$_report" | cut -c "$_col-$((_col + 1))")
    [ "$_got" = "$2" ] && grep -q "^+$_row:" "$_report" ||
        fail "the report $_report does not show byte $2 at offset $1 (row $_row: \"$_got\")"
}

# no_control_bytes: what the check just made printed holds no control byte but its newlines.
no_control_bytes() {
    if printf '%s' "$out" | LC_ALL=C tr -d '\n' | LC_ALL=C grep -q '[[:cntrl:]]'; then
        fail "a control byte reached the terminal: $(printf '%s\n' "$out" | LC_ALL=C grep -m 1 '[[:cntrl:]]' | LC_ALL=C cat -v)"
    fi
}
