#!/usr/bin/env bash
# Builds the Debian source package and the binary packages tarvo16 and
# tarvo16-dbgsym with dpkg-buildpackage (debian/), as Debian builds its
# own: installs what is missing first, copies the tree's files (in a git
# checkout those git does not ignore, else every file outside the build
# folders) to a work folder (build/package) as tarvo16-VERSION and builds
# there, so the source package holds the source alone. debhelper builds
# with dpkg-buildflags' flags and runs the test suite unless
# DEB_BUILD_OPTIONS holds nocheck; the build's output is in the work folder
# as tarvo16_VERSION_ARCH.build.
#
# Usage: scripts/package.sh [--out DIR] [--work DIR]
#   --out DIR   where the packages go (default: the current directory):
#               tarvo16_VERSION_ARCH.deb, its -dbgsym, the .dsc and .tar.xz
#               of the source package, the .buildinfo and the .changes
#   --work DIR  the work folder (default: build/package; emptied first)
# The last line of the output is the package file's path.
set -euo pipefail
me=package.sh
out=$PWD
work=''
while [ $# -gt 0 ]; do
  case "$1" in
    --out | --work)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "$me: option $1 needs a directory" >&2; exit 2; }
      if [ "$1" = --out ]; then out=$2; else work=$2; fi
      shift 2 ;;
    *) echo "$me: unknown argument \"$1\" (usage: $me [--out DIR] [--work DIR])" >&2
       exit 2 ;;
  esac
done
mkdir -p "$out" ${work:+"$work"}
out=$(cd "$out" && pwd)
[ -z "$work" ] || work=$(cd "$work" && pwd)
cd "$(dirname "$0")/.."
[ -n "$work" ] || work=$PWD/build/package
scripts/install-deps.sh
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
src=$work/tarvo16-$version
# The work folder is emptied, not removed: it may be one the caller made.
mkdir -p "$work"
find "$work" -mindepth 1 -delete
mkdir -p "$src"
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -C "$src" -xf -
else
  tar --exclude='./build*' --exclude=./run --exclude='./*.deb' -cf - . | tar -C "$src" -xf -
fi
# Debian's default is one job; the build and the tests take every core
# unless DEB_BUILD_OPTIONS says otherwise.
options=${DEB_BUILD_OPTIONS:-}
case " $options " in *' parallel='*) ;; *) options="${options:+$options }parallel=$(nproc)" ;; esac
log=$work/tarvo16_${version}_$arch.build
echo "Building tarvo16 $version for $arch (DEB_BUILD_OPTIONS=$options; log: $log)"
if ! (cd "$src" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -us -uc) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "$me: dpkg-buildpackage failed (log: $log)" >&2
  exit 1
fi
made=("$work"/tarvo16_"$version".dsc "$work"/tarvo16_"$version".tar.* "$work"/*_"$version"_"$arch".deb
  "$work"/tarvo16_"${version}_$arch".buildinfo "$work"/tarvo16_"${version}_$arch".changes)
cp -f "${made[@]}" "$out/"
for f in "${made[@]}"; do echo "$out/$(basename "$f")"; done | grep -v "/tarvo16_${version}_$arch.deb$"
echo "$out/tarvo16_${version}_$arch.deb"
