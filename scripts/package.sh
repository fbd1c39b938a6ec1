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

usage() {
  sed -n '2,12s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
fail() { echo "package.sh: $*" >&2; exit 2; }

catalogue='' mirror='' pictures='' ftp='' demo='' dry=''
extra=()
while [ $# -gt 0 ]; do
  case $1 in
    --catalogue|--mirror|--pictures|--ftp)
      [ $# -ge 2 ] || fail "$1 needs a host"
      printf -v "${1#--}" '%s' "$2"; shift 2 ;;
    --catalogue=*|--mirror=*|--pictures=*|--ftp=*)
      opt=${1%%=*}; printf -v "${opt#--}" '%s' "${1#*=}"; shift ;;
    --demo) demo=1; shift ;;
    --dry-run) dry=1; shift ;;
    -h|--help) usage ;;
    --) shift; extra+=("$@"); break ;;
    -DSUPPLIER_*) fail "give the servers as --catalogue, --mirror, --pictures and --ftp, not $1" ;;
    *) fail "unknown option $1 (see --help)" ;;
  esac
done

# A host as the program uses it: a name or address, an optional :port for the HTTP servers.
check_host() { # what value allow_port
  local what=$1 value=$2 allow_port=$3 name
  [ -n "$value" ] || fail "no $what host given (--$what HOST), or --demo for the demo supplier"
  case $value in *://*|*/*|*' '*|*@*) fail "--$what takes a bare host such as opt.example.ru, not '$value'" ;; esac
  name=$value
  if [[ $value =~ ^\[(.*)\](:[0-9]+)?$ ]]; then
    name=${BASH_REMATCH[1]}
  elif [[ $value =~ ^([^:]+):([0-9]+)$ ]]; then
    [ "$allow_port" = 1 ] || fail "--$what takes no port (the FTP port is 3121): '$value'"
    name=${BASH_REMATCH[1]}
  elif [[ $value == *:* && $value != *:*:* ]]; then
    fail "--$what: '$value' is no host[:port]"
  fi
  shopt -s nocasematch
  if [[ $name == localhost || $name == *.localhost || $name == 127.* || $name == ::1 || $name == 0.0.0.0 ]]; then
    fail "--$what $value is this machine: the package would reach no supplier (--demo builds one for the demo supplier)"
  fi
  shopt -u nocasematch
}

if [ -n "$demo" ]; then
  [ -z "$catalogue$mirror$pictures$ftp" ] || fail "--demo takes no hosts: it uses the demo supplier's on 127.0.0.1"
  hosts=(-DSUPPLIER_CATALOGUE_HOST=127.0.0.1:8780 -DSUPPLIER_MIRROR_HOST=127.0.0.1:8781
         -DSUPPLIER_IMAGE_HOST=127.0.0.1:8782 -DSUPPLIER_FTP_HOST=127.0.0.1)
else
  mirror=${mirror:-$catalogue} pictures=${pictures:-$catalogue}
  check_host catalogue "$catalogue" 1
  check_host mirror "$mirror" 1
  check_host pictures "$pictures" 1
  check_host ftp "$ftp" 0
  hosts=(-DSUPPLIER_CATALOGUE_HOST="$catalogue" -DSUPPLIER_MIRROR_HOST="$mirror"
         -DSUPPLIER_IMAGE_HOST="$pictures" -DSUPPLIER_FTP_HOST="$ftp")
fi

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
