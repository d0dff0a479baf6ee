#!/bin/sh
# Starts the sample portal on 127.0.0.1 and Orvelo pointed at it, with settings and downloads
# of its own under <build folder>/demo (the user's real settings are not touched). Orvelo
# opens the browser on its page; it ends a couple of minutes after the page is closed, and
# the sample portal with it.
set -eu
build=$(cd "${1:-build/release}" && pwd)
orvelo="$build/app/orvelo"
portal_bin="$build/tools/demo/demo-portal"
for f in "$orvelo" "$portal_bin"; do
  [ -x "$f" ] || { echo "falta $f: compila primero (make build)" >&2; exit 1; }
done

work="$build/demo"
mkdir -p "$work/appdata/Tandril" "$work/Descargas"
config="$work/appdata/Tandril/config.json"
if [ ! -f "$config" ]; then
  printf '{\n  "folder": "%s"\n}\n' "$work/Descargas" >"$config"
fi

out="$work/portal.out"
"$portal_bin" >"$out" &
portal_pid=$!
trap 'kill "$portal_pid" 2>/dev/null || true' EXIT INT TERM
i=0
while [ ! -s "$out" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
base=$(head -n 1 "$out")
[ -n "$base" ] || { echo "el portal de muestra no arrancó" >&2; exit 1; }

cat <<MSG
Portal de muestra en $base
Cuentas de muestra (ver tools/demo/README.md):
  usuario demo.caja   contraseña Demo2026!
  usuario demo.sofom  contraseña Prueba2026!
Descargas en $work/Descargas
Orvelo abre su página en el navegador (en http://127.0.0.1:47322/, o en un puerto propio si
otro usuario ya ocupa ese). Para volver a ella: $work/appdata/Tandril/abrir.html
MSG
APPDATA="$work/appdata" CNBV_BASE="$base" CNBV_UPDATE_URL="$base/sin-actualizaciones.json" "$orvelo"
