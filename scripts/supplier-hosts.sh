# Sourced by scripts/package.sh and scripts/package-windows.sh: reads the supplier's servers from
# the command line (--catalogue, --mirror, --pictures, --ftp, or --demo; --dry-run; -- ARGS) into
# `hosts` (cmake -D options), `dry` and `extra`. Loopback hosts are refused unless --demo: such a
# package would reach no supplier. The calling script's own header (lines 2-12) is its --help.
usage() {
  sed -n '2,12s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
fail() { echo "$(basename "$0"): $*" >&2; exit 2; }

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

