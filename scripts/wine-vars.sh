# The Wine set-up every Windows program of a build shares, for the build
# folder in $1 (absolute or relative). Sourced, not run: by wine-env.sh (a
# whole session) and by wine-run.sh (one program).
#   - a private prefix inside the build folder, so nothing touches ~/.wine,
#     of the kind the build is for: 32-bit for win32, 64-bit for win64 (it
#     runs 32-bit programs too); CMake writes which in BUILD_DIR/wine/arch;
#   - no Mono or Gecko prompt, no debug chatter;
#   - the ja_JP.UTF-8 locale built into the build folder (the machine's
#     locales are left as they are), so the ANSI code page is 932, as on a
#     Japanese Windows.

[ -r "$1/wine/arch" ] || { echo "$1 is no configured Windows build (it has no wine/arch)" >&2; exit 1; }
kyoyu_wine_dir=$(cd "$1" && pwd)/wine
read -r WINEARCH <"$kyoyu_wine_dir/arch"
export WINEARCH
mkdir -p "$kyoyu_wine_dir/prefix" "$kyoyu_wine_dir/locale"

export WINEPREFIX="$kyoyu_wine_dir/prefix"
if [ "$WINEARCH" = win64 ]; then
    # Debian's `wine` always takes the 32-bit loader, which hands a 64-bit
    # program to start.exe in a process of its own. Each loader runs a program
    # of its own kind in the very process that was started, so that a caller's
    # $! is the program (to signal it, to find its window): in this session
    # `wine` is the 64-bit loader and `wine32` the 32-bit one.
    export PATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine64-session:$PATH"
fi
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
