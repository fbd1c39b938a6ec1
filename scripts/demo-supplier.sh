#!/usr/bin/env bash
# The bundled demo supplier on loopback: the catalogue on the primary server (port 8780) and the
# mirror (8781), product pictures on the image server (8782), all real HTTP; the FTP upload server on
# 127.0.0.1:3121 with the supplier's account and an uploads/ folder.
#   scripts/demo-supplier.sh start [DIR]   generate the data (once) and start the servers
#   scripts/demo-supplier.sh stop  [DIR]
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
  mkdir -p "$www/uploads/opt" "$www/images/virtuemart/product" "$DIR/ftp/uploads"
  if [ ! -f "$www/uploads/opt/db.sqlite" ]; then
    $PY "$HERE/make_catalogue.py" "$www/uploads/opt/db.sqlite" --products 400 --folders 40 --loose 6 --seed 7
  fi
  # Pictures of some products, drawn here: up to four per product, some with gaps (0 and 2 only).
  local pics=$www/images/virtuemart/product
  if [ -z "$(ls -A "$pics")" ]; then
    local ids
    ids=$(sqlite3 "$www/uploads/opt/db.sqlite" "SELECT id FROM items WHERE isfolder=0 ORDER BY id LIMIT 40")
    local colours=("#14489e" "#2e9e4f" "#c62828" "#f0b429" "#6a1b9a" "#00838f")
    local k=0
    for id in $ids; do
      k=$((k + 1))
      [ $((k % 2)) -eq 0 ] || continue
      local nums="0 1 2 3"
      [ $((k % 3)) -eq 0 ] && nums="0 2"
      [ $((k % 5)) -eq 0 ] && nums="0"
      for n in $nums; do
        local c=${colours[$(((k + n) % 6))]}
        convert -size 480x360 xc:white -fill "$c" -stroke '#333333' -strokewidth 4 \
          -draw "roundrectangle 40,60 440,300 30,30" -fill white \
          -draw "circle 150,180 150,$((110 + n * 10))" -draw "circle 330,180 330,$((120 + n * 8))" \
          -fill '#333333' -draw "rectangle 60,$((200 + n * 15)) 420,$((215 + n * 15))" \
          -quality 85 "$pics/${id}_${n}.jpg"
      done
    done
  fi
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
  *) echo "usage: $0 start|stop [DIR]" >&2; exit 2 ;;
esac
