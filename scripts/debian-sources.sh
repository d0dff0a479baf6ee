# Sourced by the scripts that build libraries from Debian's own source packages into a
# prefix of the cache folder. The system's apt configuration is never touched: the source
# list and its indexes live in the cache folder. Needs `cache` (the cache folder), `jobs`,
# `sources` (the source packages) and a `log` function; sets `pins` to the sources' newest
# indexed versions, one "package=version" line each. Then open_prefix, srcdir and
# build_streams below do the rest.

apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/sources.list" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::status=/dev/null" -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)")

refresh_lists() {
  echo "$(basename "$0"): índices de fuentes de Debian" >&2
  apt-get "${apt_opts[@]}" -qq update >&2
}

versions() {
  local p v
  for p in "${sources[@]}"; do
    v=$(apt-cache "${apt_opts[@]}" showsrc "$p" 2>/dev/null |
      awk '/^Version:/ {print $2}' | sort -V | tail -n 1)
    [ -n "$v" ] || return 1
    echo "$p=$v"
  done
}

ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1 || refresh_lists
pins=$(versions) || {
  refresh_lists
  pins=$(versions)
}

# Unpacks the pinned sources into $1. A newer point release may have replaced an indexed
# version on the mirror, so a failure refreshes the indexes and starts the script again.
fetch_sources() {
  # shellcheck disable=SC2046
  (cd "$1" && apt-get "${apt_opts[@]}" -qq source $(echo "$pins") >"$1/../source.log" 2>&1) || {
    [ -z "${ORVELO_DEPS_RETRY:-}" ] || {
      cat "$1/../source.log" >&2
      exit 1
    }
    refresh_lists
    ORVELO_DEPS_RETRY=1 exec "$0"
  }
}

srcdir() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1; }

# open_prefix NAME [FILE...] sets `prefix` to $cache/NAME-KEY, KEY taken from the calling
# script, this helper, the FILEs and the pins, so that a change to any of them builds anew.
# When that prefix is complete it prints it and ends the script; otherwise it waits for any
# other checkout on the machine building it (they share the cache), then unpacks the
# sources afresh into $work/src.
open_prefix() {
  local name=$1 key
  shift
  key=$( (cat "$0" "${BASH_SOURCE[0]}" "$@"; echo "$pins") | sha256sum | cut -c1-16)
  prefix=$cache/$name-$key
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
  fi
  exec 9>"$cache/$name-$key.lock"
  flock 9
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
  fi
  work=$cache/work-$name-$key
  rm -rf "$work" "$prefix"
  mkdir -p "$work/src" "$prefix"
  log "fuentes: $(echo "$pins" | tr '\n' ' ')"
  fetch_sources "$work/src"
}

# build_streams FUNCTION... runs the build functions at once, each with its log in $work;
# then marks the prefix complete and prints it, or shows the failed ones' last lines and
# ends the script with status 1.
build_streams() {
  local started pids=() failed=0 i=0 stream
  started=$(date +%s)
  for stream in "$@"; do
    ("$stream" >"$work/$stream.log" 2>&1) &
    pids+=($!)
  done
  for stream in "$@"; do
    if ! wait "${pids[$i]}"; then
      log "falló $stream; últimas líneas de $work/$stream.log:"
      tail -n 30 "$work/$stream.log" >&2
      failed=1
    fi
    i=$((i + 1))
  done
  [ "$failed" -eq 0 ] || exit 1
  echo "$pins" >"$prefix/sources.txt"
  touch "$prefix/.complete"
  rm -rf "$work"
  log "listo en $(($(date +%s) - started)) s con $jobs núcleos: $prefix"
  echo "$prefix"
}
