# shellcheck shell=sh disable=SC2154,SC2034 # top: the caller's; current_place: tests/newcomer-place.sh's; the names: the places'
# Sourced, with top set, by tests/newcomer-test.sh and tests/newcomer-place.sh: the names that
# a run makes outside its checkout; then what the places' files share, a file a job in
# tests/newcomer/ (the table, what a place made, its users and clones, the refusals, Ctrl-C, a
# desktop's parts).
. "$top/harness/checkout.sh"
. "$top/roots/releases.sh"
. "$top/roots/root.sh"
logs="$top/build/newcomer"
# Every name that the run makes outside its checkout carries the checkout's own mark, so that
# runs from two checkouts at once do not meet.
run_id=$(printf '%s' "$top" | sha256sum | cut -c1-8)
work=/var/tmp/veskarn-newcomer-$run_id
sudo_user=veskarn-nc-sudo-$run_id
plain_user=veskarn-nc-plain-$run_id
# The places' Debian root, which the chroot places enter.
chroot_release=$(debian_rows ci places)
chroot=$(debian_root "$(debian_suite "$chroot_release")")
# The owner of a user's checkout that root enters: a uid with no account, as a chroot's view of
# a host user often is.
checkout_owner=4321:4321

# The places: one file each, tests/places/NAME.sh, and a row each in tests/places/registry.
places_dir="$top/tests/places"

# What the places share, a file a job.
for _part in table made users refused interrupt desktop; do
    # shellcheck disable=SC1090 # one file a job
    . "$top/tests/newcomer/$_part.sh"
done
