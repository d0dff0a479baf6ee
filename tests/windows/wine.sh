#!/usr/bin/env bash
# Runs Windows programs of the build under wine64, headless, in a private prefix.
#   wine.sh <folder> <tar.exe> <program.exe> [args...]   run a program (the tests' emulator)
#   wine.sh <folder> <tar.exe> --init                    only make the prefix and start its server
#   wine.sh <folder> --stop                              end this prefix's wineserver
# <folder> holds the prefix and the locale. The first call makes the prefix, with <tar.exe>
# (a bsdtar.exe cross-built from the same libarchive, what Windows 10 and later ship) as
# %SystemRoot%\System32\tar.exe; a persistent wineserver then serves every later start
# (about half a second instead of five).
set -euo pipefail

dir=$1
shift
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
export WINEPREFIX=$dir/prefix
# Quiet unless a test asks for one of Wine's checks.
export WINEDEBUG=${ORVELO_WINE_DEBUG:--all}
# No Mono or Gecko installer dialogs; no display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine maps file names through the Unix locale: without a UTF-8 one, «José» is lost. The
# Mexican locale also gives the code pages the users' Windows has (ANSI 1252, OEM 850).
export LOCPATH=$dir/locale
locale=es_MX.UTF-8
loader=/usr/lib/wine/wine64
[ -x "$loader" ] || loader=$(command -v wine64 || command -v wine)

if [ "${1:-}" = "--stop" ]; then
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
  exit 0
fi

tar=$1
shift
if [ ! -f "$dir/.ready" ]; then
  exec 9>"$dir/.lock"
  flock 9
  if [ ! -f "$dir/.ready" ]; then
    rm -rf "$WINEPREFIX" "$LOCPATH"
    mkdir -p "$LOCPATH"
    localedef -i es_MX -f UTF-8 "$LOCPATH/es_MX.UTF-8" >/dev/null 2>&1 ||
      [ -d "$LOCPATH/es_MX.UTF-8" ]
    LC_ALL=$locale wineboot -i >/dev/null 2>&1
    wineserver -w
    cp "$tar" "$WINEPREFIX/drive_c/windows/system32/tar.exe"
    touch "$dir/.ready"
  fi
  exec 9>&-
fi
# Starting one when it already runs does nothing.
wineserver -p </dev/null >/dev/null 2>&1 || true
if [ "${1:-}" = "--init" ]; then
  # The first program started brings up Wine's own services, which then live as long as
  # the server; started here they hold /dev/null, not the output pipe of a test, whose
  # reader would otherwise wait for them until its time runs out.
  LC_ALL=$locale "$loader" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  exit 0
fi
LC_ALL=$locale exec "$loader" "$@"
