# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# Real Podman containers (Debian's podman, rootful), from an image made here from a minimal
# root of the oldest stable Debian release with git, as a maintainer makes or pulls one.
. "$top/tests/readme-lines.sh"
podman_suite=$(debian_suite "$(debian_rows kind stable | head -n 1)")
podman_image=localhost/veskarn-newcomer-$podman_suite-$run_id
# Podman's own scratch (an import's, a commit's), in the place's folder, which goes with it even
# when a signal ends Podman before it cleans up.
mkdir -p "$work/podman-tmp"
TMPDIR="$work/podman-tmp"
export TMPDIR

# podman_make_image: the image, once per run, from the Debian archive that tools/in-debian.sh
# makes its roots from.
podman_make_image() {
    _mirror=$(debian_mirror)
    [ -n "$_mirror" ] || { echo "newcomer-test: no Debian archive in this machine's apt sources to make the image from; set VESKARN_DEBIAN_MIRROR"; return 1; }
    make_debian_root --image apt git,ca-certificates "$podman_suite" - "$(debian_source "$_mirror" "$podman_suite")" |
        podman import --quiet - "$podman_image" >/dev/null && made image "$podman_image" ||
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

# in_podman DIR OPTIONS COMMAND: COMMAND, a line for sh, in a new container of the image (or,
# once podman_ready names the demo's container's file system, of that, under an overlay of the
# new container's own) with DIR as /srv/vk, its current folder; OPTIONS are podman run's.
podman_ready=""
in_podman() {
    _dir=$1 _options=$2 _command=$3
    if [ -n "$podman_ready" ]; then set -- --rootfs "$podman_ready:O"; else set -- "$podman_image"; fi
    # shellcheck disable=SC2086 # one word an option
    podman run --rm $podman_args $_options -v "$_dir:/srv/vk" -w /srv/vk "$@" sh -c "$_command"
}

# The line's options for Podman.
podman_way_out="--security-opt unmask=ALL --security-opt seccomp=unconfined"

# podman_places DEFAULTS OPTIONS USER: three fresh clones. In DEFAULTS, as root with the
# defaults, the tests stop within 30 s, before anything is installed, with the line that names
# Podman's options, and the demo patches. The file system of the container that the demo left,
# its packages installed, is the others' (podman mount, then run --rootfs with an overlay of
# each container's own over it, which a commit to an image would copy whole), so the set-up
# runs once: in OPTIONS, as root with the line's options, every test passes, nothing skipped;
# in USER, as uid 1000 with the same options, the demo patches and the Wine tests pass, and
# what the run made belongs to uid 1000.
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
    made container "veskarn-newcomer-defaults-$run_id"
    # shellcheck disable=SC2086 # one word an option
    podman run --name veskarn-newcomer-defaults-$run_id $podman_args -v "$1:/srv/vk" -w /srv/vk "$podman_image" \
        sh -c 'tools/demo.sh' >"$logs/podman-defaults.demo.log" 2>&1 ||
        { cat "$logs/podman-defaults.demo.log"; echo "newcomer-test: the demo failed in a default container"; return 1; }
    tail -n 12 "$logs/podman-defaults.demo.log"
    grep -q 'Все отлично!' "$logs/podman-defaults.demo.log" || { echo "newcomer-test: the demo did not patch"; return 1; }
    podman_ready=$(podman mount veskarn-newcomer-defaults-"$run_id") && [ -d "$podman_ready/usr" ] ||
        { echo "newcomer-test: cannot mount the file system of the demo's container"; return 1; }
    # What a stage has proven it needs no more: its build, and the Wine prefixes in it.
    rm -rf "$1/build"

    _rc=0
    in_podman "$2" "$podman_way_out" "$test_line" >"$logs/podman-options.log" 2>&1 || _rc=$?
    tail -n 40 "$logs/podman-options.log"
    [ $_rc -eq 0 ] || { echo "newcomer-test: tools/test.sh failed with $podman_way_out"; return 1; }
    no_skips "$2" || return 1
    rm -rf "$2"/build/wine-win*

    chown -R 1000:1000 "$3"
    _rc=0
    in_podman "$3" "--user 1000:1000 $podman_way_out" \
        "tools/demo.sh && tools/test.sh -R '^win' -E 'release'" >"$logs/podman-user.log" 2>&1 || _rc=$?
    podman umount veskarn-newcomer-defaults-"$run_id" >/dev/null 2>&1 || :
    podman rm -f veskarn-newcomer-defaults-"$run_id" >/dev/null 2>&1 || :
    tail -n 30 "$logs/podman-user.log"
    [ $_rc -eq 0 ] || { echo "newcomer-test: the demo or the Wine tests failed as uid 1000 with $podman_way_out"; return 1; }
    grep -q 'Все отлично!' "$logs/podman-user.log" || { echo "newcomer-test: the demo did not patch as uid 1000"; return 1; }
    owned_by "$3" 1000:1000
}

podman_make_image
clone "$work/podman-defaults/vk"
clone "$work/podman-options/vk"
clone "$work/podman-user/vk"
podman_places "$work/podman-defaults/vk" "$work/podman-options/vk" "$work/podman-user/vk"
