# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# The source as an archive made by git archive, unpacked by a user into a folder of a git
# work tree of its own (a home kept in git, say): both commands, the release command and
# the verifier on the release's own buildinfo, which names no commit.
clone "$work/archive-src"
git -C "$work/archive-src" add -A
git -C "$work/archive-src" -c user.name=newcomer -c user.email=newcomer@invalid commit -qm "uncommitted changes" --allow-empty
made dir "$home/projects"
as "$plain_user" sh -c 'mkdir -p projects && cd projects && git init -q && git -c user.name=u -c user.email=u@invalid commit -q --allow-empty -m home'
LC_ALL=C git -C "$work/archive-src" archive --format=tar --prefix=veskarn/ HEAD | as "$plain_user" tar -C projects -xf -
as "$plain_user" sh -c 'cd projects/veskarn && eval "$1" && tools/demo.sh &&
    cmake --preset mingw && cmake --build build --target release' archive "$test_line" >"$logs/source-archive.run.log" 2>&1 ||
    { cat "$logs/source-archive.run.log"; echo "newcomer-test: the README's commands failed in an unpacked source archive"; return 1; }
cat "$logs/source-archive.run.log"
grep -q 'is not a git checkout, so its buildinfo names no source commit' "$logs/source-archive.run.log" ||
    { echo "newcomer-test: the release step did not say what its buildinfo cannot prove"; return 1; }
grep -qx 'source-commit: unknown' "$home/projects/veskarn/build/release/VeskarnPatch.exe.buildinfo" ||
    { echo "newcomer-test: the buildinfo names a commit, not the archive's: $(grep source-commit "$home/projects/veskarn/build/release/VeskarnPatch.exe.buildinfo")"; return 1; }
as "$plain_user" sh -c 'cd projects/veskarn && tools/verify-release.sh build/release/VeskarnPatch.exe' >"$logs/source-archive.verify.log" 2>&1 ||
    { cat "$logs/source-archive.verify.log"; echo "newcomer-test: the verifier did not say built from this source"; return 1; }
cat "$logs/source-archive.verify.log"
grep -q '^source: *this work tree' "$logs/source-archive.verify.log" ||
    { echo "newcomer-test: no line says that the work tree was checked"; return 1; }
no_skips "$home/projects/veskarn" && owned_by "$home/projects/veskarn" "$plain_user" && no_mounts "$home/projects/veskarn"
