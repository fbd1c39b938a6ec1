#!/usr/bin/env bash
# scripts/package.sh as a supplier meets it (checked with --dry-run, nothing is built): the
# supplier's hosts reach cmake, a host on this machine is refused unless a demo package is asked
# for, and hosts given another way than the options are refused too.
set -uo pipefail
SRC=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { bash "$SRC/scripts/package.sh" --dry-run "$@" 2>&1; }

# Accepted: the cmake command names every server.
out=$(run --catalogue opt.example.ru:8080 --ftp ftp.example.ru) || fail "real hosts refused: $out"
for d in SUPPLIER_CATALOGUE_HOST=opt.example.ru:8080 SUPPLIER_MIRROR_HOST=opt.example.ru:8080 \
         SUPPLIER_IMAGE_HOST=opt.example.ru:8080 SUPPLIER_FTP_HOST=ftp.example.ru; do
  grep -q -- "-D$d" <<<"$out" || fail "no -D$d in: $out"
done
out=$(run --catalogue=a.example.ru --mirror=b.example.ru --pictures=c.example.ru --ftp=d.example.ru -- -DX=1) \
  || fail "--opt=value refused: $out"
grep -q -- '-DSUPPLIER_MIRROR_HOST=b.example.ru .*-DSUPPLIER_IMAGE_HOST=c.example.ru .*-DX=1' <<<"$out" || fail "$out"
out=$(run --demo) || fail "--demo refused: $out"
grep -q -- '-DSUPPLIER_CATALOGUE_HOST=127.0.0.1:8780' <<<"$out" || fail "--demo: $out"
# Started from inside scripts/ as well.
out=$(cd "$SRC/scripts" && bash package.sh --dry-run --demo 2>&1) || fail "started in scripts/: $out"
grep -q -- '-DSUPPLIER_CATALOGUE_HOST=127.0.0.1:8780' <<<"$out" || fail "--demo: $out"

# Refused, each with a message that says why.
while IFS='|' read -r args why; do
  # shellcheck disable=SC2086
  out=$(run $args) && fail "accepted: $args"
  grep -q -- "$why" <<<"$out" || fail "$args: expected '$why', got: $out"
done <<'CASES'
|no catalogue host given
--catalogue opt.example.ru|no ftp host given
--catalogue 127.0.0.1:8780 --ftp ftp.example.ru|is this machine
--catalogue opt.example.ru --mirror LocalHost --ftp ftp.example.ru|is this machine
--catalogue opt.example.ru --pictures 127.0.1.1 --ftp ftp.example.ru|is this machine
--catalogue [::1]:8780 --ftp ftp.example.ru|is this machine
--catalogue opt.example.ru --ftp 127.0.0.1|is this machine
--catalogue http://opt.example.ru --ftp ftp.example.ru|bare host
--catalogue opt.example.ru --ftp ftp.example.ru:21|takes no port
--demo --ftp ftp.example.ru|--demo takes no hosts
-DSUPPLIER_CATALOGUE_HOST=opt.example.ru|not -DSUPPLIER_CATALOGUE_HOST
CASES
echo PASS
