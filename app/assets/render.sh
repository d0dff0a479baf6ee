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
# The Windows icon: the same figure at the sizes Explorer and the taskbar ask for, each
# stored as PNG inside the .ico (read so by Windows Vista and later).
for size in 16 32 48 256; do
  render bot.svg "icon-$size.png" "$size" "$size"
done
python3 - "$here" <<'PY'
import struct, sys
here = sys.argv[1]
sizes = [16, 32, 48, 256]
images = [open(f"{here}/icon-{s}.png", "rb").read() for s in sizes]
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for s, data in zip(sizes, images):
    out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open(f"{here}/orvelo.ico", "wb").write(out + b"".join(images))
PY
rm -f "$here"/icon-*.png
