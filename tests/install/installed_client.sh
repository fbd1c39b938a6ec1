#!/usr/bin/env bash
# The client as a partner's administrator installs it, checked from outside:
#   installed_client.sh install BUILD_DIR SOURCE_DIR VERSION   cmake --install into a scratch prefix
#   installed_client.sh package BUILD_DIR SOURCE_DIR VERSION   cpack -G DEB, then dpkg -x into a scratch root
# The package passes lintian without errors or warnings and carries its copyright and changelog.
# Then: the desktop entry and AppStream data pass their validators, the program finds its own
# libraries without the build folder, answers --help and --version without a display, and an
# ordinary user (nobody, fresh HOME) gets a working first start offscreen against a catalogue
# server on 127.0.0.1:8780, all files in ~/.local/share/tarveks-order and nothing written into the
# installed tree.
set -euo pipefail
mode=$1 BUILD=$(cd "$2" && pwd) SRC=$(cd "$3" && pwd) VERSION=$4
ID=ru.tarveks.Order
fail() { echo "FAIL: $*" >&2; exit 1; }

SCRATCH=$(mktemp -d /tmp/tarveks-install-test.XXXXXX)
chmod 755 "$SCRATCH"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${KEEP_SCRATCH:-}" ] && echo "kept $SCRATCH" || rm -rf "$SCRATCH"
}
trap cleanup EXIT

