#!/usr/bin/env bash
# Installs, on top of scripts/setup.sh, the servers and tools the tests and benchmarks start:
# Python servers (HTTP, FTP, SMTP over TLS), MariaDB, LibreOffice and poppler (the printed
# workbook opened for real), openpyxl (workbooks read back), xlsxwriter (benchmark reference),
# the sqlite3 shell, openssl (test certificates), curl, the desktop-entry and AppStream validators
# man, lintian and Xvfb with the X utilities (the installed-program tests: the package linted, the
# native window title read on an X display), clang with libFuzzer (scripts/fuzz.sh). Run as root on
# Debian 12.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
bash "$(dirname "$0")/setup.sh"
apt-get install -y --no-install-recommends \
  python3 python3-pyftpdlib python3-aiosmtpd python3-openpyxl python3-xlsxwriter \
  mariadb-server libreoffice-calc-nogui poppler-utils \
  sqlite3 openssl curl desktop-file-utils appstream man-db lintian xvfb xauth x11-utils \
  clang libclang-rt-14-dev
