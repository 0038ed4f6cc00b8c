#!/bin/sh
# The checks a careful reviewer runs, each finding failing the test with its file and line:
# ShellCheck on every shell script (by name and by shebang), clang-tidy through run-clang-tidy
# (the product with the static analyzer, the harness, tests and benchmark without it),
# cppcheck, clang-format's dry run, the product's objects compiled with -Werror, the scripts'
# reading of other tools' words in one language, sourcing that goes one way (no script sources
# one of a layer above its own), and no two names that differ only by case.
# Then a fault planted for each check, which it must report. Needs no Wine, display or sandbox.
# Usage: lint.sh SOURCE_DIR BUILD_DIR (BUILD_DIR holds the build's compile_commands.json)
set -eu
src=$(CDPATH='' cd "$1" && pwd)
build=$(CDPATH='' cd "$2" && pwd)
cd "$src"
. harness/scratch.sh
. tests/verdict.sh
work="" && scratch_dir work
jobs=$(nproc)

# The project's files, without build/ and .git.
project_files() { find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||' | sort; }
shell_scripts() {
    project_files | while read -r f; do
        case $f in
        *.sh | .ci/run) echo "$f" ;;
        *) head -n 1 "$f" 2>/dev/null | grep -qE '^#!.*[/ ](sh|bash|dash)$' && echo "$f" || : ;;
        esac
    done
}
product_sources() { project_files | grep -E '^(app|platform|registry|patch|runtime)/.*\.cpp$'; }
other_sources() { project_files | grep -E '^(harness|tests|bench)/.*\.cpp$'; }
cxx_files() { project_files | grep -E '^(app|platform|registry|patch|harness|tests|bench)/.*\.(cpp|h)$'; }

# clang-tidy and the -Werror build read the build's own compile commands, with what clang
# cannot take out (it knows no CP1251) and the cross compiler's C++ headers named, which clang
# does not find by itself.
[ -s "$build/compile_commands.json" ] || { echo "lint: no $build/compile_commands.json; configure with the mingw preset" >&2; exit 1; }
mkdir -p "$work/db"
sed 's/ -fexec-charset=CP1251//' "$build/compile_commands.json" >"$work/db/compile_commands.json"
compiler=$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' "$build/compile_commands.json" | head -n 1)
tidy_args=$("$compiler" -E -x c++ - -v </dev/null 2>&1 | sed -n '/^#include <...> search starts here/,/^End of search list/p' |
    grep '/c++\|/include$' | grep -v '/gcc/[^/]*/[^/]*/include$' | sed 's/^ */-extra-arg=-isystem/')

