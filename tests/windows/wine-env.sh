# Sourced by the scripts that run Windows programs under Wine: the Wine prefix that
# scripts/setup-windows.sh made (Arial mapped to Liberation Sans) and the folders of the DLLs.
WIN_CACHE="${WIN_CACHE:-/var/cache/tarveks-windows}"
WIN_PREFIX="$WIN_CACHE/prefix"
export WINEPREFIX="${WINEPREFIX:-$WIN_CACHE/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Unix paths as Wine names them (drive Z: is the root of the Unix file system).
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
MINGW_RUNTIME_DIRS=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
wine_dll_path() {
  local p dirs=("$WIN_PREFIX/bin" "${MINGW_RUNTIME_DIRS[@]}") out=""
  for p in "${dirs[@]}"; do out+="$(winpath "$p");"; done
  printf '%s' "$out"
}
