#!/usr/bin/env bash
# Builds the Debian package tarvo16_VERSION_ARCH.deb with CPack: installs
# what is missing, makes a release build for the prefix /usr in
# build/package and packages it, with the compiler and linker flags Debian
# builds its own packages with (dpkg-buildflags, all hardening on). The
# package's run-time dependencies are those dpkg-shlibdeps finds for the
# libraries the executables link. The maintainer is taken from DEBFULLNAME
# and DEBEMAIL (packaging/maintainer.cmake).
#
# Usage: scripts/package.sh [--build-dir DIR] [--out DIR]
#   --build-dir DIR  package that tree as it is built (nothing is configured,
#                    built or installed first)
#   --out DIR        where the package goes (default: the current directory)
# The last line of the output is the package file's path.
set -euo pipefail
out=$PWD
build=''
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir | --out)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "package.sh: option $1 needs a directory" >&2; exit 2; }
      if [ "$1" = --out ]; then out=$2; else build=$2; fi
      shift 2 ;;
    *) echo "package.sh: unknown argument \"$1\" (usage: package.sh [--build-dir DIR] [--out DIR])" >&2
       exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -z "$build" ] || build=$(cd "$build" && pwd)
cd "$(dirname "$0")/.."
if [ -z "$build" ]; then
  scripts/install-deps.sh
  build=$PWD/build/package
  flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --get "$1"; }
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
[ -f "$build/CPackConfig.cmake" ] || { echo "package.sh: $build is no configured build" >&2; exit 1; }
# CPack works in a directory of its own, so packaging never meets another
# install or packaging of the same tree.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
fi
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
mv -f "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