# tidy DB [--analyzer] FILE...: clang-tidy with .clang-tidy, with or without the analyzer, on
# DB's entries for FILE..., through run-clang-tidy, which fails when any run of it fails: on a
# finding (WarningsAsErrors), and on a file that it cannot read or parse. Prints the findings,
# or, when there are none to show, the end of what it said. A file that passed once is not read
# again while all that clang-tidy reads of it is the same: its compile command, its text with
# every header it includes and their comments (which hold NOLINT), .clang-tidy, the checks and
# clang-tidy's version (tidy_clean, in BUILD_DIR/lint-tidy-clean).
tidy() {
    _db=$1 _checks='-clang-analyzer-*'
    shift
    if [ "$1" = --analyzer ]; then _checks='clang-analyzer-*'; shift; fi
    _one=$(mktemp -d "$work/tidy.XXXXXX")
    _setting=$(printf '%s\n' "$_checks" "$tidy_args" "$tidy_version" | cat - .clang-tidy tests/lint.sh | sha256sum | cut -d' ' -f1)
    commands keys "$_db/compile_commands.json" "$_one/keys" "$@" "=$_setting" >/dev/null 2>&1 || :
    # The files not kept as clean, as the arguments: a checkout's path may hold a blank.
    _count=$#
    for _file in "$@"; do
        _key=$(awk -v f="$_file" 'substr($0, 66) == f { print $1; exit }' "$_one/keys" 2>/dev/null)
        [ -n "$tidy_clean" ] && [ -n "$_key" ] && [ -e "$tidy_clean/$_key" ] || set -- "$@" "$_file"
    done
    shift "$_count"
    [ $# -gt 0 ] || return 0
    commands db "$_db/compile_commands.json" "$_one" "$@" || return 1
    # shellcheck disable=SC2086 # one word an include folder
    if _out=$(run-clang-tidy -quiet -p "$_one" -j "$jobs" -checks="$_checks" $tidy_args 2>&1); then
        [ -n "$tidy_clean" ] || return 0
        mkdir -p "$tidy_clean"
        cut -c1-64 "$_one/keys" 2>/dev/null | while read -r _key; do : >"$tidy_clean/$_key"; done
        return 0
    fi
    printf '%s\n' "$_out" | grep -E '(warning|error):' | sort -u | grep . || printf '%s\n' "$_out" | tail -n 20
    return 1
}
tidy_clean="$build/lint-tidy-clean"
tidy_version=$(clang-tidy --version)
# uninitMemberVarNoCtor (cppcheck 2.22): it reports each member of an aggregate, and ours (table
# rows, records) are always brace-initialized whole.
cppcheck_files() {
    cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability --inline-suppr \
        --platform=win32A --library=windows -I . -D_WIN32 -D__MINGW32__ --std=c++17 \
        --suppress=missingIncludeSystem --suppress=normalCheckLevelMaxBranches \
        --suppress=uninitMemberVarNoCtor --template='{file}:{line}: {severity}: {message} [{id}]' "$@" 2>&1
}
format_files() { clang-format --dry-run -Werror "$@" 2>&1 | grep -E '(warning|error):'; }
# tool_words FILE...: each line that reads what one of the tools named below says (its output
# captured with $( ) or piped on) where that tool's own command does not begin with LC_ALL=C
# (among its other assignments, or env's), so that a translation (binutils, apt and dpkg
# translate theirs) cannot change what the script finds: another locale named, or LC_ALL=C on
# another command of the line, does not count. A tool's output that a script writes to a file
# and reads later is not seen here: LC_ALL=C goes on that line too.
tool_words() {
    awk '/^[ \t]*(#|case )/ { next }
        /\$\(/ || /[^|]\|[^|]/ {
            rest = $0
            while (match(rest, /(^|[(|;&`"]|&& |\|\| )[ \t]*([A-Za-z_][A-Za-z0-9_]*=[^ \t]*[ \t]+)*(env[ \t]+([A-Za-z_][A-Za-z0-9_]*=[^ \t]*[ \t]+)*)?("\$objdump"|[a-z0-9-]*objdump|readelf|osslsigncode|openssl|apt-cache|apt-get|dpkg|dpkg-query|git|source_git)[ \t]/)) {
                if (substr(rest, RSTART, RLENGTH) !~ /(^|[^A-Za-z0-9_])LC_ALL=C[ \t]/) { print FILENAME ":" FNR ": " $0; found = 1; break }
                rest = substr(rest, RSTART + RLENGTH)
            }
        }
        END { exit found }' "$@"
}
# upward_sources FILE...: each line that sources a script of a layer above its own file's. The
# layers, from the bottom: harness, roots (the Debian releases and roots), release, then tools,
# bench and docs, then tests, then .ci; a file sources its own layer's and those below it.
upward_sources() {
    awk 'function layer(path) {
            if (path ~ /^\.ci\//) return 6; if (path ~ /^tests\//) return 5
            if (path ~ /^(tools|bench|docs)\//) return 4; if (path ~ /^release\//) return 3
            if (path ~ /^roots\//) return 2; if (path ~ /^harness\//) return 1; return 0 }
        FNR == 1 { own = layer(FILENAME) }
        /^[ \t]*\.[ \t]/ {
            path = $2; gsub(/"/, "", path)
            if (match(path, /(^|\/)(\.ci|tests|tools|bench|docs|release|roots|harness)\/[^\/]*$/)) {
                sourced = substr(path, RSTART); sub(/^\//, "", sourced)
            } else sourced = FILENAME
            if (layer(sourced) > own) { print FILENAME ":" FNR ": sources " sourced ", a layer above its own"; found = 1 }
        }
        END { exit found }' "$@"
}

# case_pairs: of the paths on standard input, each pair that differs only by letter case, which
# a case-insensitive disk (macOS, Windows, WSL's /mnt/c) keeps one of.
case_pairs() {
    awk '{ key = tolower($0); if (key in seen) { print seen[key] " and " $0; found = 1 } else seen[key] = $0 }
        END { exit found }'
}

# commands DB OUT [FILE=LIKE]...: OUT/compile_commands.json with DB's entry for each FILE, or,
# for FILE=LIKE, LIKE's entry made FILE's; "commands werror DB - FILE..." compiles each FILE
# with its entry and -Werror, its object thrown away (werror DBDIR FILE...); "commands keys DB
# OUT FILE... =SETTING" writes to OUT, for each FILE that preprocesses, "KEY FILE": a hash of
# SETTING, its command and what it reads: the files that the compiler's dependency file of the
# build's own object lists, with their contents, or, without one newer than FILE, its text
# preprocessed, comments kept.
commands() {
    python3 - "$@" <<'PY'
import hashlib, json, os, shlex, subprocess, sys
mode, db, out, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
setting = ""
if mode == "keys":
    setting, files = files[-1][1:], files[:-1]
entries = {os.path.realpath(e["file"]): e for e in json.load(open(db))}
picked, found = [], 0
for f in files:
    path, _, like = f.partition("=")
    e = entries.get(os.path.realpath(like or path))
    if e is None:
        print(f"{like or path}: not in the build's compile commands"); found = 1; continue
    args = shlex.split(e["command"]) if "command" in e else list(e["arguments"])
    args[args.index("-c") + 1] = os.path.realpath(path)
    if like:
        args[args.index("-o") + 1] = os.path.realpath(path) + ".obj"
    picked.append({"directory": e["directory"], "file": os.path.realpath(path), "arguments": args})
if mode == "db":
    os.makedirs(out, exist_ok=True)
    json.dump(picked, open(os.path.join(out, "compile_commands.json"), "w"))
elif mode == "keys":
    import concurrent.futures, re
    contents = {}
    def content(path):
        if path not in contents:
            with open(path, "rb") as file:
                contents[path] = hashlib.sha256(file.read()).digest()
        return contents[path]
    # The files that the build's own compile of it read, from the compiler's dependency file, when
    # that is newer than the file itself; else the file preprocessed.
    def read_files(f, e, args):
        depfile = os.path.join(e["directory"], e["arguments"][e["arguments"].index("-o") + 1] + ".d")
        try:
            if os.path.getmtime(depfile) < os.path.getmtime(e["file"]):
                return None
            text = open(depfile, encoding="utf-8", errors="surrogateescape").read()
        except OSError:
            return None
        text = text.split(":", 1)[1].replace("\\\n", " ")
        paths = [p.replace("\\ ", " ").replace("\\#", "#").replace("$$", "$") for p in re.findall(r"(?:\\.|[^\s\\])+", text)]
        try:
            return b"".join(p.encode("utf-8", "surrogateescape") + b"\0" + content(os.path.join(e["directory"], p)) for p in paths)
        except OSError:
            return None
    def key(pair):
        f, e = pair
        args = list(e["arguments"])
        at = args.index("-o")
        del args[at:at + 2]
        read = read_files(f, e, args)
        if read is None:
            args[args.index("-c")] = "-E"
            r = subprocess.run(args + ["-P", "-C"], cwd=e["directory"], capture_output=True)
            if r.returncode:
                return None
            read = r.stdout
        h = hashlib.sha256(setting.encode() + b"\0" + "\0".join(args).encode() + b"\0" + read)
        return h.hexdigest() + " " + f + "\n"
    named = [f for f in files if entries.get(os.path.realpath(f.partition("=")[2] or f.partition("=")[0]))]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        lines = list(pool.map(key, zip(named, picked)))
    with open(out, "w") as keys:
        for line in lines:
            if line is None:
                found = 1
            else:
                keys.write(line)
else:
    for e in picked:
        args = list(e["arguments"])
        args[args.index("-o") + 1] = os.devnull
        r = subprocess.run(args + ["-Werror", "-fexec-charset=CP1251"], cwd=e["directory"], capture_output=True, text=True)
        if r.returncode:
            print(r.stderr.strip()); found = 1
sys.exit(found)
PY
}
werror() { _db=$1; shift; commands werror "$_db/compile_commands.json" - "$@"; }

echo "lint: shellcheck $(shellcheck --version | sed -n 's/^version: //p'), $(clang-tidy --version | grep -o 'version [0-9.]*'), $(cppcheck --version), $(clang-format --version | grep -o 'version [0-9.]*')"
# shellcheck disable=SC2046 # one word a file; the project's names have no blanks
{
    test_case shellcheck
    out=$(shellcheck -f gcc $(shell_scripts)) || fail "$out"
    test_case "clang-tidy, the product"
    out=$(tidy "$work/db" --analyzer $(product_sources)) || fail "$out"
    test_case "clang-tidy, the rest"
    out=$(tidy "$work/db" $(other_sources)) || fail "$out"
    test_case cppcheck
    out=$(cppcheck_files $(product_sources) $(other_sources)) || fail "$out"
    test_case clang-format
    out=$(format_files $(cxx_files)) && fail "$out"
    test_case -Werror
    out=$(werror "$work/db" $(product_sources)) || fail "$out"
    test_case "tools' words in one language"
    out=$(tool_words $(shell_scripts)) || fail "$out"
    test_case "sourcing one way"
    out=$(upward_sources $(shell_scripts)) || fail "$out"
    test_case "names apart on any disk"
    out=$(project_files | awk '{ print; while (sub("/[^/]*$", "")) print }' | sort -u | case_pairs) || fail "$out"
}

# Positive controls: a fault planted for each tool, which it must report, read afresh every
# time. They lie in the build's folder, below the checkout, so that each tool reads the
# project's own settings.
tidy_clean=""
plants="$build/lint-plants"
rm -rf "$plants"
mkdir -p "$plants"
printf '#!/bin/sh\nrm -rf $1/build\n' >"$plants/unquoted.sh"
printf '#!/bin/sh\nformat=$(%s -f "$1" | sed -n "s/.*file format //p")\n' objdump >"$plants/words.sh"
printf '#!/bin/sh\nformat=$(LC_ALL=ru_RU.UTF-8 %s -f "$1")\n' objdump >"$plants/words-other-locale.sh"
printf '#!/bin/sh\nformat=$(LC_ALL=C sort "$1" | %s -f -)\n' objdump >"$plants/words-other-command.sh"
printf '#!/bin/sh\nformat=$(LC_ALL=C TZ=UTC %s -f "$1" | LC_ALL=C sort)\nv=$(env LC_ALL=C git log)\n' objdump >"$plants/words-good.sh"
mkdir -p "$plants/harness"
printf '# shellcheck shell=sh\n. "$top/release/buildinfo.sh"\n' >"$plants/harness/upward.sh"
printf '#include <string>\n#include <utility>\n\nint Moved() {\n    std::string a = "text";\n    std::string b = std::move(a);\n    return static_cast<int>(a.size() + b.size());\n}\n' >"$plants/moved.cpp"
printf 'int Deref(bool some) {\n    int value = 1;\n    int* p = nullptr;\n    if (some)\n        p = &value;\n    return *p;\n}\n' >"$plants/null.cpp"
printf 'static int __Reserved() {\n    return 1;\n}\n\nint Uses() {\n    return __Reserved();\n}\n' >"$plants/reserved.cpp"
printf 'int Past() {\n    int a[2] = {0, 0};\n    return a[2];\n}\n' >"$plants/past.cpp"
printf 'int Long() {\n    return 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15 + 16 + 17 + 18 + 19 + 20 + 21;\n}\n' >"$plants/long.cpp"
{ cat app/WinMain.cpp; printf '\nstatic int Unused() {\n    int unused = 0;\n    return 1;\n}\n'; } >"$plants/warning.cpp"
printf '#include "tests/kept.h"\n\ndouble Kept() {\n    return Header();\n}\n' >"$plants/kept.cpp"
commands db "$work/db/compile_commands.json" "$work/plantdb" "$plants/moved.cpp=$src/app/WinMain.cpp" \
    "$plants/null.cpp=$src/app/WinMain.cpp" "$plants/reserved.cpp=$src/app/WinMain.cpp" "$plants/unreadable.cpp=$src/app/WinMain.cpp" \
    "$plants/warning.cpp=$src/app/WinMain.cpp" "$plants/kept.cpp=$src/app/WinMain.cpp" >/dev/null
# The results kept: a file that passed, read again once its header holds a fault, and once a
# NOLINT that hid one is taken away. The header lies where .clang-tidy's header filter reads,
# and includes nothing, so that each row costs little.
tidy_clean="$plants/clean"
kept_header() {
    mkdir -p "$plants/tests"
    printf '#pragma once\n\ndouble Kept();\n\ninline double Header() {\n    int a = 1;\n    int b = 3;\n' >"$plants/tests/kept.h"
    printf '    return 1.0 * (%s);%s\n}\n' "$1" "$2" >>"$plants/tests/kept.h"
}
# Both ways of reading what a file reads: preprocessed, then from a dependency file as the
# compiler writes one.
rm -f "$plants/kept.cpp.obj.d"
for way in preprocessed dependencies; do
    if [ $way = dependencies ]; then
        rm -rf "$tidy_clean"
        printf '%s: %s \\\n %s\n' "$plants/kept.cpp.obj" "$plants/kept.cpp" "$plants/tests/kept.h" >"$plants/kept.cpp.obj.d"
    fi
while IFS='|' read -r name moved nolint want; do
    test_case "clang-tidy's kept results, $way, $name"
    kept_header "$moved" "$nolint"
    rc=0
    out=$(tidy "$work/plantdb" "$plants/kept.cpp" 2>&1) || rc=$?
    if [ -z "$want" ]; then
        [ $rc -eq 0 ] || fail "it failed a clean file: $out"
    else
        [ $rc -ne 0 ] || fail "it passed a fault in the header of a file kept as clean"
        printf '%s\n' "$out" | grep -q -- "$want" || fail "no $want in what it said: $out"
    fi
done <<ROWS
a clean file|a + b||
its header given a fault|a / b||bugprone-integer-division
the fault under a NOLINT|a / b|  // NOLINT(bugprone-integer-division)|
the NOLINT taken away|a / b||bugprone-integer-division
ROWS
[ -n "$(ls "$tidy_clean" 2>/dev/null)" ] || fail "no clean result was kept"
done
tidy_clean=""
while IFS='|' read -r tool want command; do
    test_case "$tool control"
    out=$(eval "$command" 2>&1) && fail "it passed a planted fault: $command"
    printf '%s\n' "$out" | grep -q -- "$want" || fail "no $want in what it said: $out"
done <<ROWS
shellcheck|SC2086|shellcheck -f gcc "$plants/unquoted.sh"
clang-tidy|bugprone-use-after-move|tidy "$work/plantdb" --analyzer "$plants/moved.cpp"
clang-tidy, a reserved name|bugprone-reserved-identifier|tidy "$work/plantdb" "$plants/reserved.cpp"
clang-tidy's analyzer|clang-analyzer-core.NullDereference|tidy "$work/plantdb" --analyzer "$plants/null.cpp"
clang-tidy on a file it cannot read|unreadable.cpp|tidy "$work/plantdb" "$plants/unreadable.cpp"
cppcheck|arrayIndexOutOfBounds|cppcheck_files "$plants/past.cpp"
clang-format|long.cpp:2:|format_files "$plants/long.cpp" && false
-Werror|unused-variable|werror "$work/plantdb" "$plants/warning.cpp"
tools' words|words.sh:2:|tool_words "$plants/words.sh"
tools' words in another locale|words-other-locale.sh:2:|tool_words "$plants/words-other-locale.sh"
tools' words, LC_ALL=C on another command|words-other-command.sh:2:|tool_words "$plants/words-other-command.sh"
sourcing one way|harness/upward.sh:2: sources release/buildinfo.sh|(cd "$plants" && upward_sources harness/upward.sh)
names apart|harness/BoxProbe.cpp and harness/boxprobe.cpp|printf '%s\\n' harness/BoxProbe.cpp harness/RelayTrace.h harness/boxprobe.cpp | case_pairs
ROWS
# The negative control: LC_ALL=C on each tool's own command, among other assignments and env's.
test_case "tools' words, each command in the C locale"
out=$(tool_words "$plants/words-good.sh") || fail "it refused a line that keeps to LC_ALL=C: $out"
rm -rf "$plants"

verdict
