# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# tr_TR.UTF-8, where "i" upper-cases to a dotted capital: root, both commands. The locale must
# be in effect, not the C one that glibc falls back to when it was never generated.
day=$(LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 date -d 2027-01-03 +%A)
[ "$day" = Pazar ] || { echo "newcomer-test: tr_TR.UTF-8 is not in effect here (Sunday is \"$day\", not Pazar); tools/setup.sh newcomer generates it"; return 1; }
# The tests' Wine prefixes go before the demo, which makes its own.
(cd "$dir" && LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 sh -c "$test_line" && rm -rf build/wine-win* &&
    LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 tools/demo.sh) && no_skips "$dir" && no_mounts "$dir"
