#!/bin/sh
# The Debian layer's table (roots/releases.sh) read as its callers read it, and the cached
# roots' record of the row they were made under (roots/root.sh), in a cache folder of the
# test's own; then harness/checkout.sh's clone, which carries what a work tree has that its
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

# Each row: the call % what it must print; "fails" for a call that must fail and print nothing.
while IFS='%' read -r call want; do
    test_case "$call"
    got=$(eval "$call" 2>&1) && rc=0 || rc=$?
    if [ "$want" = fails ]; then
        [ "$rc" -ne 0 ] && [ -z "$got" ] || fail "exit code $rc, printed \"$got\"; want a failure and nothing"
    else
        [ "$rc" -eq 0 ] && [ "$got" = "$want" ] || fail "exit code $rc, printed \"$got\"; want \"$want\""
    fi
done <<'ROWS'
debian_suite 13%trixie
debian_suite bookworm%bookworm
debian_suite stable%trixie
debian_suite testing%forky
debian_suite unstable%sid
debian_suite 11%fails
debian_suite ""%fails
debian_number sid%sid
debian_column sid named%forky
debian_column forky borrow%sid
debian_column trixie no-such-column%
debian_rows ci places%13
debian_rows releases ok | paste -sd' ' -%12 13
debian_has forky ci cross-back && echo yes%yes
debian_has sid ci cross-back || echo no%no
debian_source http://mirror forky%deb [check-valid-until=no] http://mirror forky main
debian_source http://mirror trixie%deb http://mirror trixie main
debian_known%12|13|14|sid
ROWS

# A root's record, in a cache of the test's own.
debian_cache="$scratch/cache"
mkdir -p "$(debian_root forky)"
while IFS='|' read -r name record want; do
    test_case "a cached root $name"
    rm -f "$(debian_root forky)/.veskarn-complete"
    [ "$record" = none ] || printf '%s\n' "$(eval "echo \"$record\"")" >"$(debian_root forky)/.veskarn-complete"
    if debian_root_cached forky; then got=kept; else got=made; fi
    [ "$got" = "$want" ] || fail "it would be $got, not $want"
done <<'ROWS'
made under today's row|row: $(debian_row forky)|kept
made under another row|row: 14 forky stable forky check - ok test|made
made before roots recorded a row|$(printf '')|made
not made whole|none|made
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
