#!/bin/sh
# The Debian layer's table (roots/releases.sh): the checkout's rows in a shape its readers
# take, and the readers as callers use them on a table of the test's own, with the rows the
# table check refuses; the cached roots' record of the row they were made under (roots/root.sh),
# in a cache folder of the test's own; then harness/checkout.sh's clone, which carries what a work tree has that its
# commit has not. Needs no root and no archive.
# Usage: roots-test.sh SOURCE_DIR
set -u
top=$(CDPATH='' cd "$1" && pwd)
. "$top/harness/scratch.sh"
. "$top/harness/checkout.sh"
. "$top/tests/verdict.sh"
. "$top/roots/releases.sh"
. "$top/roots/root.sh"
scratch="" && scratch_dir scratch

# The checkout's own table: every row in a shape that its readers take.
test_case "the table's rows"
out=$(debian_table_problems) && fail "$out"

# The readers, on a table of the test's own, so that adding a release changes roots/releases.sh
# alone. Each row: the call % what it must print; "fails" for a call that must fail and print
# nothing.
debian_releases="50  alpha    stable   alpha    check -     ok   test
51  beta     stable   beta     check -     ok   places,cross
52  gamma    testing  gamma    skip  sid   warn test,cross,cross-back
sid sid      unstable gamma    skip  -     warn test"
while IFS='%' read -r call want; do
    test_case "$call"
    got=$(eval "$call" 2>&1) && rc=0 || rc=$?
    if [ "$want" = fails ]; then
        [ "$rc" -ne 0 ] && [ -z "$got" ] || fail "exit code $rc, printed \"$got\"; want a failure and nothing"
    else
        [ "$rc" -eq 0 ] && [ "$got" = "$want" ] || fail "exit code $rc, printed \"$got\"; want \"$want\""
    fi
done <<'ROWS'
debian_suite 51%beta
debian_suite alpha%alpha
debian_suite stable%beta
debian_suite testing%gamma
debian_suite unstable%sid
debian_suite 11%fails
debian_suite ""%fails
debian_number sid%sid
debian_number gamma%52
debian_number testing%52
debian_column sid named%gamma
debian_column gamma borrow%sid
debian_column 52 borrow%sid
debian_column testing dates%skip
debian_column beta no-such-column%
debian_column 11 named%
debian_rows ci places%51
debian_rows releases ok | paste -sd' ' -%50 51
debian_has gamma ci cross-back && echo yes%yes
debian_has 52 ci cross-back && echo yes%yes
debian_has sid ci cross-back || echo no%no
debian_row stable%51 beta stable beta check - ok places,cross
debian_source http://mirror gamma%deb [check-valid-until=no] http://mirror gamma main
debian_source http://mirror beta%deb http://mirror beta main
debian_known%50|51|52|sid
ROWS

# What the table check refuses: a row each, on the test's table.
fixture=$debian_releases
while IFS='%' read -r name row want; do
    test_case "the table check: $name"
    debian_releases="$fixture
$row"
    out=$(debian_table_problems) || fail "it passed: $row"
    printf '%s\n' "$out" | grep -qF -- "$want" || fail "no \"$want\" in: $out"
done <<'ROWS'
a column missing%53  delta    stable   delta    check -     ok%7 columns, not 8
a kind it does not know%53  delta    oldstable delta   check -     ok   test%kind oldstable is none of
a ci step it does not know%53  delta    stable   delta    check -     ok   test,lint%ci lint is no step of .ci/run
a borrow of no row%53  delta    stable   delta    check omega ok   test%borrow omega is no codename of the table
a number twice%51  delta    stable   delta    check -     ok   test%the number 51 twice
ROWS
debian_releases=$fixture

# A root's record, in a cache of the test's own.
debian_cache="$scratch/cache"
mkdir -p "$(debian_root gamma)"
while IFS='|' read -r name record want; do
    test_case "a cached root $name"
    rm -f "$(debian_root gamma)/.veskarn-complete"
    [ "$record" = none ] || printf '%s\n' "$(eval "echo \"$record\"")" >"$(debian_root gamma)/.veskarn-complete"
    if debian_root_cached gamma; then got=kept; else got=made; fi
    [ "$got" = "$want" ] || fail "it would be $got, not $want"
