# The Wine set-up every Windows program of a build shares, for the build
# folder in $1 (absolute or relative). Sourced, not run: by wine-env.sh (a
# whole session) and by wine-run.sh (one program).
#   - a private 32-bit prefix inside the build folder, so nothing touches
#     ~/.wine and 64-bit Wine is never needed;
#   - no Mono or Gecko prompt, no debug chatter;
#   - the ja_JP.UTF-8 locale built into the build folder (the machine's
#     locales are left as they are), so the ANSI code page is 932, as on a
#     Japanese Windows.

mkdir -p "$1"
kyoyu_wine_dir=$(cd "$1" && pwd)/wine
mkdir -p "$kyoyu_wine_dir/prefix" "$kyoyu_wine_dir/locale"

export WINEPREFIX="$kyoyu_wine_dir/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LOCPATH="$kyoyu_wine_dir/locale"

if [ ! -e "$LOCPATH/ja_JP.UTF-8/LC_CTYPE" ]; then
    # localedef exits 1 on mere warnings; the files it leaves are what counts.
    localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" 2>/dev/null || true
    [ -e "$LOCPATH/ja_JP.UTF-8/LC_CTYPE" ] || { echo "cannot build the ja_JP.UTF-8 locale" >&2; exit 1; }
fi
# After the locale exists, so the shell itself can take it. LC_ALL and the
# others would win over LANG.
unset LC_ALL LC_CTYPE LANGUAGE
export LANG=ja_JP.UTF-8
