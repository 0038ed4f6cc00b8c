# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# The README's two commands for another distribution, as an ordinary
# user with rootless Podman: the image built from the Containerfile (its base made from this
# machine's Debian archive and imported under the FROM name, since no registry is reachable,
# the image there for the build to take), then the README's lines as written, the tests in it
# with --userns=keep-id on a bind-mounted clone: every test passes, nothing skipped and nothing
# installed by the run, and every file of the clone stays the user's.
. "$top/tests/readme-lines.sh"
grep -q "^$plain_user:" /etc/subuid ||
    { echo "newcomer-test: $plain_user has no subordinate uids in /etc/subuid for rootless Podman"; return 1; }
_base=$(sed -n 's/^FROM //p' "$top/Containerfile")
_suite=$(debian_suite "${_base##*:}") ||
    { echo "newcomer-test: the Containerfile's base $_base names no Debian release of the list"; return 1; }
make_debian_root --image apt "" "$_suite" - "$(debian_source "$(debian_mirror)" "$_suite")" >"$work/rootless-base.tar" ||
    { echo "newcomer-test: cannot make the Containerfile's base"; return 1; }
chmod 0644 "$work/rootless-base.tar"
# Podman's own scratch (an import's, a build's), in the place's folder, which goes with it even
# when a signal ends Podman before it cleans up.
mkdir -p "$work/rootless-tmp"
chown "$plain_user:" "$work/rootless-tmp"
# In the bare base, as the user and without the packages: the set-up names the recipe.
_rc=0
as "$plain_user" sh -c "cd rootless && export TMPDIR='$work/rootless-tmp' && podman import -q '$work/rootless-base.tar' '$_base' >/dev/null &&
    podman run --rm --network host --userns=keep-id -v \"\$PWD:/src:z\" -w /src '$_base' tools/setup.sh" \
    >"$logs/rootless-bare.log" 2>&1 || _rc=$?
rm -f "$work/rootless-base.tar"
cat "$logs/rootless-bare.log"
[ $_rc -eq 1 ] && grep -q "^setup: this container lacks packages and runs without root.*Containerfile" "$logs/rootless-bare.log" ||
    { echo "newcomer-test: in the bare container the set-up did not name the Containerfile (exit code $_rc)"; return 1; }
# Then the README's two lines, exactly as it writes them.
_lines=$(readme_block "$top/README.md" "## On another distribution" 1)
_build=$(printf '%s\n' "$_lines" | grep '^podman build ') && _run=$(printf '%s\n' "$_lines" | grep '^podman run ') ||
    { echo "newcomer-test: the README gives no podman build and podman run lines"; return 1; }
_image=$(printf '%s\n' "$_build" | sed -n 's/.* -t \([^ ]*\) .*/\1/p')
as "$plain_user" sh -c "cd rootless && export TMPDIR='$work/rootless-tmp' && $_build" >"$logs/rootless-build.log" 2>&1 ||
    { tail -n 30 "$logs/rootless-build.log"; echo "newcomer-test: the README's podman build failed as a user: $_build"; return 1; }
_rc=0
as "$plain_user" sh -c "cd rootless && $_run" >"$logs/rootless.log" 2>&1 || _rc=$?
cat "$logs/rootless.log"
as "$plain_user" podman rmi -f "$_image" "$_base" >/dev/null 2>&1 || :
[ $_rc -eq 0 ] || { echo "newcomer-test: the tests in the rootless container failed, exit code $_rc"; return 1; }
! grep -q '^setup: installing' "$logs/rootless.log" || { echo "newcomer-test: the run installed packages"; return 1; }
no_skips "$dir" && owned_by "$dir" "$plain_user"
