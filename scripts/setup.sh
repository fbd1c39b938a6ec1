#!/usr/bin/env bash
# Installs every Debian package the client, its demo supplier, its tests and its benchmarks need.
# Run as root on Debian 12.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  g++ make cmake pkgconf git qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5sql5-mysql libqt5svg5 \
  qttranslations5-l10n \
  libxlsxwriter-dev libzip-dev libssl3 ca-certificates openssl sqlite3 curl \
  python3 python3-pyftpdlib python3-aiosmtpd python3-openpyxl python3-xlsxwriter mariadb-server \
  xvfb xauth x11-utils x11-apps imagemagick xdotool fonts-liberation2 fonts-dejavu-core \
  libreoffice-calc-nogui poppler-utils