case "$mode" in
  install)
    cmake --install "$BUILD" --prefix "$SCRATCH/usr" >"$SCRATCH/install.log" || { cat "$SCRATCH/install.log"; fail "cmake --install"; }
    PREFIX=$SCRATCH/usr ;;
  package)
    (cd "$BUILD" && cpack -G DEB -B "$SCRATCH/pkg" >"$SCRATCH/cpack.log" 2>&1) || { cat "$SCRATCH/cpack.log"; fail "cpack"; }
    deb=$(ls "$SCRATCH"/pkg/*.deb)
    echo "package: $(basename "$deb")"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for d in libqt5sql5-sqlite libqt5sql5-mysql libqt5svg5 qttranslations5-l10n xdg-utils libxlsxwriter libqt5widgets5; do
      grep -q "$d" <<<"$depends" || fail "Depends lacks $d"
    done
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
    description=$(dpkg-deb -f "$deb" Description)
    grep -q 'Программа для партнёров' <<<"$description" || fail "no Russian description"
    grep -q 'The desktop client' <<<"$description" || fail "no English description"
    grep -q '^  ' <<<"$description" && fail "description lines shown verbatim (indented twice)"
    [ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "package version is not $VERSION"
    contents=$(dpkg-deb -c "$deb")
    grep -q "\./usr/bin/tarveks-order$" <<<"$contents" || fail "no usr/bin/tarveks-order in the package"
    # The package as a Debian archive sees it: no error and no warning from lintian (the info tags
    # that remain are explained in scripts/package.sh).
    if command -v lintian >/dev/null; then
      lintian -EIL +pedantic "$deb" >"$SCRATCH/lintian.log" 2>&1 || true
      cat "$SCRATCH/lintian.log"
      grep -q '^[EW]: ' "$SCRATCH/lintian.log" && fail "lintian reports errors or warnings"
      grep -q 'no-copyright-file\|no-changelog' "$SCRATCH/lintian.log" && fail "no copyright file or changelog"
    else
      echo "lintian not installed: package not linted"
    fi
    grep -q "usr/share/doc/tarveks-order/changelog.gz" <<<"$contents" || fail "no changelog in the package"
    dpkg -x "$deb" "$SCRATCH/root"
    zcat "$SCRATCH/root/usr/share/doc/tarveks-order/changelog.gz" | head -n 1 | grep -q "^tarveks-order ($VERSION) " \
      || fail "the changelog's newest entry is not $VERSION"
    grep -q '^License: Expat' "$SCRATCH/root/usr/share/doc/tarveks-order/copyright" || fail "copyright without the MIT terms"
    chmod 755 "$SCRATCH/root"
    PREFIX=$SCRATCH/root/usr ;;
  *) fail "usage: $0 install|package BUILD SOURCE VERSION" ;;
esac
BIN=$PREFIX/bin/tarveks-order

# What is installed.
desktop-file-validate "$PREFIX/share/applications/$ID.desktop" || fail "desktop-file-validate"
grep -q '^Name\[ru\]=Тарвекс Заказ$' "$PREFIX/share/applications/$ID.desktop" || fail "no Russian name"
grep -q '^Categories=.*Office' "$PREFIX/share/applications/$ID.desktop" || fail "not in Office"
appstreamcli validate --no-net "$PREFIX/share/metainfo/$ID.metainfo.xml" || fail "appstreamcli validate"
grep -q '<project_license>MIT</project_license>' "$PREFIX/share/metainfo/$ID.metainfo.xml" || fail "metainfo license is not MIT"
grep -q "release version=\"$VERSION\"" "$PREFIX/share/metainfo/$ID.metainfo.xml" || fail "metainfo release is not $VERSION"
for icon in scalable/apps/$ID.svg 48x48/apps/$ID.png 256x256/apps/$ID.png; do
  [ -s "$PREFIX/share/icons/hicolor/$icon" ] || fail "icon $icon missing"
done
manpage=$(man -l "$PREFIX/share/man/man1/tarveks-order.1"* 2>/dev/null)
grep -q -- '--data-dir' <<<"$manpage" || fail "man page"

# The program reaches its own libraries relative to itself, never through the build folder.
runpath=$(readelf -d "$BIN" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
echo "RUNPATH: $runpath"
[[ $runpath == *'$ORIGIN'* ]] || fail "RUNPATH without \$ORIGIN"
[[ $runpath != *"$BUILD"* ]] || fail "RUNPATH points into the build folder"
libs=$(ldd "$BIN")
grep -q "not found" <<<"$libs" && { echo "$libs"; fail "unresolved libraries"; }
grep clientcore <<<"$libs" | grep -q "$PREFIX" || fail "libclientcore not taken from the installed tree"

# An ordinary user with a fresh HOME. The installed tree is handed to that user as well, so that
# "writes nothing there" is the program's doing, not the permissions'.
if [ "$(id -u)" = 0 ]; then
  chown -R nobody "$PREFIX"
  AS=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  OWNER=nobody
else
  AS=()
  OWNER=$(id -un)
  echo "not root: running as $OWNER"
fi
USERHOME=$SCRATCH/home
mkdir -p "$USERHOME" "$SCRATCH/run"
chmod 700 "$SCRATCH/run"
chown "$OWNER" "$USERHOME" "$SCRATCH/run"
# Always called in a subshell of its own, which becomes the program: its PID is the client's, so
# that killing it ends the client (and its lock on the data folder) rather than a bystander shell.
run_as_user() {
  exec env -i HOME="$USERHOME" XDG_RUNTIME_DIR="$SCRATCH/run" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
snapshot() { find "$PREFIX" -printf '%P %s %T@\n' | sort; }
snapshot >"$SCRATCH/before"

# --version: the version, then the servers this build talks to (the hosts it was configured with),
# never an account.
out=$(cd / && run_as_user "${AS[@]}" "$BIN" --version) || fail "--version exits non-zero"
echo "$out"
[ "$(head -n 1 <<<"$out")" = "tarveks-order $VERSION" ] || fail "--version printed '$out'"
host() { sed -n "s/^SUPPLIER_$1_HOST:STRING=//p" "$BUILD/CMakeCache.txt"; }
for line in "каталог: http://$(host CATALOGUE)/uploads/opt/db.sqlite" \
            "зеркало каталога: http://$(host MIRROR)/uploads/opt/db.sqlite" \
            "картинки товаров: http://$(host IMAGE)/images/virtuemart/product/" \
            "отправка заказов (FTP): ftp://$(host FTP):3121/uploads/"; do
  grep -qxF "  $line" <<<"$out" || fail "--version does not list '$line'"
done
grep -qi 'zkuser\|hollow\|root@' <<<"$out" && fail "--version shows account data"
# --help: Russian throughout, also in the C locale.
out=$(cd / && run_as_user "${AS[@]}" env LANG=C "$BIN" --help) || fail "--help exits non-zero"
grep -q -- '--data-dir' <<<"$out" || fail "--help does not list --data-dir"
grep -q '^Использование: tarveks-order' <<<"$out" || fail "--help without «Использование»"
grep -q '^Параметры:' <<<"$out" || fail "--help without «Параметры»"
grep -qi 'usage\|options:\|displays\|ordering client' <<<"$out" && { echo "$out"; fail "--help is partly English"; }
out=$(cd / && run_as_user "${AS[@]}" "$BIN" --data-dir 2>&1) && fail "--data-dir without a folder was accepted"
grep -q 'укажите папку' <<<"$out" || fail "--data-dir without a folder: '$out'"
echo "--version: ok; --help: ok"

DATA=$USERHOME/.local/share/tarveks-order

# First start without partner details: the partner form waits for them; nothing may crash and the
# per-user folder is made at once.
(cd / && run_as_user QT_QPA_PLATFORM=offscreen "${AS[@]}" "$BIN" >"$SCRATCH/first.log" 2>&1) &
pid=$!; PIDS+=("$pid")
for _ in $(seq 50); do [ -d "$DATA/tmp" ] && break; sleep 0.1; done
sleep 2
kill -0 "$pid" 2>/dev/null || { cat "$SCRATCH/first.log"; fail "first start without details ended"; }
kill "$pid"; wait "$pid" 2>/dev/null || true
[ -d "$DATA/tmp" ] || fail "no per-user folder $DATA/tmp"
# Diagnostics are quiet unless QT_LOGGING_RULES asks for them.
grep '^tarveks\.' "$SCRATCH/first.log" && fail "debug lines without QT_LOGGING_RULES"

# First start with the partner's details seeded: the catalogue arrives from the supplier's
# server, the orders file is made, the main window is up (told by the catalogue's debug line,
# switched on here).
if (exec 3<>/dev/tcp/127.0.0.1/8780) 2>/dev/null; then fail "port 8780 is taken (stop the demo supplier)"; fi
mkdir -p "$SCRATCH/www/uploads/opt"
/usr/bin/python3 "$SRC/scripts/make_catalogue.py" "$SCRATCH/www/uploads/opt/db.sqlite" --products 60 --folders 8 --seed 3
for port in 8780 8781; do
  /usr/bin/python3 -m http.server $port --bind 127.0.0.1 --directory "$SCRATCH/www" >/dev/null 2>&1 &
  PIDS+=("$!")
done
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/8780) 2>/dev/null && break; sleep 0.1; done
cat >"$DATA/config.ini" <<'INI'
[PartnerInfo]
company=Avtomir
last_name=Smirnov
first_name=Aleksej
middle_name=V
zip=603000
city=Nizhnij Novgorod
address=Pokrovskaja 12
phone=+7 831 555-12-34
email=zakaz@avtomir.example
INI
chown -R "$OWNER" "$DATA"
(cd / && run_as_user QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='tarveks.*.debug=true' "${AS[@]}" "$BIN" \
   >"$SCRATCH/second.log" 2>&1) &
pid=$!; PIDS+=("$pid")
for _ in $(seq 300); do grep -qs 'Connected to Database File' "$SCRATCH/second.log" && break; sleep 0.1; done
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$SCRATCH/second.log"; fail "the client ended on its first start"; }
kill "$pid"; wait "$pid" 2>/dev/null || true
grep -q 'Connected to Database File' "$SCRATCH/second.log" || { cat "$SCRATCH/second.log"; fail "catalogue not opened"; }
[ -s "$DATA/db.sqlite" ] || fail "no catalogue in $DATA"
[ -s "$DATA/dbuser.sqlite" ] || fail "no orders file in $DATA"
[ "$(stat -c %U "$DATA/dbuser.sqlite")" = "$OWNER" ] || fail "orders file not the user's"
echo "first start: catalogue and orders in $DATA"

# On a real X display (Xvfb) the task switcher reads the window's native title: the program's name
# appears in it once, with the catalogue's date (Qt would append an application display name).
if command -v xvfb-run >/dev/null && command -v xprop >/dev/null && command -v xwininfo >/dev/null; then
  (cd / && run_as_user "${AS[@]}" xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
     "$0" >/dev/null 2>&1 & pid=$!
     for i in $(seq 150); do sleep 0.2; xwininfo -root -tree | grep -q "База данных от" && break; done
     for w in $(xwininfo -root -tree | grep "База данных от" | awk "{print \$1}"); do
       xprop -id "$w" _NET_WM_NAME
     done >"$1"
     kill $pid; wait $pid' "$BIN" "$USERHOME/titles.txt") || true
  cat "$USERHOME/titles.txt"
  title=$(sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p' "$USERHOME/titles.txt")
  [ -n "$title" ] || fail "no main window with the catalogue's date on the X display"
  [ "$(grep -o 'Тарвекс Заказ' <<<"$title" | wc -l)" = 1 ] || fail "the native title names the program more than once: $title"
  rm -f "$USERHOME/titles.txt"
  echo "native title: $title"
else
  echo "xvfb-run, xprop or xwininfo missing: native window title not checked"
fi

snapshot >"$SCRATCH/after"
diff "$SCRATCH/before" "$SCRATCH/after" || fail "the program wrote into the installed tree"
echo "nothing written into $PREFIX"
echo "PASS ($mode)"
