#!/usr/bin/env bash
# Runs Windows programs of the build under wine64, headless, in a private prefix.
#   wine.sh <folder> <program.exe> [args...]   run a program (the tests' emulator)
#   wine.sh <folder> --stop                    end this prefix's wineserver
# <folder> holds the prefix and the locale. The first call makes the prefix; a persistent
# wineserver then serves every later start (about half a second instead of five).
set -euo pipefail

dir=$1
shift
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
export WINEPREFIX=$dir/prefix
export WINEDEBUG=-all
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
    touch "$dir/.ready"
  fi
  exec 9>&-
fi
# Starting one when it already runs does nothing.
wineserver -p </dev/null >/dev/null 2>&1 || true
LC_ALL=$locale exec "$loader" "$@"
