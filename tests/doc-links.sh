#!/bin/sh
# Every link in README.md and docs/*.md resolves, to a file and, after a #, to a heading of it;
# every path of this project that they name in code (`tools/test.sh`, a command in a block)
# exists. Then the same check on small fixtures, each with one fault it must report.
# Usage: doc-links.sh SOURCE_DIR
set -eu
src=$(CDPATH='' cd "$1" && pwd)
. "$src/harness/scratch.sh"
. "$src/tests/verdict.sh"
work="" && scratch_dir work
export LC_ALL=C.UTF-8

# anchors FILE: the anchor of each of its headings, as GitHub makes them.
anchors() {
    sed -n 's/^#\{1,6\} \{1,\}//p' "$1" | sed 's/[A-Z]/\L&/g; s/[^[:alnum:] _-]//g; s/ /-/g'
}

# check_tree ROOT: one line for each broken link or missing path in ROOT's documents; returns
# 1 when there is any.
check_tree() {
    _bad=0
    # A project path starts with one of ROOT's own top-level folders.
    _folders=$(CDPATH='' cd "$1" && find . -mindepth 1 -maxdepth 1 -type d ! -name build ! -name .git -printf "%f\n" |
        sed 's/\./\\./g' | paste -sd '|')
    for _doc in "$1/README.md" "$1"/docs/*.md; do
        [ -f "$_doc" ] || continue
        _name=${_doc#"$1"/}
        _dir=$(dirname "$_doc")
        { grep -o '](\([^)]*\))' "$_doc" | sed 's/^](//; s/)$//'
          grep -o '<img src="[^"]*"' "$_doc" | sed 's/^<img src="//; s/"$//'; } | sort -u >"$work/links"
        while IFS= read -r _link; do
            case $_link in http://* | https://* | mailto:*) continue ;; esac
            _path=${_link%%#*}
            _target=$_doc
            [ -z "$_path" ] || _target="$_dir/$_path"
            if [ ! -e "$_target" ]; then
                echo "$_name: the link $_link leads to no file"; _bad=1; continue
            fi
            case $_link in *#*)
                anchors "$_target" | grep -qxF -- "${_link#*#}" ||
                    { echo "$_name: the link $_link names no heading of ${_target#"$1"/}"; _bad=1; } ;;
            esac
        done <"$work/links"
        # Code spans, and every line of a fenced block.
        { grep -o '`[^`]*`' "$_doc" | tr -d '`'
          awk '/^```/ { inside = !inside; next } inside' "$_doc"; } | tr -s '[:blank:]' '[\n*]' |
            sed 's/[,.;:)]*$//' | grep -E "^($_folders)/" | sort -u >"$work/paths" || true
        while IFS= read -r _path; do
            [ -e "$1/$_path" ] || { echo "$_name: names $_path, which does not exist"; _bad=1; }
        done <"$work/paths"
    done
    return $_bad
}

test_case "this project's documents"
check_tree "$src" || fail "the broken links and paths above"

# Fixtures: a README with one line of each kind of fault, and what the check must say of it.
mkdir -p "$work/fixture/docs" "$work/fixture/tools"
printf '# Page\n\n## The players'"'"' note\n' >"$work/fixture/docs/page.md"
touch "$work/fixture/tools/real.sh"
while IFS='|' read -r line expected; do
    test_case "fixture \"$line\""
    printf '# Fixture\n\n## Here\n\n%s\n' "$line" >"$work/fixture/README.md"
    if said=$(check_tree "$work/fixture"); then
        fail "not reported"
    elif ! printf '%s' "$said" | grep -qF -- "$expected"; then
        fail "said \"$said\", not \"$expected\""
    fi
done <<'EOF'
[a page](docs/missing.md)|README.md: the link docs/missing.md leads to no file
[a heading](docs/page.md#no-such-heading)|names no heading of docs/page.md
[here](#not-here)|the link #not-here names no heading of README.md
<img src="docs/gone.png" alt="">|the link docs/gone.png leads to no file
Run `tools/missing.sh --now`.|names tools/missing.sh, which does not exist
Or `docs/missing-too.md`, then more.|names docs/missing-too.md, which does not exist
EOF
# And the same README with only good links and paths passes.
printf '# Fixture\n\n## Here\n\n[a](docs/page.md#the-players-note) [b](#here) `tools/real.sh` `build/made-later.exe` [c](https://example.org/x)\n' \
    >"$work/fixture/README.md"
test_case "fixture with good links only"
said=$(check_tree "$work/fixture") || fail "said \"$said\""

verdict
