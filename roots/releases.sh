# shellcheck shell=sh
# Sourced first by every script that names a Debian release: the releases this project knows,
# and what this machine and its apt sources are. A release is added in this table and in the
# docs, nowhere else; what differs between releases is a column, never read from the kind.

# One row a release, oldest first:
#   number    what buildinfos record: the release's number, sid for unstable
#   codename  its suite in the archive
#   kind      stable, testing or unstable: how a user may name it (tools/in-debian.sh testing)
#   named     the VERSION_CODENAME of its /etc/os-release (unstable's is testing's)
#   dates     check: apt checks its Release file's Valid-Until; skip: the file has one a week on,
#             which a copy no longer updated (an archive's fixed copy, a snapshot) is past
#   borrow    the suite that stands below it for what it lacks, never taking what it has (-: none)
#   releases  ok: a release built there can be rebuilt for long; warn: its toolchain moves on
#   ci        what .ci/run does with its root: test (the README's test command), cross (a
#             release built there checked here), cross-back (one built here checked there),
#             places (the newcomer places' chroot and Debian root), in-debian, snapshot, keep
#             (the root stays for the next run; one that the run made without keep goes once
#             the run is done with it, and one made before the run stays)
debian_releases="12  bookworm stable   bookworm check -   ok   test
13  trixie   stable   trixie   check -   ok   places,in-debian,cross,cross-back,snapshot,keep
14  forky    testing  forky    skip  sid warn test,cross,cross-back
sid sid      unstable forky    skip  -   warn test,cross"
debian_columns="number codename kind named dates borrow releases ci"

# debian_suite RELEASE: the codename of RELEASE, given as its number, its codename or its kind
# (stable: the newest one); 1, saying nothing, for a release not in the table.
debian_suite() {
    [ -n "$1" ] && printf '%s\n' "$debian_releases" | awk -v r="$1" '
        $1 == r || $2 == r { print $2; found = 1; exit }
        $3 == r { kind = $2 }
        END { if (!found && kind != "") { print kind; found = 1 } exit !found }'
}
# debian_column RELEASE COLUMN: that column of RELEASE's row, RELEASE given by any of its names
# (debian_suite); empty for no such row.
debian_column() {
    _suite=$(debian_suite "$1") || return 0
    printf '%s\n' "$debian_releases" | awk -v s="$_suite" -v c="$2" -v names="$debian_columns" '
        BEGIN { n = split(names, name); for (i = 1; i <= n; i++) if (name[i] == c) col = i }
        $2 == s && col { print $col; exit }'
}
# debian_rows COLUMN VALUE: the numbers of the rows whose COLUMN is VALUE or lists it, oldest first.
debian_rows() {
    printf '%s\n' "$debian_releases" | awk -v c="$1" -v v="$2" -v names="$debian_columns" '
        BEGIN { n = split(names, name); for (i = 1; i <= n; i++) if (name[i] == c) col = i }
        col { m = split($col, item, ","); for (i = 1; i <= m; i++) if (item[i] == v) { print $1; break } }'
}
# debian_row RELEASE: its row as one line, for a root to record what it was made under.
debian_row() {
    _suite=$(debian_suite "$1") || return 0
    printf '%s\n' "$debian_releases" | awk -v s="$_suite" '$2 == s { $1 = $1; print; exit }'
}
# debian_has RELEASE COLUMN VALUE: whether RELEASE's COLUMN is VALUE or lists it.
debian_has() { case ,$(debian_column "$1" "$2"), in *,"$3",*) return 0 ;; esac; return 1; }
# debian_number RELEASE: its number (sid for unstable), RELEASE given by any of its names.
debian_number() { debian_column "$1" number; }
# debian_table_problems: a line for each row of the table whose shape or values no reader
# takes (a column missing or more, a kind, dates, borrow, releases or ci value it does not
# know, a number or codename twice); 1, printing nothing, when there is none.
debian_table_problems() {
    printf '%s\n' "$debian_releases" | awk -v ncol="$(echo "$debian_columns" | wc -w)" '
        function bad(why) { print "roots/releases.sh, row " r " (" $1 "): " why; found = 1 }
        { codename[$2] = 1 }
        { row[NR] = $0 }
        END {
            rows = NR
            for (r = 1; r <= rows; r++) {
                $0 = row[r]
                if (NF != ncol) { bad(NF " columns, not " ncol); continue }
                if (seen[$1]++) bad("the number " $1 " twice")
                if (seenc[$2]++) bad("the codename " $2 " twice")
                if ($3 !~ /^(stable|testing|unstable)$/) bad("kind " $3 " is none of stable, testing, unstable")
                if ($5 !~ /^(check|skip)$/) bad("dates " $5 " is neither check nor skip")
                if ($6 != "-" && !($6 in codename)) bad("borrow " $6 " is no codename of the table")
                if ($7 !~ /^(ok|warn)$/) bad("releases " $7 " is neither ok nor warn")
                m = split($8, item, ",")
                for (i = 1; i <= m; i++)
                    if (item[i] !~ /^(test|cross|cross-back|places|in-debian|snapshot|keep)$/) bad("ci " item[i] " is no step of .ci/run")
            }
            exit !found
        }'
}
# debian_known: the known releases, for a usage line: "12|13|14|sid".
debian_known() { printf '%s\n' "$debian_releases" | cut -d' ' -f1 | paste -sd'|' -; }
# debian_unknown WHAT RELEASE: the line for a release that is not in the table; exit 2.
debian_unknown() { echo "$1: Debian \"$2\" is not a release this project knows; it knows $(debian_known | sed 's/|/, /g')" >&2; exit 2; }

