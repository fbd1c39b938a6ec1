#!/usr/bin/env bash
# Sets up this Debian 12 machine to build, package and test the client for 64-bit Windows
# (run as root): the mingw-w64 cross compilers, Wine, NSIS and fonts from Debian's packages,
# then the libraries the client links, built for Windows from Debian's own source packages
# into one cache prefix outside the repository:
#   SQLite (one DLL with FTS5, shared by Qt's driver and the client), OpenSSL 3 (SMTPS),
#   Qt 5.15.8 qtbase and qtsvg, libxlsxwriter, libzip.
# Every step leaves a stamp in the cache and is skipped when its stamp is there, so a second
# run takes seconds. Qt takes about an hour on two cores; long steps run under nice and print
# their time.
#
#   WIN_CACHE  the cache folder (default /var/cache/tarveks-windows); the libraries land in
#              $WIN_CACHE/prefix, the sources in $WIN_CACHE/src.
#   JOBS       parallel compile jobs (default: the number of cores)
# Arguments: step names (sources, zlib, sqlite, openssl, qtbase, qtsvg, libxlsxwriter, libzip,
# wineprefix) build only those.
set -euo pipefail
HERE="$(cd "$(dirname "$0")/.." && pwd)"
WIN_CACHE="${WIN_CACHE:-/var/cache/tarveks-windows}"
PREFIX="$WIN_CACHE/prefix"
SRC="$WIN_CACHE/src"
STAMPS="$WIN_CACHE/stamps"
JOBS="${JOBS:-$(nproc)}"
HOST=x86_64-w64-mingw32
export DEBIAN_FRONTEND=noninteractive
mkdir -p "$PREFIX" "$SRC" "$STAMPS"

step() {  # step NAME FUNCTION: runs FUNCTION unless NAME is stamped, and prints its time
  local name=$1 fn=$2
  if [ -e "$STAMPS/$name" ]; then echo "== $name: already built"; return; fi
  echo "== $name: building ($(date -u +%H:%M:%S))"
  local t0=$SECONDS
  "$fn"
  touch "$STAMPS/$name"
  echo "== $name: done in $((SECONDS - t0)) s"
}

packages() {
  apt-get update
  apt-get install -y --no-install-recommends \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev \
    wine wine64 nsis fonts-liberation fonts-liberation2 \
    dpkg-dev cmake make pkgconf perl python3 tcl xz-utils ca-certificates \
    qttranslations5-l10n python3-openpyxl python3-pyftpdlib zip unzip
}

sources() {
  # Source packages come from the same archive the machine installs from.
  local list=/etc/apt/sources.list.d/debian-src.sources
  if [ ! -e "$list" ]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$list"
    apt-get update
  fi
  cd "$SRC"
  for p in sqlite3 openssl qtbase-opensource-src qtsvg-opensource-src libxlsxwriter libzip; do
    if ! ls -d "$SRC"/*/ 2>/dev/null | grep -q "/$(srcdir_prefix "$p")"; then
      # The security archive may list a version whose source it no longer holds: then the
      # release's own source is taken.
      apt-get source "$p" || apt-get source "$p/bookworm-updates" || apt-get source "$p/bookworm"
    fi
  done
}
srcdir_prefix() {
  case $1 in
    qtbase-opensource-src) echo qtbase-opensource-src- ;;
    qtsvg-opensource-src) echo qtsvg-opensource-src- ;;
    *) echo "$1-" ;;
  esac
}
srcdir() { ls -d "$SRC/$(srcdir_prefix "$1")"*/ | head -1; }

sqlite() {
  # The amalgamation is generated natively, then compiled as one DLL.
  local d; d=$(srcdir sqlite3)
  rm -rf "$WIN_CACHE/build/sqlite"; mkdir -p "$WIN_CACHE/build/sqlite"; cd "$WIN_CACHE/build/sqlite"
  "$d/configure" >/dev/null
  make sqlite3.c >/dev/null
  nice $HOST-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS5 \
    -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_MATH_FUNCTIONS \
    "-DSQLITE_API=__declspec(dllexport)" -shared sqlite3.c -o libsqlite3-0.dll \
    -Wl,--out-implib,libsqlite3.dll.a
  mkdir -p "$PREFIX/bin" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
  cp libsqlite3-0.dll "$PREFIX/bin/"; cp libsqlite3.dll.a "$PREFIX/lib/"
  cp sqlite3.h sqlite3ext.h "$PREFIX/include/"
  local v; v=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' sqlite3.h)
  cat > "$PREFIX/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: SQLite
Description: SQL database engine
Version: $v
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
}

openssl() {
  local d; d=$(srcdir openssl)
  rm -rf "$WIN_CACHE/build/openssl"; cp -a "$d" "$WIN_CACHE/build/openssl"; cd "$WIN_CACHE/build/openssl"
  ./Configure mingw64 shared no-tests --cross-compile-prefix=$HOST- --prefix="$PREFIX" --libdir=lib >/dev/null
  nice make -j"$JOBS" >/dev/null
  make install_sw >/dev/null
}

