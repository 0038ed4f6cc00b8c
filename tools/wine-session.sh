# Sourced by the scripts that run the patcher by hand (demo, screenshots, benchmark): a Wine
# prefix of their own on a display, the game's registry value, and a demo installation.
# Callers set WINEPREFIX first, then choose its kind with use_wine_lane.

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8

# use_wine_lane win32|win64: the prefix's kind, and the wineserver of that kind (Debian's
# wineserver wrapper always starts the 64-bit one). Without an argument: the kind of an
# existing prefix, else win64, where the patcher runs under WoW64 as on players' machines.
use_wine_lane() {
    _lane=${1:-}
    if [ -z "$_lane" ]; then
        _lane=win64
        if [ -f "$WINEPREFIX/system.reg" ] && grep -qx '#arch=win32' "$WINEPREFIX/system.reg"; then
            _lane=win32
        fi
    fi
    export WINEARCH=$_lane
    export WINESERVER=/usr/lib/wine/wineserver${_lane#win}
}

# The Windows form of a Unix path, through Wine's Z: drive.
winpath() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }

# Starts Xvfb on a free display and exports DISPLAY; stop_private_display ends it.
start_private_display() {
    _display_file=$(mktemp)
    Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$_display_file" </dev/null >/dev/null 2>&1 &
    _xvfb=$!
    while [ ! -s "$_display_file" ]; do sleep 0.05; done
    DISPLAY=":$(head -n 1 "$_display_file")"
    export DISPLAY
    rm -f "$_display_file"
}
stop_private_display() {
    [ -z "${_xvfb:-}" ] || kill "$_xvfb" 2>/dev/null || true
}

# A new wineserver and a ready prefix: Wine's desktop keeps the display it first started on,
# and the services that the first process starts keep its output open, so none is given.
start_wine() {
    "${WINESERVER:-wineserver}" -k >/dev/null 2>&1 || true
    "${WINESERVER:-wineserver}" -w >/dev/null 2>&1 || true
    wineboot -i </dev/null >/dev/null 2>&1
}

# make_unpatched_installation DIR: the three target files at their unpatched sizes.
make_unpatched_installation() {
    rm -rf "$1"
    mkdir -p "$1/Sound" "$1/Models"
    head -c 47889 /dev/urandom >"$1/Sound/Li13_01_84.mp3"
    head -c 22849 /dev/urandom >"$1/Sound/Sc1Gen_09.mp3"
    head -c 83730 /dev/urandom >"$1/Models/Sound.txt"
}

# set_app_path DIR: AppPath names DIR with a trailing backslash, as the game's installer
# leaves it. Through a .reg file: a trailing backslash does not survive a command line.
set_app_path() {
    _app_path="$(winpath "$1")\\"
    _reg=$(mktemp --suffix=.reg)
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brask\\Veskarn]\r\n"AppPath"="%s"\r\n' \
        "$(printf '%s' "$_app_path" | sed 's|\\|\\\\|g')" >"$_reg"
    wine regedit /S "$(winpath "$_reg")"
    rm -f "$_reg"
}
