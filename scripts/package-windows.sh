#!/usr/bin/env bash
# Makes the Windows packages of the client (scripts/setup-windows.sh once, then this):
#   bash scripts/package-windows.sh --catalogue opt.example.ru --ftp ftp.example.ru [--mirror H] [--pictures H]
#   bash scripts/package-windows.sh --demo      (talks to the demo supplier on 127.0.0.1)
# The servers are given as for the Debian package (scripts/package.sh); loopback only with --demo.
# Into build-windows-package/packages/:
#   tarveks-order-VERSION-windows-x64.zip        a portable copy: unpack anywhere and start
#       tarveks-order.exe; it keeps its files beside itself;
#   tarveks-order-VERSION-windows-x64-setup.exe  a per-user installer (no administrator rights):
#       %LOCALAPPDATA%\Programs\Tarveks Order, Start menu and desktop shortcuts, an uninstaller in
#       "Programs and Features"; the partner's files live in %LOCALAPPDATA%\tarveks-order and stay.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. tests/windows/wine-env.sh
HOST=x86_64-w64-mingw32
VERSION=$(sed -n 's/^project(tarveks_order VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
. scripts/supplier-hosts.sh
BUILD=build-windows-package
configure=(cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DWIN_DEPS="$WIN_PREFIX"
           -DQt5_DIR="$WIN_PREFIX/lib/cmake/Qt5" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${hosts[@]}" "${extra[@]}")
if [ -n "$dry" ]; then
  printf '%q ' "${configure[@]}"; echo
  exit 0
fi
[ -e "$WIN_CACHE/stamps/wineprefix" ] || { echo "The Windows toolchain is not set up: run 'bash scripts/setup-windows.sh' first." >&2; exit 2; }
"${configure[@]}"
cmake --build "$BUILD" --target tarveks-order -j"$(nproc)"

NAME=tarveks-order-$VERSION-windows-x64
STAGE=$BUILD/deploy/$NAME
OUT=$BUILD/packages
rm -rf "$STAGE"; mkdir -p "$STAGE" "$OUT"
cp "$BUILD/tarveks-order.exe" "$STAGE/"

# Qt: the modules the program links, the plugins it loads, Qt's own Russian texts.
for m in Core Gui Widgets Sql Network Svg; do cp "$WIN_PREFIX/bin/Qt5$m.dll" "$STAGE/"; done
for p in platforms/qwindows sqldrivers/qsqlite styles/qwindowsvistastyle imageformats/qjpeg \
         imageformats/qgif imageformats/qico imageformats/qsvg iconengines/qsvgicon; do
  mkdir -p "$STAGE/$(dirname "$p")"
  cp "$WIN_PREFIX/plugins/$p.dll" "$STAGE/$p.dll"
done
mkdir -p "$STAGE/translations"
cp /usr/share/qt5/translations/qtbase_ru.qm /usr/share/qt5/translations/qt_ru.qm "$STAGE/translations/"
cat > "$STAGE/qt.conf" <<'CONF'
[Paths]
Prefix = .
Plugins = .
Translations = translations
CONF
# The libraries: SQLite (one DLL for Qt's driver and the program), OpenSSL (mail over TLS),
# libxlsxwriter, libzip, zlib, and the compiler's runtime.
cp "$WIN_PREFIX/bin/libsqlite3-0.dll" "$WIN_PREFIX/bin/libxlsxwriter.dll" "$WIN_PREFIX/bin/libzip.dll" \
   "$WIN_PREFIX/bin/zlib1.dll" "$WIN_PREFIX/bin/libssl-3-x64.dll" "$WIN_PREFIX/bin/libcrypto-3-x64.dll" "$STAGE/"
for d in "${MINGW_RUNTIME_DIRS[@]}"; do
  for f in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
    [ -e "$d/$f" ] && cp -n "$d/$f" "$STAGE/"
  done
done
cp LICENSE "$STAGE/LICENSE.txt"
find "$STAGE" -name '*.dll' -o -name '*.exe' | xargs $HOST-strip --strip-unneeded

# Every DLL that a shipped file imports is shipped or is part of Windows.
missing=0
system_dll='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|winspool|ws2_32|crypt32|bcrypt|imm32|winmm|version|netapi32|userenv|uxtheme|dwmapi|mpr|msvcrt|shlwapi|iphlpapi|dnsapi|secur32|setupapi|rpcrt4|opengl32|d3d9|d3d11|d3d12|dxgi|dwrite|d2d1|usp10|normaliz|wtsapi32|ncrypt|authz|comctl32|api-ms-win-.*)\.dll$'
while read -r f; do
  for dll in $($HOST-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
    low=$(echo "$dll" | tr 'A-Z' 'a-z')
    if ! [[ $low =~ $system_dll ]] && [ ! -e "$STAGE/$dll" ]; then
      echo "missing: $dll (imported by ${f#$STAGE/})" >&2; missing=1
    fi
  done
done < <(find "$STAGE" -name '*.dll' -o -name '*.exe')
[ $missing = 0 ] || { echo "package-windows: DLLs missing" >&2; exit 1; }

rm -f "$OUT/$NAME.zip"
(cd "$(dirname "$STAGE")" && zip -qr9 "$ROOT/$OUT/$NAME.zip" "$NAME")
# The uninstaller removes exactly the files the installer put there, never the folder wholesale.
LIST=$BUILD/deploy/uninstall-files.nsh
{
  (cd "$STAGE" && find . -type f | sort) | while read -r f; do
    f=${f#./}; printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
  (cd "$STAGE" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
    d=${d#./}; printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
  done
} > "$LIST"
makensis -V2 -DUNINSTALL_LIST="$(realpath "$LIST")" -DVERSION="$VERSION" -DSTAGE="$(realpath "$STAGE")" \
  -DOUTFILE="$(realpath "$OUT")/$NAME-setup.exe" -DICON="$ROOT/dist/windows/tarveks-order.ico" \
  dist/windows/installer.nsi
echo "Windows packages ($(du -sh "$STAGE" | cut -f1) unpacked):"
ls -la "$OUT/$NAME.zip" "$OUT/$NAME-setup.exe"
