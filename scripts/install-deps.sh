#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need,
# only those that are missing: as root with apt-get, as another user through
# sudo. A user without sudo is told in one line what is missing and what to
# run as root (exit code 1).
#
# The packages are the source package's build dependencies, the one list of
# them: Build-Depends of debian/control (those marked <!nocheck> are the
# tests'), and build-essential, which Debian's build dependencies imply.
# Of alternatives ("a | b") one installed is enough, else the first is
# installed; debhelper-compat is debhelper's.
set -euo pipefail
here=${0%/*}
[ "$here" != "$0" ] || here=.
control=$here/../debian/control
[ -f "$control" ] || { echo "install-deps.sh: no $control" >&2; exit 2; }
# The source stanza's Build-Depends fields, continuation lines joined,
# comments left out (in bash alone: nothing else may be installed yet).
relations=''
take=0
while IFS= read -r line || [ -n "$line" ]; do
  [[ $line == '#'* ]] && continue
  [[ $line =~ ^[[:space:]]*$ ]] && break
  if [[ $line =~ ^([^[:space:]:]+):(.*)$ ]]; then
    take=0
    field=${BASH_REMATCH[1],,} value=${BASH_REMATCH[2]}
    if [[ $field =~ ^build-depends(-arch|-indep)?$ ]]; then
      take=1
      relations+="$value,"
    fi
  elif [ "$take" -eq 1 ]; then
    relations+="$line"
  fi
done <"$control"
installed() { dpkg -s "$1" >/dev/null 2>&1; }
missing=()
installed build-essential || missing+=(build-essential)
IFS=',' read -ra list <<<"$relations"
for relation in "${list[@]}"; do
  # The names alone: no version, architecture qualifier or build profile.
  while [[ $relation =~ ^(.*)(\([^\)]*\)|\[[^]]*\]|<[^>]*>|:[a-z0-9]+)(.*)$ ]]; do
    relation=${BASH_REMATCH[1]}${BASH_REMATCH[3]}
  done
  IFS='|' read -ra alternatives <<<"$relation"
  first=''
  found=0
  for name in "${alternatives[@]}"; do
    name=${name//[[:space:]]/}
    [ -n "$name" ] || continue
    [ "$name" != debhelper-compat ] || name=debhelper
    [ -n "$first" ] || first=$name
    if installed "$name"; then found=1; break; fi
  done
  [ -z "$first" ] || [ "$found" -eq 1 ] || missing+=("$first")
done
[ ${#missing[@]} -gt 0 ] || exit 0
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: missing packages: ${missing[*]}; as root, run:" \
      "apt-get update && apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
