# shellcheck shell=sh disable=SC2154 # top, logs, owned_by and no_skips: tests/newcomer-test.sh's
# Sourced by tests/newcomer-test.sh, after release/buildinfo.sh: the README's commands in real
# Podman containers (Debian's podman, rootful), from an image that it makes itself from a
# minimal root of the oldest stable Debian release with git, as a maintainer makes or pulls one.
. "$top/release/debian-root.sh"
. "$top/tests/readme-lines.sh"
podman_suite=$(debian_suite "$(debian_numbers stable | head -n 1)")
podman_image=localhost/veskarn-newcomer-$podman_suite-$run_id

# podman_make_image: the image, once per run, from the Debian archive that tools/in-debian.sh
# makes its roots from.
podman_make_image() {
    _mirror=$(debian_mirror)
    [ -n "$_mirror" ] || { echo "newcomer-test: no Debian archive in this machine's apt sources to make the image from; set VESKARN_DEBIAN_MIRROR"; return 1; }
    make_debian_root apt git,ca-certificates "$podman_suite" - "$(debian_source "$_mirror" "$podman_suite")" |
        podman import --quiet - "$podman_image" >/dev/null ||
        { echo "newcomer-test: cannot make the Podman image from $_mirror"; return 1; }
}

# podman_args_here: sets podman_args to what `podman run` needs on this machine, found by
# trying, and says what it chose. A runtime sets the container's limits to its own defaults,
# which a machine whose hard limits are lower refuses: they are lowered, step by step.
podman_args_here() {
    podman_args=""
    _nofile=$(awk '/^Max open files/ { print $5 }' /proc/self/limits)
    _nproc=$(awk '/^Max processes/ { print $4 }' /proc/self/limits)
    for _try in "" "--ulimit nofile=$_nofile:$_nofile" \
        "--ulimit nofile=$_nofile:$_nofile --ulimit nproc=$_nproc:$_nproc" \
        "--ulimit nofile=$_nofile:$_nofile --ulimit nproc=32768:32768" \
        "--runtime runc --ulimit nofile=$_nofile:$_nofile --ulimit nproc=32768:32768"; do
        # shellcheck disable=SC2086 # one word an option
        if podman run --rm $_try "$podman_image" true >/dev/null 2>&1; then
            podman_args=$_try
            # shellcheck disable=SC2086
            podman run --rm $podman_args "$podman_image" sh -c 'apt-get update -q' >/dev/null 2>&1 ||
                podman_args="$podman_args --network host"
            echo "newcomer-test: podman run here needs: ${podman_args:-nothing more}"
            return 0
        fi
    done
    echo "newcomer-test: podman cannot run a container here:"
    podman run --rm "$podman_image" true
    return 1
}

# in_podman DIR OPTIONS COMMAND: COMMAND, a line for sh, in a new container of the image with
# DIR as /srv/vk, its current folder; OPTIONS are podman run's.
in_podman() {
    # shellcheck disable=SC2086 # one word an option
    podman run --rm $podman_args $2 -v "$1:/srv/vk" -w /srv/vk "$podman_image" sh -c "$3"
}

# The line's options for Podman.
podman_way_out="--security-opt unmask=ALL --security-opt seccomp=unconfined"

# podman_places DEFAULTS OPTIONS USER: three fresh clones. In DEFAULTS, as root with the
# defaults, the tests stop within 30 s, before anything is installed, with the line that names
# Podman's options, and the demo patches. The container that the demo left, its packages
# installed, is kept as an image for the other two, so the set-up runs once: in OPTIONS, as
# root with the line's options, every test passes, nothing skipped; in USER, as uid 1000 with
# the same options, the demo patches and the Wine tests pass, and what the run made belongs to
# uid 1000.
podman_places() {
    podman_args_here || return 1
    _start=$(date +%s)
    _rc=0
    in_podman "$1" "" 'tools/test.sh; echo "exit $?"; command -v bwrap || echo "nothing installed"' >"$logs/podman-defaults.test.log" 2>&1 || _rc=$?
    cat "$logs/podman-defaults.test.log"
    grep -qx 'exit 1' "$logs/podman-defaults.test.log" || { echo "newcomer-test: tools/test.sh did not exit 1 in a default container"; return 1; }
    grep -qF -- "$podman_way_out" "$logs/podman-defaults.test.log" ||
        { echo "newcomer-test: the line names no Podman options ($podman_way_out)"; return 1; }
    grep -qx 'nothing installed' "$logs/podman-defaults.test.log" || { echo "newcomer-test: the set-up ran before the line"; return 1; }
    [ $(($(date +%s) - _start)) -lt 30 ] || { echo "newcomer-test: tools/test.sh took 30 s or more to stop"; return 1; }

    podman rm -f veskarn-newcomer-defaults-"$run_id" >/dev/null 2>&1 || :
    # shellcheck disable=SC2086 # one word an option
    podman run --name veskarn-newcomer-defaults-$run_id $podman_args -v "$1:/srv/vk" -w /srv/vk "$podman_image" \
        sh -c 'tools/demo.sh' >"$logs/podman-defaults.demo.log" 2>&1 ||
        { cat "$logs/podman-defaults.demo.log"; echo "newcomer-test: the demo failed in a default container"; return 1; }
    tail -n 12 "$logs/podman-defaults.demo.log"
    grep -q 'Все отлично!' "$logs/podman-defaults.demo.log" || { echo "newcomer-test: the demo did not patch"; return 1; }
    podman commit --quiet veskarn-newcomer-defaults-"$run_id" "$podman_image-ready" >/dev/null &&
        podman rm veskarn-newcomer-defaults-"$run_id" >/dev/null || { echo "newcomer-test: cannot keep the demo's container as an image"; return 1; }
    _bare=$podman_image
    podman_image="$podman_image-ready"

    _rc=0
    in_podman "$2" "$podman_way_out" 'tools/test.sh' >"$logs/podman-options.log" 2>&1 || _rc=$?
    tail -n 40 "$logs/podman-options.log"
    [ $_rc -eq 0 ] || { podman_image=$_bare; echo "newcomer-test: tools/test.sh failed with $podman_way_out"; return 1; }
    no_skips "$2" || { podman_image=$_bare; return 1; }

    chown -R 1000:1000 "$3"
    _rc=0
    in_podman "$3" "--user 1000:1000 $podman_way_out" \
        "tools/demo.sh && tools/test.sh -R '^win' -E 'release'" >"$logs/podman-user.log" 2>&1 || _rc=$?
    podman_image=$_bare
    podman rmi "$podman_image-ready" >/dev/null 2>&1 || :
    tail -n 30 "$logs/podman-user.log"
    [ $_rc -eq 0 ] || { echo "newcomer-test: the demo or the Wine tests failed as uid 1000 with $podman_way_out"; return 1; }
    grep -q 'Все отлично!' "$logs/podman-user.log" || { echo "newcomer-test: the demo did not patch as uid 1000"; return 1; }
    owned_by "$3" 1000:1000
}

