#!/usr/bin/env bash
# Runs one cross-built QtTest executable under Wine (--gui: offscreen), with the Windows libraries
# of the toolchain cache on its PATH. QtTest prints nothing to the terminal under Wine: its log goes to a
# file, which is printed afterwards. Exit status: the test's.
set -uo pipefail
platform=()
if [ "${1:-}" = --gui ]; then platform=(-platform offscreen); shift; fi
exe=$1; shift
. "$(dirname "$0")/wine-env.sh"
export WINEPATH; WINEPATH=$(wine_dll_path)
# Wine passes no QT_* variable to Windows programs: the plugins are named in a qt.conf beside the
# test and the platform on its command line.
printf '[Paths]\nPrefix = %s\n' "$(winpath "$WIN_PREFIX" | tr '\\' /)" > "$(dirname "$exe")/qt.conf"
log=$(mktemp --suffix=.txt)
small=$(mktemp -d)
trap 'umount "$small" 2>/dev/null; rmdir "$small"; rm -f "$log"' EXIT
# A small disk that fills up (64 KB), for the tests of a full disk: only root can mount it.
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k tmpfs "$small" 2>/dev/null; then
  export TARVEKS_SMALL_DISK; TARVEKS_SMALL_DISK=$(winpath "$small")
fi
echo "Windows test under Wine: $(basename "$exe")"
wine "$exe" "${platform[@]}" -o "$(winpath "$log"),txt" "$@"
rc=$?
cat "$log"
exit $rc
