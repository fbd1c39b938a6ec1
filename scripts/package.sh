#!/usr/bin/env bash
# Builds the Debian package of the client with CPack: build-deb/tarveks-order_<version>_<arch>.deb.
# A supplier builds it with its own servers, which the program then talks to:
#   bash scripts/package.sh --catalogue opt.example.ru --mirror opt2.example.ru \
#                           --pictures img.example.ru --ftp ftp.example.ru
# HTTP hosts may carry a port (host:port); the FTP port, paths and accounts are the program's own.
# --mirror and --pictures default to the catalogue host. Hosts on this machine (127.0.0.1,
# localhost, ::1) are refused: such a package would work only beside the demo supplier. A package
# for the bundled demo supplier is built on purpose with --demo.
#   --dry-run      check the options and print the cmake command, build nothing
#   -- ARGS        further arguments for cmake
# Install it with: apt install ./build-deb/tarveks-order_*.deb
#
# The package passes `lintian -EIL +pedantic` without a single tag (the package test checks no error
# or warning appears): it carries /usr/share/doc/tarveks-order/copyright (the MIT terms of LICENSE)
# and changelog.gz (made from CHANGELOG.md), a compressed man page, ELF files linked with full RELRO
# and BIND_NOW and stripped of .comment/.note, and its private libraries under
# /usr/lib/<multiarch>/tarveks-order/, which need no ldconfig call in maintainer scripts.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/supplier-hosts.sh # after the cd: the same file wherever the script was started from

configure=(cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF
           "${hosts[@]}" "${extra[@]}")
if [ -n "$dry" ]; then
  printf '%q ' "${configure[@]}"; echo
  exit 0
fi
if [ "$(id -u)" = 0 ]; then bash scripts/setup.sh; fi
"${configure[@]}"
cmake --build build-deb -j"$(nproc)" --target tarveks-order
(cd build-deb && cpack -G DEB)
deb=$(ls -1 "$PWD"/build-deb/*.deb)
echo "$deb"
echo "The program in it talks to:"
"$PWD"/build-deb/tarveks-order --version | tail -n +2
