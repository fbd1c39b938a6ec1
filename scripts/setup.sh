#!/usr/bin/env bash
# Installs what building, packaging and running the client need on Debian 12 (run as root).
# The test command adds the test servers and tools on top (scripts/setup-test.sh), the demo
# command what the demo supplier needs (scripts/setup-demo.sh).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  g++ make cmake pkgconf git ca-certificates \
  qtbase5-dev qtbase5-dev-tools libxlsxwriter-dev libzip-dev zlib1g-dev libsqlite3-dev \
  libqt5sql5-sqlite libqt5sql5-mysql libqt5svg5 qttranslations5-l10n libssl3 xdg-utils \
  fonts-liberation2 fonts-dejavu-core \
  dpkg-dev file
