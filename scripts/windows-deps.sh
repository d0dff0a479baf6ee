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
sources=(libsodium curl libarchive re2 utf8proc fmtlib googletest expat cpp-httplib
  libjpeg-turbo freetype lcms2 openjpeg2 poppler leptonlib tesseract)

log() { echo "windows-deps: $*" >&2; }

# shellcheck source=scripts/debian-sources.sh
. "$here/scripts/debian-sources.sh"
open_prefix windows "$toolchain" "$here"/scripts/windows-iconv/*

# The streams run at once; each gets a quarter of the cores (tesseract's and poppler's are the
# longest).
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

# The OCR worker's PDF renderer: poppler's C++ interface on its Splash backend, with the
# decoders and colour management Debian's poppler renders with, so that a page becomes the
# same pixels as on Linux. MinGW has no iconv, which poppler's C++ interface needs for its
# UTF-16 strings; scripts/windows-iconv holds those conversions alone.
build_poppler() {
  local iconv=$here/scripts/windows-iconv
  mkdir -p "$prefix/include" "$prefix/lib" "$work/build/iconv"
  $host-gcc-posix -O2 -c "$iconv/iconv.c" -o "$work/build/iconv/iconv.o"
  $host-ar rcs "$prefix/lib/libiconv.a" "$work/build/iconv/iconv.o"
  cp "$iconv/iconv.h" "$prefix/include/"
  # The SIMD decoders need nasm; the C ones give the same pixels for the default IDCT.
  cmake_lib jpeg "$(srcdir libjpeg-turbo)" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=OFF -DWITH_JPEG8=OFF
  # With zlib disabled freetype would build its own copy, whose symbols clash with zlib.
  cmake_lib freetype "$(srcdir freetype)" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  cmake_lib openjpeg "$(srcdir openjpeg2)" -DBUILD_CODEC=OFF -DBUILD_JPIP=OFF \
    -DBUILD_JAVA=OFF -DBUILD_DOC=OFF
  cd "$(srcdir lcms2)"
  ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    --without-jpeg --without-tiff --without-zlib CC=$host-gcc-posix
  make -j "$per" -C src
  make -C src install
  make -C include install
  make install-pkgconfigDATA
  cmake_lib poppler "$(srcdir poppler)" -DENABLE_CPP=ON -DENABLE_UTILS=OFF -DENABLE_GLIB=OFF \
    -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_BOOST=OFF \
    -DENABLE_LIBCURL=OFF -DENABLE_NSS3=OFF -DENABLE_GPGME=OFF -DENABLE_DCTDECODER=libjpeg \
    -DENABLE_LIBOPENJPEG=openjpeg2 -DENABLE_CMS=lcms2 -DENABLE_RELOCATABLE=OFF \
    -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
    -DBUILD_MANUAL_TESTS=OFF -DRUN_GPERF_IF_PRESENT=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF \
    -DWITH_Cairo=OFF -DWITH_NSS3=OFF -DFONT_CONFIGURATION=win32 -DCMAKE_CXX_FLAGS=-DOPJ_STATIC
  # The .pc files name only what shared linking needs.
  sed -i 's|^Libs: .*$|Libs: -L${libdir} -lpoppler -lfreetype -llcms2 -lopenjp2 -ljpeg -lz|' \
    "$prefix/lib/pkgconfig/poppler.pc"
  sed -i -e 's|^Cflags: \(.*\)$|Cflags: \1 -DPOPPLER_CPP_STATIC_DEFINE|' \
    -e 's|^Libs: \(.*\)$|Libs: \1 -liconv|' "$prefix/lib/pkgconfig/poppler-cpp.pc"
}

# The recogniser as on Linux (see linux-deps.sh): tesseract with LTO, line images kept as
# images, no OpenMP, on a leptonica that reads and writes no image files, which the worker
# never asks of it (nor the bitmap fonts of tesseract's debugging images, which would need
# them). Its objects carry machine code beside the code for LTO: the worker's own link
# optimises across them, the test programs' links through lld, which cannot read GCC's LTO
# code, take the machine code. (An LTO step here, into one relocatable object, makes
# MinGW's GCC 12 crash.)
build_tesseract() {
  cmake_lib leptonica "$(srcdir leptonlib)" -DSW_BUILD=OFF -DBUILD_PROG=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
  local d b=$work/build/tesseract
  d=$(srcdir tesseract)
  cmake -S "$d" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DORVELO_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF -DGRAPHICS_DISABLED=ON -DOPENMP_BUILD=OFF \
    -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON -DENABLE_LTO=OFF -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
    -DINSTALL_CONFIGS=OFF -DBUILD_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON \
    -DCMAKE_AR=/usr/bin/$host-gcc-ar-posix -DCMAKE_RANLIB=/usr/bin/$host-gcc-ranlib-posix \
    "-DCMAKE_CXX_FLAGS=-DTESSERACT_IMAGEDATA_AS_PIX -DTESSERACT_DISABLE_DEBUG_FONTS -flto=auto \
-ffat-lto-objects"
  # Only the library: the command-line program would cost an LTO link of its own.
  cmake --build "$b" -j "$per" --target libtesseract
  mkdir -p "$prefix/include/tesseract"
  cp "$b/libtesseract53.a" "$prefix/lib/libtesseract.a"
  cp "$d"/include/tesseract/*.h "$b"/include/tesseract/version.h "$prefix/include/tesseract/"
  cat >"$prefix/lib/pkgconfig/tesseract.pc" <<EOF
prefix=$prefix
Name: tesseract
Description: OCR engine
Version: $(sed -n 's/^#define TESSERACT_VERSION_STR "\(.*\)"/\1/p' "$b/include/tesseract/version.h")
Requires.private: lept
Libs: -L\${prefix}/lib -ltesseract -lws2_32
Cflags: -I\${prefix}/include
EOF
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

build_streams build_tesseract build_poppler build_curl build_archive build_sodium build_small headers
