#!/bin/sh
# Makes the Debian changelog of the package from the user-facing CHANGELOG.md:
#   debian-changelog.sh CHANGELOG.md OUT PACKAGE VERSION "MAINTAINER <mail>"
# CHANGELOG.md holds, newest first, one "## VERSION — YYYY-MM-DD" heading per release, optional
# "### Topic" headings and "- " items (continued on lines indented by two spaces). The newest
# release must be VERSION, so that the package never ships a changelog older than itself.
set -eu
in=$1 out=$2 package=$3 version=$4 maintainer=$5

newest=$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$in" | head -n 1)
if [ "$newest" != "$version" ]; then
  echo "$in: the newest release is '$newest', the program is $version" >&2
  exit 1
fi

{
  stanza_open=
  close_stanza() {
    [ -n "$stanza_open" ] || return 0
    printf '\n -- %s  %s\n\n' "$maintainer" "$(LC_ALL=C date -u -R -d "$stanza_date 12:00")"
  }
  while IFS= read -r line; do
    case $line in
      '## '*)
        close_stanza
        rest=${line#'## '}
        v=${rest%% *}
        stanza_date=$(printf '%s\n' "$rest" | grep -o '[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}')
        printf '%s (%s) unstable; urgency=medium\n\n' "$package" "$v"
        stanza_open=1 first=1 ;;
      '### '*)
        [ -n "$stanza_open" ] || continue
        [ -n "$first" ] || printf '\n'
        printf '  [ %s ]\n' "${line#'### '}"
        first= ;;
      '- '*)
        [ -n "$stanza_open" ] || continue
        printf '  * %s\n' "${line#'- '}"
        first= ;;
      '  '*)
        [ -n "$stanza_open" ] || continue
        printf '    %s\n' "${line#'  '}" ;;
    esac
  done <"$in"
  close_stanza
} | sed -e '$!b' -e '/^$/d' >"$out"
