#!/usr/bin/env bash
# Builds the Debian package of the client with CPack: build-deb/tarveks-order_<version>_<arch>.deb.
# Extra arguments go to cmake, e.g. the supplier's hosts:
#   bash scripts/package.sh -DSUPPLIER_CATALOGUE_HOST=opt.example.ru -DSUPPLIER_FTP_HOST=ftp.example.ru
# Install it with: apt install ./build-deb/tarveks-order_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash scripts/setup.sh; fi
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF "$@"
cmake --build build-deb -j"$(nproc)" --target tarveks-order
(cd build-deb && cpack -G DEB)
ls -1 "$PWD"/build-deb/*.deb
