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
# place_needs PLACE...: the parts of tools/setup.sh newcomer that PLACE... need, one word each,
# or none.
place_needs() {
    _needs=$(for _p in "$@"; do place_field "$_p" needs; done | tr ',' '\n' | grep -vx -- - | sort -u | paste -sd' ' -)
    printf '%s\n' "${_needs:-none}"
}
# place_names: the places in the order they start: those in a Debian root, then the longest of
# the rest beside them, then those in that root's chroot, whose set-up waits for the root's lock,
# then the rest; each the longest first (the seconds column), so that the places at once end
# together and what waits for the root's places (.ci/after) starts early. A container place
# (podman, docker) waits in the list until places of as many seconds as the container place
# before it have come after that one, since where two places run at once, two container places
# do not (tests/newcomer-place.sh).
place_names() {
    place_rows | awk 'NR > 1 { print ($2 == "root" ? 0 : $2 == "chroot" ? 2 : 3), $NF, $1, $2 }' |
        sort -k1,1n -k2,2nr -k3 | awk '$1 == 3 && !moved { $1 = 1; moved = 1 } { print }' |
        sort -s -k1,1n | awk '
            function flush() { while (head < tail && gap >= last) { print qname[head]; last = qsec[head]; gap = 0; head++ } }
            $4 == "podman" || $4 == "docker" { qname[tail] = $3; qsec[tail] = $2; tail++; flush(); next }
            { print $3; gap += $2; flush() }
            END { while (head < tail) print qname[head++] }'
}
# place_waits NAME: whether NAME's place mostly waits (for Wine's boxes, apt or a signal) and
# builds at most the 64-bit lane: on this machine or through the filter, it runs nothing but
# tests-64, demo, box, refused, setup-refused and interrupt. Such places run one at a time
# beside the others from the start (tests/newcomer-test.sh), not two at once at the end, where
# the cores would wait with them.
place_waits() {
    case $(place_field "$1" where) in host | filter) ;; *) return 1 ;; esac
    ! place_field "$1" runs | tr ',' '\n' | grep -qvxE 'tests-64|demo|box|refused|setup-refused|interrupt'
}
# place_lane waits|busy PLACE...: those of PLACE... that mostly wait, or the others, in order.
place_lane() {
    _lane=$1
    shift
    for _p in "$@"; do
        if place_waits "$_p"; then [ "$_lane" = busy ] || echo "$_p"; else [ "$_lane" = waits ] || echo "$_p"; fi
    done
}
# place_columns: the registry's columns, in their order.
place_columns="name where user clone tmpdir runs shares needs seconds"
# place_values DIR: each field of DIR's registry that the runner cannot read, a line each
# naming its row and column, and a header other than place_columns.
place_values() {
    place_rows "$1" | awk -v columns="$place_columns" '
        function words(field, allowed, name, column,    n, items, i, shown) {
            if (field == "-" && allowed ~ /(^|\|)-(\||$)/) return
            n = split(field, items, ",")
            shown = allowed; gsub(/\|/, ", ", shown)
            for (i = 1; i <= n; i++)
                if (items[i] !~ ("^(" allowed ")$")) print "tests/places/registry: " name "'"'"'s " column " holds " items[i] ", which is none of " shown
        }
        NR == 1 { header = $1; for (i = 2; i <= NF; i++) header = header " " $i
            if (header != columns) print "tests/places/registry: its columns are " header ", not " columns; next }
        NF != split(columns, c, " ") { print "tests/places/registry: " $1 " has " NF " fields, not " split(columns, c, " "); next }
        {
            words($2, "host|root|chroot|filter|podman|docker", $1, "where")
            words($3, "root|sudo|plain", $1, "user")
            if ($4 !~ /^(-|~\/.+|@work\/.+|@chroot\/.+|\/.+)$/) print "tests/places/registry: " $1 "'"'"'s clone " $4 " is none of -, ~/PATH, @work/PATH, @chroot/PATH and /PATH"
            if ($5 !~ /^(caller|unset|root-0755|noexec|\/.*)$/) print "tests/places/registry: " $1 "'"'"'s tmpdir " $5 " is none of caller, unset, root-0755, noexec and /PATH"
            words($6, "tests|tests-no32|tests-place|tests-sandbox|tests-64|refused|setup-refused|demo|box|release|verify|bench|interrupt", $1, "runs")
            words($7, "-|ccache|prefixes", $1, "shares")
            if ($7 != "-" && $2 != "host" && $2 != "filter") print "tests/places/registry: " $1 " shares " $7 ", which only a place on this machine (host, filter) can reach"
            words($8, "-|podman|docker|filter|desktop|turkish", $1, "needs")
            if ($9 !~ /^[0-9]+$/) print "tests/places/registry: " $1 "'"'"'s seconds " $9 " are no number"
        }'
}
# place_problems DIR: each place file in DIR without a row in DIR/registry, each row without
# its file, and each field the runner cannot read (place_values); 1, printing nothing, when
# there is none.
place_problems() {
    _values=$(place_values "$1")
    [ -z "$_values" ] || { printf '%s\n' "$_values"; return 0; }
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
