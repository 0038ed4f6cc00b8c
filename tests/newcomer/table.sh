# shellcheck shell=sh disable=SC2154,SC2034 # top, work, logs and the rest: tests/newcomer-lib.sh's; current_place: tests/newcomer-place.sh's
# Sourced by tests/newcomer-lib.sh: the places' table, tests/places/registry: its rows, their
# fields, the order they start in, and a file without its row or a row without its file.

# place_rows [DIR]: the rows of DIR's registry (the checkout's places), without its comments.
place_rows() { grep -v '^#' "${1:-$places_dir}/registry" | grep .; }
# place_field NAME COLUMN: that column of NAME's row; 1 when NAME has no row.
place_field() {
    place_rows | awk -v n="$1" -v c="$2" '
        NR == 1 && $1 == "name" { for (i = 1; i <= NF; i++) col[$i] = i; next }
        $1 == n && (c in col) { print $col[c]; found = 1; exit } END { exit !found }'
}
# place_names: the places, the longest first (the seconds column), so that the places at once
# end together.
place_names() { place_rows | awk 'NR > 1 { print $NF, $1 }' | sort -k1,1nr -k2 | cut -d' ' -f2; }
# place_problems DIR: each place file in DIR without a row in DIR/registry, and each row without
# its file; 1, printing nothing, when every file has its row and every row its file.
place_problems() {
    _rows=$(place_rows "$1" | awk 'NR > 1 { print $1 }')
    _files=$(find "$1" -maxdepth 1 -name '*.sh' | sed 's|.*/||; s/\.sh$//')
    _found=1
    for _f in $_files; do
        printf '%s\n' "$_rows" | grep -qxF "$_f" || { echo "tests/places/$_f.sh has no row in tests/places/registry"; _found=0; }
    done
    for _r in $_rows; do
        printf '%s\n' "$_files" | grep -qxF "$_r" || { echo "tests/places/registry's row $_r has no file tests/places/$_r.sh"; _found=0; }
    done
    return $_found
}
