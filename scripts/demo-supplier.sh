#!/usr/bin/env bash
# The bundled demo supplier on loopback: the catalogue on the primary server (port 8780) and the
# mirror (8781), product pictures on the image server (8782), all real HTTP; the FTP upload server on
# 127.0.0.1:3121 with the supplier's account and an uploads/ folder.
#   scripts/demo-supplier.sh start [DIR]   generate the data (once) and start the servers
#   scripts/demo-supplier.sh stop  [DIR]
#   scripts/demo-supplier.sh reset [DIR]   stop and remove DIR (catalogue, pictures, uploads, the demo client's files)
set -euo pipefail
cmd=${1:-start}
DIR=${2:-${DEMO_DIR:-/tmp/tarveks-demo}}
HERE=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3
mkdir -p "$DIR"

stop() {
  for f in "$DIR"/*.pid; do
    [ -f "$f" ] || continue
    kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
}

wait_port() {
  for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$1) 2>/dev/null && return 0; sleep 0.1; done
  echo "port $1 did not open" >&2; return 1
}

generate() {
  local www=$DIR/www
  local pics=$www/images/virtuemart/product
  mkdir -p "$www/uploads/opt" "$pics" "$DIR/ftp/uploads"
  [ -f "$www/uploads/opt/db.sqlite" ] && return 0
  # A shop-like catalogue and a drawing of every pictured product (up to four views, some with
  # gaps), rendered to JPEG by the project's own renderer.
  local work=$DIR/drawings
  rm -rf "$work" && rm -f "$pics"/*.jpg
  $PY "$HERE/make_catalogue.py" "$www/uploads/opt/db.sqlite.part" --demo --seed 7 --pictures "$work"
  g++ -std=c++17 -fPIC "$HERE/render-resources.cpp" -o "$work/render" $(pkg-config --cflags --libs Qt5Gui)
  for f in "$work"/*.svg; do
    b=$(basename "$f" .svg)
    printf '%s\t%s\t480\t360\n' "$f" "$pics/$b.jpg"
  done >"$work/list"
  mkdir -m 700 "$work/run"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run "$work/render" --batch "$work/list"
  rm -rf "$work"
  mv "$www/uploads/opt/db.sqlite.part" "$www/uploads/opt/db.sqlite"
  echo "demo catalogue: $(sqlite3 "$www/uploads/opt/db.sqlite" 'SELECT count(*) FROM items WHERE isfolder=0') products," \
       "$(ls "$pics" | wc -l) pictures"
}

start() {
  stop
  generate
  $PY -m http.server 8780 --bind 127.0.0.1 --directory "$DIR/www" >"$DIR/primary.log" 2>&1 &
  echo $! >"$DIR/primary.pid"
  $PY -m http.server 8781 --bind 127.0.0.1 --directory "$DIR/www" >"$DIR/mirror.log" 2>&1 &
  echo $! >"$DIR/mirror.pid"
  $PY -m http.server 8782 --bind 127.0.0.1 --directory "$DIR/www" >"$DIR/images.log" 2>&1 &
  echo $! >"$DIR/images.pid"
  $PY -m pyftpdlib -i 127.0.0.1 -p 3121 -u zkuser -P 'Hollow5276>pxQwer33361728394055' -w -d "$DIR/ftp" \
    >"$DIR/ftp.log" 2>&1 &
  echo $! >"$DIR/ftp.pid"
  for p in 8780 8781 8782 3121; do wait_port $p; done
  echo "demo supplier running in $DIR (HTTP 8780/8781/8782, FTP 3121; uploads land in $DIR/ftp/uploads)"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  reset) stop; rm -rf "$DIR"; echo "removed $DIR" ;;
  *) echo "usage: $0 start|stop|reset [DIR]" >&2; exit 2 ;;
esac
