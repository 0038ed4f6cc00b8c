# shellcheck shell=sh disable=SC2154 # $dir, $home, $user, $test_line and the rest: tests/newcomer-place.sh's
# A Russian desktop: ru_RU.UTF-8 for every tool's words, umask 077, a Cyrillic folder with
# a space, at a terminal of its own: every test, and the demo (the tests' Wine prefixes gone first).
at_terminal "$plain_user" "$logs/russian-desktop.run.log" "umask 077 && cd 'Мои игры/vk' &&
    LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 tools/test.sh && rm -rf build/wine-win* && LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 tools/demo.sh" ||
    { cat "$logs/russian-desktop.run.log"; echo "newcomer-test: the README's commands failed under ru_RU.UTF-8"; return 1; }
cat "$logs/russian-desktop.run.log"
grep -q 'Все отлично!' "$logs/russian-desktop.run.log" || { echo "newcomer-test: the demo did not patch"; return 1; }
no_skips "$home/Мои игры/vk" && owned_by "$home/Мои игры/vk" "$plain_user" && no_mounts "$home/Мои игры/vk"
