#!/bin/sh
# tests/verdict.sh, which every shell test ends with: each row a script that sources it, run in
# sh, with the exit code and the last line that the script must give. This test keeps its own
# count, so a verdict that passes what it should not cannot pass itself.
# Usage: verdict-test.sh SOURCE_DIR
set -u
verdict_sh="$(CDPATH='' cd "$1" && pwd)/tests/verdict.sh"
failed=0 ran=0
while IFS='|' read -r name want_rc want_last body; do
    [ -n "$name" ] || continue
    ran=$((ran + 1))
    out=$(sh -c ". \"\$1\"; $body" verdict-row "$verdict_sh" 2>&1)
    rc=$?
    last=$(printf '%s\n' "$out" | tail -n 1)
    if [ "$rc" != "$want_rc" ] || [ "$last" != "$want_last" ]; then
        echo "FAIL $name: exit code $rc, last line \"$last\"; want $want_rc and \"$want_last\"; all: $(printf '%s' "$out" | tr '\n' '/')"
        failed=$((failed + 1))
    fi
done <<'ROWS'
every case passed|0|2 passed, 0 failed|test_case one; test_case two; verdict
a case failed|1|1 passed, 1 failed|test_case one; fail "it broke"; test_case two; verdict
the last case failed|1|1 passed, 1 failed|test_case one; test_case two; fail part "it broke"; verdict
a case failed twice counts once|1|0 passed, 1 failed|test_case one; fail a; fail b; verdict
no case ran|1|0 passed, 1 failed|verdict
a failure before any case|1|0 passed, 1 failed|fail "no fixture"; verdict
give_up ends the test|1|0 passed, 1 failed|test_case one; give_up "cannot go on"; echo "went on"; exit 0
a failed line names its case and part|1|FAIL one, the part: it broke|test_case one; fail "the part" "it broke"; verdict >/dev/null
ROWS
[ "$ran" -gt 0 ] || { echo "FAIL verdict-test: no row read"; failed=$((failed + 1)); }
echo "$((ran - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
