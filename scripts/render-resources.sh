#!/usr/bin/env bash
# Turns the drawings in resources/svg into the pictures under resources/images.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(mktemp -d)/render
g++ -std=c++17 -fPIC scripts/render-resources.cpp -o "$tool" $(pkg-config --cflags --libs Qt5Gui)
export QT_QPA_PLATFORM=offscreen
S=resources/svg; I=resources/images
mkdir -p $I/icons
for n in document-new document-properties document-repeat mail-reply-sender-rtl emblem-synchronizing user-info; do
  "$tool" $S/$n.svg $I/icons/$n.png 64 64
done
"$tool" $S/edit_tab.svg $I/icons/edit_tab.png 20 20
"$tool" $S/screen-lock.svg $I/icons/screen-lock.png 20 20
"$tool" $S/folder_del.svg $I/folder_del.png 20 20
"$tool" $S/edit.svg $I/edit.png 20 20
cp $S/docdel_ico.svg $I/docdel_ico.svg
"$tool" $S/logo.svg "$I/TRV цвет.png" 262 120
"$tool" $S/appicon.svg $I/tarveks.ico 64 64
# The desktop icon of the installed program (share/icons/hicolor), from the same drawing.
H=dist/icons/hicolor
mkdir -p $H/scalable/apps
cp $S/appicon.svg $H/scalable/apps/ru.tarveks.Order.svg
for n in 16 24 32 48 64 128 256; do
  mkdir -p $H/${n}x${n}/apps
  "$tool" $S/appicon.svg $H/${n}x${n}/apps/ru.tarveks.Order.png $n $n
done