toolchain_args() {
  echo "-DCMAKE_TOOLCHAIN_FILE=$HERE/cmake/mingw-w64.cmake -DWIN_DEPS=$PREFIX -DCMAKE_INSTALL_PREFIX=$PREFIX -DCMAKE_BUILD_TYPE=Release"
}

qtbase() {
  local d; d=$(srcdir qtbase-opensource-src)
  rm -rf "$WIN_CACHE/build/qtbase"; mkdir -p "$WIN_CACHE/build/qtbase"; cd "$WIN_CACHE/build/qtbase"
  # Debian's source carries no bundled SQLite (the DLL above is used) and no wintab.
  PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" "$d/configure" -xplatform win32-g++ \
    -device-option CROSS_COMPILE=$HOST- -prefix "$PREFIX" -release -opensource -confirm-license \
    -nomake examples -nomake tests -opengl desktop -no-direct2d \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz \
    -sql-sqlite -system-sqlite -no-sql-mysql -no-sql-psql -no-sql-odbc \
    -no-dbus -no-icu -openssl-runtime -no-feature-tabletevent \
    -I "$PREFIX/include" -L "$PREFIX/lib" > "$WIN_CACHE/qtbase-configure.log" 2>&1
  nice make -j"$JOBS" > "$WIN_CACHE/qtbase-make.log" 2>&1
  make install > "$WIN_CACHE/qtbase-install.log" 2>&1
}

qtsvg() {
  local d; d=$(srcdir qtsvg-opensource-src)
  rm -rf "$WIN_CACHE/build/qtsvg"; mkdir -p "$WIN_CACHE/build/qtsvg"; cd "$WIN_CACHE/build/qtsvg"
  "$PREFIX/bin/qmake" "$d" >/dev/null
  nice make -j"$JOBS" >/dev/null
  make install >/dev/null
}

cmake_lib() {  # cmake_lib SOURCE-PACKAGE BUILD-NAME CMAKE-ARGS...
  local d; d=$(srcdir "$1"); local b="$WIN_CACHE/build/$2"; shift 2
  rm -rf "$b"
  # shellcheck disable=SC2046
  cmake -S "$d" -B "$b" $(toolchain_args) "$@" >/dev/null
  nice cmake --build "$b" -j"$JOBS" >/dev/null
  cmake --install "$b" >/dev/null
}

zlib() {
  # Debian's libz-mingw-w64-dev: the DLL and its import library, copied into the prefix so that
  # one folder holds every library the client links.
  mkdir -p "$PREFIX/bin" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
  cp /usr/$HOST/lib/zlib1.dll "$PREFIX/bin/" 2>/dev/null || cp /usr/$HOST/bin/zlib1.dll "$PREFIX/bin/"
  cp /usr/$HOST/include/zlib.h /usr/$HOST/include/zconf.h "$PREFIX/include/"
  cp /usr/$HOST/lib/libz.dll.a "$PREFIX/lib/"
  cat > "$PREFIX/lib/pkgconfig/zlib.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: zlib
Description: zlib compression library
Version: 1.2.13
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
PC
}

libxlsxwriter() {
  cmake_lib libxlsxwriter xlsxwriter -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DZLIB_LIBRARY="$PREFIX/lib/libz.dll.a" -DZLIB_INCLUDE_DIR="$PREFIX/include"
}

libzip() {
  cmake_lib libzip libzip -DBUILD_SHARED_LIBS=ON -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF \
    -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_LIBRARY="$PREFIX/lib/libz.dll.a" -DZLIB_INCLUDE_DIR="$PREFIX/include"
}

wineprefix() {
  # A Wine prefix for the tests, with Arial mapped to Liberation Sans (metric-compatible), so
  # rows measure as on Windows.
  export WINEPREFIX="$WIN_CACHE/wine"; export WINEDEBUG=-all
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
  cat > "$WIN_CACHE/fonts.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"
"Times New Roman"="Liberation Serif"
"Courier New"="Liberation Mono"
REG
  wine regedit "$(winepath -w "$WIN_CACHE/fonts.reg")" >/dev/null 2>&1 || true
  wineserver -w || true
}

t_all=$SECONDS
if [ $# -gt 0 ]; then  # only the named steps, e.g. `setup-windows.sh libzip`
  for s in "$@"; do step "$s" "$s"; done
  exit 0
fi
if [ "$(id -u)" = 0 ]; then packages; else echo "not root: Debian packages not installed"; fi
step sources sources
step zlib zlib
step sqlite sqlite
step openssl openssl
step qtbase qtbase
step qtsvg qtsvg
step libxlsxwriter libxlsxwriter
step libzip libzip
step wineprefix wineprefix
echo "Windows toolchain ready in $PREFIX ($((SECONDS - t_all)) s)"