done <<'ROWS'
made under today's row|row: $(debian_row gamma)|kept
made under another row|row: 52 gamma stable gamma check - ok test|made
made before roots recorded a row|$(printf '')|made
not made whole|none|made
ROWS

# A root tidied: its clone's Wine prefixes go, its results stay, and a file of /usr becomes one
# with another whole root's only where the two are the same file of the same package.
for r in alpha beta delta; do
    mkdir -p "$(debian_root $r)/usr/lib" "$(debian_root $r)/etc"
    head -c 8192 /dev/zero | tr '\0' "$r" >"$(debian_root $r)/usr/lib/own.so"
    for f in usr/lib/same.so usr/lib/late.so usr/lib/open.so usr/lib/small.so etc/same.conf "usr/lib/name $r"; do
        head -c 8192 /dev/zero >"$(debian_root $r)/$f"
        chmod 0644 "$(debian_root $r)/$f"
        touch -d 2026-01-01 "$(debian_root $r)/$f"
    done
    echo x >"$(debian_root $r)/usr/lib/small.so"
    touch -d 2026-01-01 "$(debian_root $r)/usr/lib/small.so"
done
touch -d 2026-02-01 "$(debian_root beta)/usr/lib/late.so"
chmod 0600 "$(debian_root beta)/usr/lib/open.so"
echo "row: $(debian_row alpha)" >"$(debian_root alpha)/.veskarn-complete"
echo "row: $(debian_row beta)" >"$(debian_root beta)/.veskarn-complete"
mkdir -p "$(debian_root beta)/srv/checkout/build/wine-win64/drive_c" "$(debian_root beta)/srv/checkout/build/Testing" \
    "$(debian_root beta)/srv/checkout/build/demo/wineprefix/drive_c"
test_case "a root tidied"
out=$(debian_roots_tidy beta 2>&1)
case $out in "roots: tidied $(debian_root beta); the cached roots now share "*) ;; *) fail "it said \"$out\"" ;; esac
[ ! -e "$(debian_root beta)/srv/checkout/build/wine-win64" ] || fail "its clone's Wine prefix is still there"
[ ! -e "$(debian_root beta)/srv/checkout/build/demo/wineprefix" ] || fail "its clone's demo prefix is still there"
[ -d "$(debian_root beta)/srv/checkout/build/Testing" ] || fail "its clone's results went too"
while IFS='|' read -r a b want; do
    test_case "a root tidied: $a beside $b"
    if [ "$(stat -c %i "$(debian_root alpha)/$a")" = "$(stat -c %i "$(debian_root "${b%%/*}")/${b#*/}")" ]; then got=one; else got=two; fi
    [ "$got" = "$want" ] || fail "they are $got files, not $want"
done <<'ROWS'
usr/lib/same.so|beta/usr/lib/same.so|one
usr/lib/late.so|beta/usr/lib/late.so|two
usr/lib/open.so|beta/usr/lib/open.so|two
usr/lib/own.so|beta/usr/lib/own.so|two
usr/lib/small.so|beta/usr/lib/small.so|two
usr/lib/name alpha|beta/usr/lib/name beta|two
etc/same.conf|beta/etc/same.conf|two
usr/lib/same.so|delta/usr/lib/same.so|two
ROWS

test_case "a clone of a work tree"
src="$scratch/src"
git init -q "$src" && cd "$src" &&
    printf 'kept\n' >kept && printf 'old\n' >changed && printf 'gone\n' >deleted && printf 'ignored\n' >.gitignore &&
    git add . && git -c user.name=t -c user.email=t@invalid commit -qm one &&
    printf 'new\n' >changed && rm deleted && mkdir -p new && printf 'added\n' >new/file && printf 'x\n' >ignored ||
    give_up "cannot make the work tree"
cd "$top" || give_up "cannot go back to $top"
clone_checkout "$src" "$scratch/clone" || fail "the clone failed"
[ "$(cat "$scratch/clone/kept" 2>&1)" = kept ] || fail "the committed file"
[ "$(cat "$scratch/clone/changed" 2>&1)" = new ] || fail "a tracked file's change is not carried"
[ ! -e "$scratch/clone/deleted" ] || fail "a deleted file is back"
[ "$(cat "$scratch/clone/new/file" 2>&1)" = added ] || fail "a file not yet added is not carried"
[ ! -e "$scratch/clone/ignored" ] || fail "a file that .gitignore names is carried"
verdict
