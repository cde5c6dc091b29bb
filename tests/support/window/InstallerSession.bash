# For the tests of the setups: where this user's installation goes and what
# registers it, and setups and uninstallers run as a user runs them. Sourced
# after WineSession.bash, once start_wine_session has run; needs work.

# A setup speaks the user's language, which Wine takes from LC_MESSAGES: not
# the English that the suites comparing messages pin, but the session's.
unset LC_MESSAGES

# A Windows folder of this user (%NAME%) as a Linux path.
user_folder() {
    local folder
    folder=$(wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r')
    winepath -u "$folder" 2>/dev/null
}
programs=$(user_folder LOCALAPPDATA)/Programs/kyoyu
shortcut=$(user_folder APPDATA)'/Microsoft/Windows/Start Menu/Programs/kyoyu.lnk'
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kyoyu'
# A value of the registration; reg writes in code page 932.
registered() { wine reg query "$key" /v "$1" </dev/null 2>/dev/null | iconv -f CP932 -t UTF-8 | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }
windows_path() { winepath -w "$1" 2>/dev/null; }

# What a run that failed half-way may have left.
forget_installation() {
    rm -rf "$programs" "$shortcut"
    wine reg delete "$key" /f </dev/null >/dev/null 2>&1 || true
}

# Runs a Windows command line as written, through a batch file (in code page
# 932, as cmd reads it), and returns its status: setups take /D= and _?= only
# unquoted, and Wine quotes every argument with a space. What a batch file
# reads as cmd's own is escaped (% everywhere; &, |, <, > and ^ outside
# quotes), so that the line reaches the program as CreateProcess gives it.
run_as_written() {
    local line="" char quoted=0 i
    for ((i = 0; i < ${#1}; i++)); do
        char=${1:i:1}
        case $char in
            '"') quoted=$((1 - quoted)) ;;
            %) char=%% ;;
            '&' | '|' | '<' | '>' | '^') [ "$quoted" = 1 ] || char=^$char ;;
        esac
        line+=$char
    done
    printf '%s\r\n' "$line" | iconv -f UTF-8 -t CP932 >"$work/run.bat" || fail "cannot write $1 in code page 932"
    wine cmd /c "$(windows_path "$work/run.bat")" </dev/null >/dev/null 2>&1
}

# The copy of an uninstaller in TEMP, which the registered one starts and
# does not wait for: true while one runs in this prefix.
uninstaller_copy_runs() {
    local cmdline
    for cmdline in $(grep -lasF '~nsu' /proc/[0-9]*/cmdline); do
        { tr '\0' '\n' <"${cmdline%/cmdline}/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
}

# Everything an install of FOLDER consists of: its files and their bytes,
# the registration and the Start menu entry.
installation_state() {
    (cd "$1" 2>/dev/null && find . -type f -exec md5sum {} + | sort)
    wine reg query "$key" </dev/null 2>/dev/null | tr -d '\r' | sort
    [ ! -e "$shortcut" ] || md5sum <"$shortcut"
}

# The texts that a Wine program's windows and message boxes were given, one
# a line (a line end as a space), from its trace in FILE (WINEDEBUG=+win for
# windows, +msgbox for message boxes), which writes \XXXX for a character.
wine_texts() {
    python3 - "$1" <<'PYTHON'
import re, sys
pattern = re.compile(r'(?:set_window_text|MSGBOX_OnInit) L"((?:[^"\\]|\\.)*)"')
def character(escape):
    code = escape.group(1)
    return {"r": "", "n": " ", "t": "\t"}.get(code, code) if len(code) == 1 else chr(int(code, 16))
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    found = pattern.search(line)
    if found:
        print(re.sub(r"\\([0-9a-f]{4}|.)", character, found.group(1)))
PYTHON
}
