# shellcheck shell=sh
# Sourced by the scripts that run this project elsewhere (a Debian root, a newcomer's place).
# clone_checkout SRC DST: a fresh clone of the checkout SRC in DST, with what SRC's work tree
# has that its commit has not: changes to tracked files, and files not yet added (new tests,
# new places), but nothing that .gitignore names. SRC may belong to another account.
clone_checkout() {
    rm -rf "$2"
    mkdir -p "$(dirname "$2")"
    git -c safe.directory='*' clone -q --no-hardlinks "$1" "$2" &&
        LC_ALL=C git -c safe.directory='*' -C "$1" diff --binary HEAD | LC_ALL=C git -C "$2" apply --binary --allow-empty &&
        LC_ALL=C git -c safe.directory='*' -C "$1" ls-files -z --others --exclude-standard |
        (cd "$1" && tar --null -T - -cf -) | tar -xf - -C "$2"
}
