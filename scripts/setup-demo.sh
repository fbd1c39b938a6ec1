#!/usr/bin/env bash
# Installs, on top of scripts/setup.sh, what the demo needs: Python with pyftpdlib for the demo
# supplier, the sqlite3 shell, ImageMagick (product pictures and the screenshot) and Xvfb for a
# machine without a display. Run as root on Debian 12.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
bash "$(dirname "$0")/setup.sh"
apt-get install -y --no-install-recommends \
  python3 python3-pyftpdlib sqlite3 imagemagick xvfb xauth x11-utils
