# shellcheck shell=sh
# Sourced by the tests that run the README's lines as written.

# readme_block README HEADING [N]: the lines of the Nth sh block (the first by default) below
# HEADING, up to the next heading, a line that ends in a backslash joined to the next.
readme_block() {
    awk -v h="$2" -v n="${3:-1}" '$0 == h { on = 1; next } on && /^#/ { exit }
        on && /^```sh$/ { if (++seen == n) inside = 1; next } inside && /^```$/ { exit } inside' "$1" |
        sed -e ':a' -e '/\\$/N; s/\\\n *//; ta'
}
