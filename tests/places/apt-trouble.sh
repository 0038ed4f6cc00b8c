# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# A bad day for apt: another process (an automatic update) holds its locks for 12 s, and then
# the archive cannot be reached (no network at all). The set-up of what is missing waits for
# the lock, saying so, then names the archive in one line; its next run, with all it needs
# installed, passes, still with no network.
missing=""
for p in espeak-ng sox lame imagemagick; do
    LC_ALL=C dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing="$missing $p"
done
[ -n "$missing" ] || { echo "newcomer-test: every package of tools/setup.sh generators is installed here, so apt has nothing to do; remove one"; return 1; }
# Packages fetched before would install without the archive.
apt-get clean
python3 -c 'import fcntl, time
locks = [open(p, "a") for p in ("/var/lib/apt/lists/lock", "/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock")]
for f in locks: fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(12)' >"$logs/apt-trouble.locks" 2>&1 &
made pid $!
within 10 "hold on apt's locks" grep -q held "$logs/apt-trouble.locks" || { cat "$logs/apt-trouble.locks"; return 1; }
start=$(date +%s)
rc=0
unshare -n "$top/tools/setup.sh" generators >"$logs/apt-trouble.setup.log" 2>&1 </dev/null || rc=$?
cat "$logs/apt-trouble.setup.log"
[ $rc -eq 1 ] || { echo "newcomer-test: exit code $rc, not 1"; return 1; }
grep -q "^setup: another process holds apt's lock (an automatic update, say); waiting for it, at most 300 s" "$logs/apt-trouble.setup.log" ||
    { echo "newcomer-test: no line says that it waits for apt's lock"; return 1; }
grep -q "^setup: .*could not reach the package archive (http" "$logs/apt-trouble.setup.log" ||
    { echo "newcomer-test: no line names the archive that cannot be reached"; return 1; }
[ "$(grep -c '^setup: ' "$logs/apt-trouble.setup.log")" -le 3 ] ||
    { echo "newcomer-test: more than its three lines of its own"; return 1; }
[ $(($(date +%s) - start)) -lt 200 ] || { echo "newcomer-test: it took 200 s or more"; return 1; }
unshare -n "$top/tools/setup.sh" >"$logs/apt-trouble.next.log" 2>&1 </dev/null ||
    { cat "$logs/apt-trouble.next.log"; echo "newcomer-test: the next run, with nothing to install, failed"; return 1; }
