#!/usr/bin/env bash
# The Windows client end to end under Wine against the demo supplier on loopback, in folders
# whose paths hold Cyrillic letters and spaces (a Windows user «Иван Петров»):
#  1. the order walk through the real windows (tst_walk.exe): the catalogue downloaded and
#     prepared, an order from a pasted line, «Печать» (the form read back with openpyxl), the
#     order sent by FTP and arriving whole;
#  2. the packaged portable program: a first start with a seeded config.ini fetches and prepares
#     the catalogue beside itself; a second start with the servers down keeps that copy;
#  3. the installer run silently (/S): the installed program keeps its files in the per-user
#     folder and writes nothing beside itself; the uninstaller leaves the partner's files.
# Usage: walk.sh [tst_walk.exe]   (after scripts/build-windows.sh; packages as needed)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
. "$HERE/wine-env.sh"
WALK_EXE=${1:-$ROOT/build-windows/tests/tst_walk.exe}
PY=/usr/bin/python3
T=$(mktemp -d /tmp/tarveks-walk.XXXXXX)
DEMO="$T/demo"
USERDIR="$T/Иван Петров"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  bash "$ROOT/scripts/demo-supplier.sh" stop "$DEMO" >/dev/null 2>&1 || true
  rm -rf "$T"
}
trap cleanup EXIT
step() { echo "== $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
for p in 8780 8781 8782 3121; do
  if (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then fail "port $p is taken: stop the demo supplier first"; fi
done
wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do [ $SECONDS -lt "$until" ] || return 1; sleep 0.5; done
}
products() { sqlite3 "file:$1?mode=ro" 'SELECT COUNT(*) FROM items WHERE isfolder = 0' 2>/dev/null; }
prepared() { [ "$(products "$1")" = "$(products "$DEMO/www/uploads/opt/db.sqlite")" ] && [ "$(sqlite3 "file:$1?mode=ro" 'PRAGMA user_version')" != 0 ]; }

bash "$ROOT/scripts/demo-supplier.sh" start "$DEMO"
CODE=$(sqlite3 "$DEMO/www/uploads/opt/db.sqlite" "SELECT id FROM items WHERE isfolder = 0 AND price > 0 ORDER BY id LIMIT 1")
WINEPATH=$(wine_dll_path); export WINEPATH

step "1. the order walk in «$USERDIR»"
DATA="$USERDIR/Тарвекс Заказ"
mkdir -p "$DATA"
log="$T/walk.txt"
TARVEKS_WALK_HTTP=127.0.0.1:8780 TARVEKS_WALK_WWW=$(winpath "$DEMO/www") TARVEKS_WALK_FTP=$(winpath "$DEMO/ftp") \
TARVEKS_WALK_CODE=$CODE TARVEKS_WALK_DATA=$(winpath "$DATA") QT_QPA_PLATFORM=offscreen \
QT_PLUGIN_PATH=$(winpath "$WIN_PREFIX/plugins") \
  wine "$WALK_EXE" -o "$(winpath "$log"),txt" || { cat "$log"; fail "the order walk"; }
cat "$log"
"$PY" - "$DATA/tmp/zakaz.xlsx" "$CODE" <<'PYEOF' || fail "the printed form"
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
cells = [str(c.value) for row in wb.active.iter_rows() for c in row if c.value is not None]
assert any(sys.argv[2] in c for c in cells), "the product code is not in the form"
print("printed form read back with openpyxl: %d cells, code %s present" % (len(cells), sys.argv[2]))
PYEOF
[ "$(ls "$DEMO/ftp/uploads" | wc -l)" -ge 1 ] || fail "nothing arrived by FTP"
echo "sent by FTP: $(ls "$DEMO/ftp/uploads")"

step "2. the portable program"
# The walk's own package, for the demo supplier on loopback.
bash "$ROOT/scripts/package-windows.sh" --demo >/dev/null
ZIP=$(ls "$ROOT"/build-windows-package/packages/*-windows-x64.zip | head -1)
SETUP=$(ls "$ROOT"/build-windows-package/packages/*-windows-x64-setup.exe | head -1)
mkdir -p "$USERDIR/Программы"
unzip -q "$ZIP" -d "$USERDIR/Программы"
PORTABLE=$(ls -d "$USERDIR/Программы"/tarveks-order-*)
cp "$DATA/config.ini" "$PORTABLE/config.ini"
run_client() {  # run_client EXE: in the background under Xvfb, its pid in $client
  xvfb-run -a -s "-screen 0 1280x800x24" wine "$1" >"$T/client.log" 2>&1 &
  client=$!; pids+=("$client")
}
stop_client() { kill "$client" 2>/dev/null || true; wait "$client" 2>/dev/null || true; wineserver -k 2>/dev/null || true; }
run_client "$PORTABLE/tarveks-order.exe"
wait_for 120 prepared "$PORTABLE/db.sqlite" || { cat "$T/client.log"; fail "the portable program did not prepare the catalogue beside itself"; }
echo "catalogue beside the portable program: $(products "$PORTABLE/db.sqlite") products, prepared"
stop_client
sum=$(md5sum < "$PORTABLE/db.sqlite")
bash "$ROOT/scripts/demo-supplier.sh" stop "$DEMO" >/dev/null
run_client "$PORTABLE/tarveks-order.exe"
sleep 15
kill -0 "$client" 2>/dev/null || { cat "$T/client.log"; fail "the program ended with the servers down"; }
stop_client
[ "$(md5sum < "$PORTABLE/db.sqlite")" = "$sum" ] || fail "the kept copy changed with the servers down"
echo "servers down: the program runs on with its last copy"
bash "$ROOT/scripts/demo-supplier.sh" start "$DEMO" >/dev/null

step "3. the installer"
LOCAL=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
INSTDIR="$LOCAL/Programs/Tarveks Order"
USERDATA="$LOCAL/tarveks-order"
rm -rf "$INSTDIR" "$USERDATA"
wine "$SETUP" /S
wait_for 60 test -e "$INSTDIR/uninstall.exe" || fail "the installer did not install into $INSTDIR"
cp "$DATA/config.ini" "$INSTDIR/config.ini"   # as an administrator seeds a new user's details
before=$(cd "$INSTDIR" && find . | sort | md5sum)
run_client "$INSTDIR/tarveks-order.exe"
wait_for 120 prepared "$USERDATA/db.sqlite" || { cat "$T/client.log"; fail "the installed program did not prepare the catalogue in $USERDATA"; }
stop_client
[ "$(cd "$INSTDIR" && find . | sort | md5sum)" = "$before" ] || fail "the installed program wrote beside itself"
[ -e "$USERDATA/config.ini" ] && [ -e "$USERDATA/dbuser.sqlite" ] || fail "the partner's files are not in $USERDATA"
echo "installed: files in $(winpath "$USERDATA"), nothing written beside the program"
wine "$INSTDIR/uninstall.exe" /S
wait_for 60 bash -c "! test -e '$INSTDIR/tarveks-order.exe'" || fail "the uninstaller left the program"
[ -e "$USERDATA/dbuser.sqlite" ] && [ -e "$USERDATA/config.ini" ] || fail "the uninstaller removed the partner's files"
echo "uninstalled: the partner's orders and settings stay in $(winpath "$USERDATA")"
rm -rf "$USERDATA" "$INSTDIR"
echo "walk passed"
