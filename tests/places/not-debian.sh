# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# No apt-get and no dpkg, as on Fedora or Arch: the set-up's first line names the
# container recipe, exit 2, before anything asks for a password.
mkdir -p "$work/not-debian-bin"
# A few ln, not one a tool; a name in both folders is /usr/sbin's, as before.
printf '%s\n' /usr/sbin/* /usr/bin/* | awk '{ name = $0; sub(/.*\//, "", name) } name !~ /^(apt|apt-.*|dpkg|dpkg-.*)$/ && !seen[name]++' |
    xargs -r -d '\n' ln -sf -t "$work/not-debian-bin" --
rc=0
as "$user" env PATH="$work/not-debian-bin" sh -c "cd '$dir' && $test_line" >"$logs/not-debian.out" 2>&1 </dev/null || rc=$?
cat "$logs/not-debian.out"
[ $rc -eq 2 ] || { echo "newcomer-test: exit code $rc, not 2"; return 1; }
head -n 1 "$logs/not-debian.out" | grep -q '^setup: this is not a Debian system.*Containerfile' ||
    { echo "newcomer-test: the first line does not say that this is not Debian and name the Containerfile"; return 1; }
! grep -qi 'password\|installing' "$logs/not-debian.out" || { echo "newcomer-test: it went on to install"; return 1; }
[ ! -e "$dir/build" ] && owned_by "$dir" "$user"
