# Sourced by the scripts that build libraries from Debian's own source packages. The
# system's apt configuration is never touched: the source list and its indexes live in
# the cache folder. Needs `cache` (the cache folder) and `sources` (the source packages);
# sets `pins` to their newest indexed versions, one "package=version" line each.
# fetch_sources DIR unpacks them into DIR.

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

# Unpacks the pinned sources into $1; a newer point release may have replaced an indexed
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
