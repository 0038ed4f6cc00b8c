# shellcheck shell=sh
# Sourced by make-release.sh.
# write_player_note TEMPLATE MESSAGES_H TARGETS SUPPORT_URL: the note for players that goes
# beside the download, as Notepad reads it on any Windows (UTF-8 with a BOM, CR LF): TEMPLATE
# with the boxes' captions and texts from MESSAGES_H, the files from TARGETS (the build's
# patch-targets.txt) and where to get help. Returns 1, writing nothing, when a value is
# missing or a placeholder stays unfilled.
write_player_note() {
    _note=$(SUPPORT_URL="$4" awk -v messages="$2" -v targets="$3" '
        # fill LINE TOKEN VALUE: LINE with every TOKEN replaced by VALUE, taken literally.
        function fill(line, token, value,    at, done) {
            done = ""
            while ((at = index(line, token)) > 0) {
                done = done substr(line, 1, at - 1) value
                line = substr(line, at + length(token))
            }
            return done line
        }
        BEGIN {
            while ((getline line < messages) > 0)
                if (line ~ /^#define VESKARN_[A-Z_]+ "[^"\\]*"$/) {
                    split(line, word, " ")
                    value[word[2]] = substr(line, index(line, "\"") + 1)
                    sub(/"$/, "", value[word[2]])
                }
            while ((getline line < targets) > 0) {
                split(line, field, " ")
                files = files "   " fill(field[1], "/", "\\") "\n"
            }
            help = ENVIRON["SUPPORT_URL"]
            if (help == "") help = "Адрес поддержки издатель не указал."
            split("SUCCESS_CAPTION SUCCESS_TEXT FAILURE_CAPTION FAILURE_TEXT", names, " ")
            for (i in names)
                if (!(("VESKARN_" names[i]) in value)) { print "no " names[i] " in " messages > "/dev/stderr"; exit 1 }
            if (files == "") { print "no files in " targets > "/dev/stderr"; exit 1 }
        }
        $0 == "@TARGETS@" { printf "%s", files; next }
        {
            for (i in names) $0 = fill($0, "@" names[i] "@", value["VESKARN_" names[i]])
            print fill($0, "@SUPPORT@", help)
        }
    ' "$1") || return 1
    if printf '%s\n' "$_note" | grep -q '@[A-Z_]*@'; then
        echo "player's note: a placeholder is left unfilled in $1" >&2
        return 1
    fi
    printf '\357\273\277'
    printf '%s\n' "$_note" | sed 's/$/\r/'
}
