#!/usr/bin/env bash
# Installs what is needed, builds the client alone, starts the demo supplier on loopback and opens the client.
# Without a display the client runs under Xvfb: a screenshot of its main window is saved and its
# path printed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
if [ "$(id -u)" = 0 ]; then bash scripts/setup-demo.sh; fi
bash scripts/build.sh --client
export DEMO_DIR=${DEMO_DIR:-/tmp/tarveks-demo}
bash scripts/demo-supplier.sh start "$DEMO_DIR"
# The demo client keeps its files in a folder of its own beside the demo supplier's: partner
# details and a few orders are seeded there once.
CLIENT_DIR=$DEMO_DIR/client
mkdir -p "$CLIENT_DIR"
/usr/bin/python3 scripts/seed-demo-client.py "$CLIENT_DIR" "$DEMO_DIR/www/uploads/opt/db.sqlite"
CLIENT=("$ROOT/build/tarveks-order" --data-dir "$CLIENT_DIR")
if [ -n "${DISPLAY:-}" ]; then
  echo "The client is open; its files are in $CLIENT_DIR. The demo supplier keeps running."
  echo "Start the client again: build/tarveks-order --data-dir $CLIENT_DIR"
  echo "Stop the demo supplier: bash scripts/demo-supplier.sh stop; remove everything: bash scripts/demo-supplier.sh reset"
  exec "${CLIENT[@]}"
fi
SHOT=${SHOT:-$ROOT/build/demo-screenshot.png}
xvfb-run -a -s "-screen 0 1280x800x24" bash -c "
  '$ROOT/build/tarveks-order' --data-dir '$CLIENT_DIR' >'$DEMO_DIR/client.log' 2>&1 &
  pid=\$!
  for i in \$(seq 60); do
    xwininfo -root -tree 2>/dev/null | grep -q 'Тарвекс Заказ (База' && break
    sleep 0.5
  done
  sleep 2
  import -window root '$SHOT'
  kill \$pid"
echo "No display: the client ran under Xvfb; screenshot of its main window: $SHOT"
echo "The client's files: $CLIENT_DIR. With a display, start it again: build/tarveks-order --data-dir $CLIENT_DIR"
echo "Stop the demo supplier: bash scripts/demo-supplier.sh stop; remove everything: bash scripts/demo-supplier.sh reset"