# debian_source MIRROR SUITE: the apt source line of SUITE at MIRROR. Where the dates are not
# checked, the signatures still are.
debian_source() {
    case $(debian_column "$2" dates) in
    check) echo "deb $1 $2 main" ;;
    *) echo "deb [check-valid-until=no] $1 $2 main" ;;
    esac
}

# host_debian_suite: the codename of the Debian archive's suite that apt names first (not its
# security, updates or backports suites): from apt's lists, or, before there are any (a fresh
# root), from its sources, one-line or deb822.
host_debian_suite() {
    _suite=$(apt_debian_archive | cut -d' ' -f2)
    [ -n "$_suite" ] || _suite=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}[^ ]* \([a-z]*\) .*/\2/p' | head -n 1)
    [ -n "$_suite" ] || _suite=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -n 's/^Suites: *\([a-z]*\)\( .*\)\{0,1\}$/\1/p' | head -n 1)
    debian_suite "$_suite" || echo "$_suite"
}

# host_debian_release: this machine's release number, or sid for unstable. Testing and unstable
# both say "forky/sid" in /etc/debian_version and the same codename in /etc/os-release: the
# suite that apt takes its packages from tells them apart.
host_debian_release() {
    case $(cat /etc/debian_version) in
    */sid)
        _suite=$(host_debian_suite)
        _number=$(debian_number "${_suite:-sid}")
        echo "${_number:-${_suite:-sid}}" ;;
    *) cut -d. -f1 /etc/debian_version ;;
    esac
}
host_debian_codename() { . /etc/os-release && echo "${VERSION_CODENAME:-unknown}"; }

# host_apt_lists_date: the Date of the newest Release file of the Debian archive (not its
# security one, which the snapshot archive keeps apart) in apt's lists, as a snapshot state's
# name (20261219T081345Z); unknown when there is none.
host_apt_lists_date() {
    _newest=""
    for _f in /var/lib/apt/lists/*_InRelease /var/lib/apt/lists/*_Release; do
        [ -f "$_f" ] && grep -qx 'Origin: Debian' "$_f" && grep -qx 'Label: Debian' "$_f" || continue
        _s=$(date -u -d "$(sed -n 's/^Date: //p' "$_f" | head -n 1)" +%s 2>/dev/null) || continue
        [ -n "$_newest" ] && [ "$_s" -le "$_newest" ] || _newest=$_s
    done
    if [ -n "$_newest" ]; then date -u -d "@$_newest" +%Y%m%dT%H%M%SZ; else echo unknown; fi
}

# snapshot_seconds STATE: the Unix time of a snapshot state's name (20261219T081345Z); 1 when
# STATE is no such name.
snapshot_seconds() {
    printf '%s' "$1" | grep -qx '[0-9]\{8\}T[0-9]\{6\}Z' || return 1
    date -u -d "$(printf '%s' "$1" | sed 's/^\(....\)\(..\)\(..\)T\(..\)\(..\)\(..\)Z$/\1-\2-\3 \4:\5:\6 UTC/')" +%s
}

# debian_mirror: the Debian archive to make roots and images from: VESKARN_DEBIAN_MIRROR, or
# the first Debian archive (not its security one) that this machine's apt sources name; empty
# when there is none.
debian_mirror() { printf '%s\n' "${VESKARN_DEBIAN_MIRROR:-$(apt_debian_archive | cut -d' ' -f1)}"; }

# apt_debian_archive: "URI CODENAME" of the first Debian archive in apt's lists that is no
# security, updates or backports suite; nothing when the lists have none.
apt_debian_archive() {
    LC_ALL=C apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 'Identifier: Packages' 2>/dev/null |
        awk '$2 ~ /^[a-z]+$/ && $1 !~ /security/ { print $1, $2; exit }'
}
