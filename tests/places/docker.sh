# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# Debian's dockerd with a data root, a socket and no bridge of its own, so that
# nothing of the machine's is touched; the Containerfile's base made from the Debian archive
# and imported under its FROM name, since no registry is reachable; then, as root from a fresh
# clone, the README's two Docker lines exactly: every test passes, nothing skipped, nothing
# installed by the run, and the clone stays root's. Where no daemon can be had here, it says
# why in one line and ends: the Podman places still run.
. "$top/tests/readme-lines.sh"
if ! command -v dockerd >/dev/null; then
    echo "newcomer-test: docker: no Docker daemon can be had here: dockerd is not installed (tools/setup.sh newcomer installs docker.io)"
    return 0
fi
_d="$work/docker"
mkdir -p "$_d"
made dir "$_d"
DOCKER_HOST="unix://$_d/sock"
export DOCKER_HOST
dockerd --data-root "$_d/data" --exec-root "$_d/exec" --pidfile "$_d/pid" --host "$DOCKER_HOST" \
    --bridge=none --iptables=false --ip6tables=false >"$logs/docker-daemon.log" 2>&1 &
daemon=$!
made daemon "$daemon" "$_d"
_tries=0
until docker info >/dev/null 2>&1; do
    _tries=$((_tries + 1))
    if [ $_tries -gt 60 ] || ! kill -0 "$daemon" 2>/dev/null; then
        echo "newcomer-test: docker: no Docker daemon can be had here: $(grep -m 1 -i 'level=fatal\|failed to start' "$logs/docker-daemon.log" || tail -n 1 "$logs/docker-daemon.log")"
        return 0
    fi
    sleep 1
done
_base=$(sed -n 's/^FROM //p' "$top/Containerfile")
_suite=$(debian_suite "${_base##*:}") ||
    { echo "newcomer-test: the Containerfile's base $_base names no Debian release of the list"; return 1; }
make_debian_root --image apt "" "$_suite" - "$(debian_source "$(debian_mirror)" "$_suite")" | docker import - "$_base" >/dev/null ||
    { echo "newcomer-test: cannot make the Containerfile's base for Docker"; return 1; }
_lines=$(readme_block "$top/README.md" "## On another distribution" 2)
_build=$(printf '%s\n' "$_lines" | grep '^docker build ') && _run=$(printf '%s\n' "$_lines" | grep '^docker run ') ||
    { echo "newcomer-test: the README gives no docker build and docker run lines"; return 1; }
(cd "$dir" && sh -c "$_build") >"$logs/docker-build.log" 2>&1 ||
    { tail -n 30 "$logs/docker-build.log"; echo "newcomer-test: the README's docker build failed: $_build"; return 1; }
_rc=0
(cd "$dir" && sh -c "$_run") >"$logs/docker-run.log" 2>&1 || _rc=$?
cat "$logs/docker-run.log"
[ $_rc -eq 0 ] || { echo "newcomer-test: the README's docker run failed, exit code $_rc: $_run"; return 1; }
! grep -q '^setup: installing' "$logs/docker-run.log" || { echo "newcomer-test: the run installed packages"; return 1; }
no_skips "$dir" && owned_by "$dir" root
