#!/usr/bin/env bash
# Cross-builds Orvelo's libraries for Windows from Debian's own source packages into a
# static prefix outside the checkout, and prints the prefix. The prefix is named after
# this script's content, the toolchain file and the source versions, so a second run
# finds it and does nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${ORVELO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvelo}
jobs=${JOBS:-$(nproc)}
toolchain=$here/cmake/mingw.cmake
host=x86_64-w64-mingw32
sources=(libsodium curl libarchive re2 utf8proc fmtlib googletest expat cpp-httplib)

log() { echo "windows-deps: $*" >&2; }

# shellcheck source=scripts/debian-sources.sh
. "$here/scripts/debian-sources.sh"
open_prefix windows "$toolchain"

# Four streams run at once; each gets a share of the cores.
per=$(((jobs + 3) / 4))
cmake_lib() {
  local name=$1 dir=$2
  shift 2
  cmake -S "$dir" -B "$work/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORVELO_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include "$@"
  cmake --build "$work/build/$name" -j "$per"
  cmake --install "$work/build/$name"
}

build_sodium() {
  local d
  d=$(srcdir libsodium)
  cd "$d"
  autoreconf -fi
  ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    CC=$host-gcc-posix
  make -j "$per"
  make install
  # Static use of the library needs SODIUM_STATIC, which its .pc does not say.
  sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DSODIUM_STATIC|' "$prefix/lib/pkgconfig/libsodium.pc"
}

build_curl() {
  # Cookies follow the standard domain rules, without a public-suffix list: no libpsl.
  cmake_lib curl "$(srcdir curl)" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_STATICLIB=ON -DUSE_WIN32_IDN=ON -DENABLE_UNICODE=ON -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_DISABLE_LDAP=ON -DBUILD_CURL_EXE=OFF -DENABLE_MANUAL=OFF \
    -DCURL_ZLIB=ON
  sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DCURL_STATICLIB|' "$prefix/lib/pkgconfig/libcurl.pc"
}

build_archive() {
  # CMake 3.25 crashes on the test that would run a Windows program to learn whether zlib
  # was built with ZLIB_WINAPI; Debian's MinGW zlib is not, so the answer is given.
  cmake_lib libarchive "$(srcdir libarchive)" -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_NETTLE=OFF -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF \
    -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF -DENABLE_LIBXML2=OFF \
    -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_PCRE2POSIX=OFF -DENABLE_CNG=OFF \
    -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_ZLIB=ON \
    -DENABLE_TAR=ON -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF \
    -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT=
  # The static library is libarchive_static.a while its .pc says -larchive.
  cp "$prefix/lib/libarchive_static.a" "$prefix/lib/libarchive.a"
  rm -f "$prefix/lib/libarchive.dll.a" "$prefix/bin/libarchive.dll"
  sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DLIBARCHIVE_STATIC|' "$prefix/lib/pkgconfig/libarchive.pc"
  # Windows 10 and later ship this same program as System32\tar.exe.
  cp "$work/build/libarchive/bin/bsdtar.exe" "$prefix/bin/bsdtar.exe"
}

build_small() {
  local d
  d=$(srcdir re2)
  make -C "$d" -j "$per" CXX=$host-g++-posix AR=$host-ar REBUILD_TABLES=1 \
    prefix="$prefix" obj/libre2.a
  make -C "$d" CXX=$host-g++-posix AR=$host-ar REBUILD_TABLES=1 prefix="$prefix" static-install
  cmake_lib utf8proc "$(srcdir utf8proc)" -DUTF8PROC_INSTALL=ON
  sed -i 's|UTF8PROC_EXPORTS|UTF8PROC_STATIC|' "$prefix/lib/pkgconfig/libutf8proc.pc"
  cmake_lib fmt "$(srcdir fmtlib)" -DFMT_TEST=OFF -DFMT_DOC=OFF
  cmake_lib googletest "$(srcdir googletest)" -Dgtest_disable_pthreads=OFF
  # Debian's patches to expat expect the autotools configuration (XML_DTD defined as 1).
  cd "$(srcdir expat)/expat"
  autoreconf -fi
  ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    --without-xmlwf --without-examples --without-tests --without-docbook CC=$host-gcc-posix
  make -j "$per"
  make install
  sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DXML_STATIC|' "$prefix/lib/pkgconfig/expat.pc"
}

headers() {
  # nlohmann-json is header-only as Debian installs it. Debian's httplib.h is split from a
  # shared library of its own; the source package holds the header-only original.
  mkdir -p "$prefix/include" "$prefix/share/cmake" "$prefix/lib/pkgconfig"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  cp "$(srcdir cpp-httplib)/httplib.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
Name: cpp-httplib
Description: header-only HTTP library
Version: $(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$prefix/include/httplib.h")
Cflags: -I\${prefix}/include
Libs: -lws2_32
EOF
}

build_streams build_curl build_archive build_sodium build_small headers