# rootless_podman_place: the README's two commands for another distribution, as an ordinary
# user with rootless Podman: the image built from the Containerfile (its base made from this
# machine's Debian archive and imported under the FROM name, since no registry is reachable,
# the image there for the build to take), then the README's lines as written, the tests in it
# with --userns=keep-id on a bind-mounted clone: every test passes, nothing skipped and nothing
# installed by the run, and every file of the clone stays the user's.
rootless_podman_place() {
    _home=$(getent passwd "$plain_user" | cut -d: -f6)
    _dir="$_home/rootless"
    clone "$_dir" "$plain_user"
    grep -q "^$plain_user:" /etc/subuid ||
        { echo "newcomer-test: $plain_user has no subordinate uids in /etc/subuid for rootless Podman"; return 1; }
    _base=$(sed -n 's/^FROM //p' "$top/Containerfile")
    _suite=$(debian_suite "${_base##*:}") ||
        { echo "newcomer-test: the Containerfile's base $_base names no Debian release of the list"; return 1; }
    make_debian_root apt "" "$_suite" - "$(debian_source "$(debian_mirror)" "$_suite")" >"$work/rootless-base.tar" ||
        { echo "newcomer-test: cannot make the Containerfile's base"; return 1; }
    chmod 0644 "$work/rootless-base.tar"
    # In the bare base, as the user and without the packages: the set-up names the recipe.
    _rc=0
    as "$plain_user" sh -c "cd rootless && podman import -q '$work/rootless-base.tar' '$_base' >/dev/null &&
        podman run --rm --network host --userns=keep-id -v \"\$PWD:/src:z\" -w /src '$_base' tools/setup.sh" \
        >"$logs/rootless-bare.log" 2>&1 || _rc=$?
    cat "$logs/rootless-bare.log"
    [ $_rc -eq 1 ] && grep -q "^setup: this container lacks packages and runs without root.*Containerfile" "$logs/rootless-bare.log" ||
        { echo "newcomer-test: in the bare container the set-up did not name the Containerfile (exit code $_rc)"; return 1; }
    # Then the README's two lines, exactly as it writes them.
    _lines=$(readme_block "$top/README.md" "## On another distribution" 1)
    _build=$(printf '%s\n' "$_lines" | grep '^podman build ') && _run=$(printf '%s\n' "$_lines" | grep '^podman run ') ||
        { echo "newcomer-test: the README gives no podman build and podman run lines"; return 1; }
    _image=$(printf '%s\n' "$_build" | sed -n 's/.* -t \([^ ]*\) .*/\1/p')
    as "$plain_user" sh -c "cd rootless && $_build" >"$logs/rootless-build.log" 2>&1 ||
        { tail -n 30 "$logs/rootless-build.log"; echo "newcomer-test: the README's podman build failed as a user: $_build"; return 1; }
    rm -f "$work/rootless-base.tar"
    _rc=0
    as "$plain_user" sh -c "cd rootless && $_run" >"$logs/rootless.log" 2>&1 || _rc=$?
    cat "$logs/rootless.log"
    as "$plain_user" podman rmi -f "$_image" "$_base" >/dev/null 2>&1 || :
    [ $_rc -eq 0 ] || { echo "newcomer-test: the tests in the rootless container failed, exit code $_rc"; return 1; }
    ! grep -q '^setup: installing' "$logs/rootless.log" || { echo "newcomer-test: the run installed packages"; return 1; }
    no_skips "$_dir" && owned_by "$_dir" "$plain_user"
}
