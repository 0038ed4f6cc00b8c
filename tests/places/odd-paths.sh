# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# A checkout whose path the build cannot take, and one so long that the demo's AppPath would
# not fit the patcher's 200 bytes: each stops before it builds, in one line naming the cause;
# moved to a plain, shorter path, the same checkout's next run passes.
quoted="$work/odd-paths/it's"
clone "$quoted/vk"
rc=0
(cd "$quoted/vk" && tools/test.sh) >"$logs/odd-paths.quote.log" 2>&1 </dev/null || rc=$?
cat "$logs/odd-paths.quote.log"
[ $rc -eq 1 ] && grep -q "^test.sh: the checkout's path holds ', which the build's tools cannot take" "$logs/odd-paths.quote.log" ||
    { echo "newcomer-test: exit code $rc, and no line names the quote"; return 1; }
[ ! -e "$quoted/vk/build" ] || { echo "newcomer-test: it made build/ before it stopped"; return 1; }
# Z:, the folder, \build\demo\Veskarn\: over 199 bytes.
long="$work/odd-paths/$(printf 'x%.0s' $(seq 1 180))"
clone "$long/vk"
rc=0
(cd "$long/vk" && tools/demo.sh) >"$logs/odd-paths.long.log" 2>&1 </dev/null || rc=$?
cat "$logs/odd-paths.long.log"
[ $rc -eq 1 ] && grep -q "^demo: the demo's AppPath, Z:.*Veskarn\\\\, is [0-9]* bytes in Windows-1251, and the patcher reads at most 199" \
    "$logs/odd-paths.long.log" || { echo "newcomer-test: exit code $rc, and no line gives the AppPath's length"; return 1; }
[ ! -e "$long/vk/build/CMakeCache.txt" ] || { echo "newcomer-test: it built before it stopped"; return 1; }
made dir "$work/odd-paths/short"
mv "$long/vk" "$work/odd-paths/short"
(cd "$work/odd-paths/short" && tools/demo.sh) >"$logs/odd-paths.short.log" 2>&1 </dev/null ||
    { cat "$logs/odd-paths.short.log"; echo "newcomer-test: the demo failed once moved to a shorter path"; return 1; }
grep -q 'Все отлично!' "$logs/odd-paths.short.log" || { echo "newcomer-test: the demo did not patch"; return 1; }
