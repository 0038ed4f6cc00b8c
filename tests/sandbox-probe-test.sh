#!/bin/sh
# The sandbox's probe (harness/sandbox/probe.sh), which chooses how every Wine process runs, on
# each row of its decision table: stand-ins for bwrap, unshare, mount, setpriv and id on PATH
# say what the place allows, and the kind it names (and, for none, the start of its refusal)
# must be the row's. Needs no root and makes no namespace.
# Usage: sandbox-probe-test.sh SOURCE_DIR BUILD_DIR
set -u
top=$(CDPATH='' cd "$1" && pwd)
script="$top/tools/test.sh"
. "$top/harness/scratch.sh"
. "$top/tests/verdict.sh"
. "$top/harness/sandbox.sh"
# Beside the build, not in TMPDIR: the stand-ins run from it.
bin="" && scratch_dir bin "$2"
# Every other tool as it is, the first of a name in PATH's order, linked by a few ln, not one a
# tool; bwrap and mount are left out where a row says "absent".
printf '%s\n' /usr/local/bin/* /usr/bin/* /bin/* /usr/sbin/* /sbin/* |
    awk '{ name = $0; sub(/.*\//, "", name) } name !~ /^(bwrap|unshare|mount|setpriv|id|\*)$/ && !seen[name]++' |
    xargs -r -d '\n' ln -s -t "$bin" -- || give_up "cannot link the tools into $bin"
# stand_in NAME BODY: a script NAME on the stand-ins' PATH.
stand_in() { printf '#!/bin/sh\n%s\n' "$2" >"$bin/$1" && chmod +x "$bin/$1"; }
stand_in id '[ "$1" = -u ] && echo "$PROBE_UID"'
stand_in setpriv '[ "$PROBE_ENTERS" = yes ]'
# unshare: a user namespace as PROBE_USER says; making / private as PROBE_PRIVATE says; any
# other mount and PID namespace as PROBE_MOUNT says.
stand_in unshare 'case " $* " in
*" --user "*) what=$PROBE_USER ;;
*" --make-rprivate / "*) what=$PROBE_PRIVATE ;;
*) what=$PROBE_MOUNT ;;
esac
[ "$what" = ok ] || { echo "unshare: unshare failed: Operation not permitted" >&2; exit 1; }'
path=$PATH
while IFS='|' read -r name uid bwrap user mount private mounter enters kind refusal; do
    [ -n "$name" ] || continue
    test_case "$name"
    rm -f "$bin/bwrap" "$bin/mount"
    case $bwrap in
    ok) stand_in bwrap 'exit 0' ;;
    fail) stand_in bwrap 'echo "bwrap: No permissions to create a new namespace, likely because the kernel does not allow it" >&2; exit 1' ;;
    absent) ;;
    *) give_up "row $name: bwrap is none of ok, fail and absent" ;;
    esac
    case $mounter in
    ok) stand_in mount 'exit 0' ;;
    absent) ;;
    *) give_up "row $name: mount is neither ok nor absent" ;;
    esac
    sandbox_refusal="" sandbox_advice=""
    PROBE_UID=$uid PROBE_USER=$user PROBE_MOUNT=$mount PROBE_PRIVATE=$private PROBE_ENTERS=$enters
    export PROBE_UID PROBE_USER PROBE_MOUNT PROBE_PRIVATE PROBE_ENTERS
    PATH=$bin
    sandbox_place
    PATH=$path
    # One failure a row: what follows from a wrong kind is not told again.
    if [ "$sandbox_kind" != "$kind" ]; then
        fail "the kind is ${sandbox_kind:-none named}, not $kind (${sandbox_refusal:-no refusal})"
    elif [ "$kind" = none ]; then
        case $sandbox_refusal in
        "$refusal"*) [ -n "$sandbox_advice" ] || fail "no advice with the refusal: $sandbox_refusal" ;;
        *) fail "the refusal does not begin \"$refusal\": $sandbox_refusal" ;;
        esac
    fi
done <<'ROWS'
a user, bwrap works|1000|ok|ok|fail|fail|ok|yes|userns|
root, bwrap works, the checkout in reach|0|ok|ok|ok|ok|ok|yes|userns|
root, bwrap works, the checkout in a closed home|0|ok|ok|ok|ok|ok|no|rootns|
root, bwrap works, the checkout in a closed home, no mount namespace|0|ok|ok|fail|fail|ok|no|none|root in a user namespace cannot enter
root in a chroot whose / is no mount of its own|0|fail|fail|ok|fail|ok|yes|none|this chroot's / is no mount of its own
root in a chroot of its own mount|0|fail|fail|ok|ok|ok|yes|rootns|
a user, no namespace at all|1000|fail|fail|fail|fail|ok|yes|none|this place refuses the sandbox: 
root, no namespace at all|0|fail|fail|fail|fail|ok|yes|none|this place refuses the sandbox: 
before the set-up: no bwrap, a user namespace|1000|absent|ok|fail|fail|ok|yes|unknown|
before the set-up: root, no bwrap, no mount|0|absent|fail|ok|ok|absent|yes|unknown|
ROWS
verdict
