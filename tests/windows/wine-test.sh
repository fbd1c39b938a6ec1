#!/usr/bin/env bash
# Runs one cross-built QtTest executable under Wine, offscreen, with the Windows libraries of the
# toolchain cache on its PATH. QtTest prints nothing to the terminal under Wine: its log goes to a
# file, which is printed afterwards. Exit status: the test's.
set -uo pipefail
exe=$1; shift
. "$(dirname "$0")/wine-env.sh"
export WINEPATH; WINEPATH=$(wine_dll_path)
export QT_PLUGIN_PATH; QT_PLUGIN_PATH=$(winpath "$WIN_PREFIX/plugins")
export QT_QPA_PLATFORM=offscreen
log=$(mktemp --suffix=.txt)
trap 'rm -f "$log"' EXIT
echo "Windows test under Wine: $(basename "$exe")"
wine "$exe" -o "$(winpath "$log"),txt" "$@"
rc=$?
cat "$log"
exit $rc
