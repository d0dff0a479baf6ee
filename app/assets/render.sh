#!/bin/sh
# Renders the PNGs from their SVG sources with headless Chromium (Debian package chromium),
# on a transparent background. Run it from anywhere after changing an SVG.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
render() { # svg png width height
  printf '<html><body style="margin:0"><img src="file://%s" width="%s" height="%s"></body></html>' \
    "$here/$1" "$3" "$4" >"$tmp/page.html"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
    --default-background-color=00000000 --window-size="$3,$4" \
    --screenshot="$here/$2" "file://$tmp/page.html" >/dev/null 2>&1
}
render logo.svg logo.png 336 112
render bot.svg bot.png 96 96
render bot.svg favicon.png 64 64
