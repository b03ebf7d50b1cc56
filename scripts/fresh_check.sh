#!/usr/bin/env bash
# The project on a fresh Debian 12 machine, as a new user meets it and as
# Debian checks its own packages, on this machine's architecture or, on an
# amd64 machine, on a 32-bit PC's (i386), whose programs the amd64 kernel
# runs as they are. Too slow for the test command: run it before every
# submission that changes scripts/install-deps.sh, the packaging or the
# README's set-up (docs/testing.md).
#
#  1. a minimal root (debootstrap --variant=minbase --arch=ARCH bookworm),
#     copied twice; an i386 root is entered with the personality of a
#     32-bit kernel (setarch i686), as Debian's own i386 builds are;
#  2. in the first: git and ca-certificates, a clone of the commit as main,
#     the README's test command (scripts/test.sh) as a user without sudo
#     (one line: what is missing, what root runs), then as root, then
#     scripts/package.sh (dpkg-buildpackage: the source package, tarvo16
#     and its -dbgsym, the test suite run again in the package's build);
#  3. lintian --pedantic on the .changes: the source package and both
#     binary packages (no error and no warning);
#  4. in the second: apt installs the package; a normal user runs --version
#     of every program, the launcher headless with a script named relative
#     to the user's folder, tarvo2fits, and the driver's DRIVER_INFO under
#     indiserver; apt removes the package and the files left are listed;
#  5. piuparts on the package in a third copy of the minimal root.
# The mirror is read from this machine's apt sources. Every step prints one
# line, PASS or FAIL, with its time and figures; its output is in the log
# folder. Exit code 0 only when every step passed.
#
# Usage: scripts/fresh_check.sh [--arch ARCH] [--ref REF] [--work DIR] [--keep]
#                               [--keep-going]
#   --arch ARCH the Debian architecture of the roots: this machine's (the
#               default), or i386 on an amd64 machine
#   --ref REF   the commit to clone, as main (default: main of this repository)
#   --work DIR  where the roots and logs go (default: /var/tmp/tarvo16-fresh,
#               for another architecture than this machine's
#               /var/tmp/tarvo16-fresh-ARCH; never inside the repository;
#               emptied first)
#   --keep      keep the roots afterwards (the logs are always kept)
#   --keep-going  after a failed step go on with the next ones (the exit code
#               stays 1), for the figures of every step in one run
# Needs root, debootstrap, lintian and piuparts.
set -euo pipefail
me=fresh_check.sh
die() {
  echo "$me: $1" >&2
  exit 2
}

repo=$(cd "$(dirname "$0")/.." && pwd)
ref=main
work=''
keep=0
keep_going=0
failed=0
host_arch=$(dpkg --print-architecture)
arch=$host_arch
while [ $# -gt 0 ]; do
  case "$1" in
    --ref | --work | --arch)
      [ $# -ge 2 ] && [ -n "$2" ] || die "option $1 needs a value"
      case "$1" in --ref) ref=$2 ;; --work) work=$2 ;; *) arch=$2 ;; esac
      shift 2 ;;
    --keep) keep=1; shift ;;
    --keep-going) keep_going=1; shift ;;
    *) die "unknown argument \"$1\" (usage: $me [--arch ARCH] [--ref REF] [--work DIR] [--keep] [--keep-going])" ;;
  esac
done
# A root of another architecture runs only where this kernel runs its
# programs natively: i386 on amd64.
personality=()
if [ "$arch" != "$host_arch" ]; then
  [ "$arch:$host_arch" = i386:amd64 ] ||
    die "an $arch root does not run on this $host_arch machine (this machine's own, or i386 on amd64)"
  personality=(setarch i686)
fi
[ -n "$work" ] || work=/var/tmp/tarvo16-fresh${personality:+-$arch}
[ "$(id -u)" -eq 0 ] || die "debootstrap and chroot need root"
for tool in debootstrap lintian piuparts git chroot setarch; do
  command -v "$tool" >/dev/null || die "$tool is missing (as root: apt-get install debootstrap lintian piuparts)"
done
commit=$(git -C "$repo" rev-parse --verify --quiet "$ref^{commit}") || die "no commit \"$ref\" in $repo"
mkdir -p "$work"
work=$(cd "$work" && pwd)
case "$work/" in "$repo"/*) die "the work folder $work is inside the repository" ;; esac

# The first URI of this machine's apt sources (deb822 .sources files, then
# the one-line sources.list) that serves the suite $1.
mirror_of() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$1" 'BEGIN { RS = ""; FS = "\n" }
      { types = uris = suites = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) types = " " substr($i, 7) " "
          if ($i ~ /^URIs:/) uris = substr($i, 6)
          if ($i ~ /^Suites:/) suites = " " substr($i, 8) " "
        }
        gsub(/[ \t]+/, " ", types); gsub(/[ \t]+/, " ", suites)
        if (types ~ / deb / && index(suites, " " suite " ")) {
          split(uris, u, /[ \t]+/); print (u[1] != "" ? u[1] : u[2]); exit
        } }' "$f"
  done
  [ ! -f /etc/apt/sources.list ] ||
    awk -v suite="$1" '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      if ($(i + 1) == suite) { print $i; exit } }' /etc/apt/sources.list
}
mirror=$(mirror_of bookworm | head -n 1)
[ -n "$mirror" ] || die "this machine's apt sources name no mirror for bookworm"
security=$(mirror_of bookworm-security | head -n 1)

logs=$work/logs
base=$work/base
build_root=$work/build-root
install_root=$work/install-root
mounts=()
# Unmounts what this script mounted, innermost first.
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -R "${mounts[i]}" 2>/dev/null || umount -R -l "${mounts[i]}" 2>/dev/null || true
  done
  mounts=()
}
remove_roots() {
  local r
  for r in "$base" "$build_root" "$install_root"; do
    [ -e "$r" ] && rm -rf --one-file-system "$r"
  done
  rm -f "$work/base.tgz"
  return 0
}
cleanup() {
  unmount_all
  [ "$keep" -eq 1 ] || remove_roots
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A root as a running system has it: /proc, /sys and the host's /dev.
mount_root() {
  mount -t proc proc "$1/proc" && mounts+=("$1/proc")
  mount -t sysfs sysfs "$1/sys" && mounts+=("$1/sys")
  mount --rbind /dev "$1/dev" && mounts+=("$1/dev")
}
# chroot, with the personality of the root's architecture.
enter() { "${personality[@]}" chroot "$@"; }
# Runs a command line in a root as root, with the environment of a fresh
# login.
in_root() {
  local root=$1
  shift
  enter "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$*"
}

steps=0
log=''
# step NAME FUNCTION: runs the function in a subshell that stops at its first
# failing command, its output in the log folder ($log), and prints one line
# with the verdict, the time and the figures it left; the check stops at a
# failed step, unless --keep-going.
step() {
  local name=$1 rc start=$SECONDS
  steps=$((steps + 1))
  log=$logs/$(printf '%02d' "$steps")-${name// /-}.log
  : >"$work/figures"
  set +e
  (
    set -e
    "$2"
  ) >"$log" 2>&1
  rc=$?
  set -e
  if [ "$rc" -eq 0 ]; then
    printf 'PASS  %-30s %5d s  %s\n' "$name" $((SECONDS - start)) "$(cat "$work/figures")"
  else
    printf 'FAIL  %-30s %5d s  %s (log: %s)\n' "$name" $((SECONDS - start)) "$(cat "$work/figures")" "$log"
    tail -n 25 "$log" | sed 's/^/      /'
    failed=$((failed + 1))
    [ "$keep_going" -eq 1 ] || exit 1
  fi
}
figures() { printf '%s' "$*" >"$work/figures"; }
deb_file() { ls "$work"/out/tarvo16_*.deb; }
count_packages() { enter "$1" dpkg-query -f '${db:Status-Abbrev}\n' -W | grep -c '^ii'; }

make_base() {
  debootstrap --variant=minbase --arch="$arch" bookworm "$base" "$mirror"
  # The apt sources of a Debian system: the release, its updates and, where
  # this machine has them, its security updates.
  {
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"
  } >"$base/etc/apt/sources.list"
  tar -C "$base" -czf "$work/base.tgz" .
  cp -a "$base" "$build_root"
  cp -a "$base" "$install_root"
  figures "$arch, $(enter "$base" getconf LONG_BIT)-bit; $(count_packages "$base") packages, $(du -sm "$base" | cut -f1) MB"
}

get_git() {
  in_root "$build_root" 'apt-get update && apt-get install -y git ca-certificates'
  figures "$(count_packages "$build_root") packages"
}

clone() {
  # The commit goes in as the branch main of a bare repository in the root,
  # which the root's own git clones, as a user clones the project.
  git init -q --bare --initial-branch=main "$build_root/srv/tarvo16.git"
  git -C "$repo" push -q "$build_root/srv/tarvo16.git" "$commit:refs/heads/main"
  in_root "$build_root" 'git clone /srv/tarvo16.git /root/tarvo16 && git -C /root/tarvo16 log -1 --format="%H %s"'
  figures "main at ${commit:0:12}"
}

# The README's test command as a user without sudo (a minimal root has
# none): one line that names the missing packages and what root runs.
user_without_sudo() {
  in_root "$build_root" 'useradd --create-home --shell /bin/bash builder &&
    git clone -q /srv/tarvo16.git /home/builder/tarvo16 && chown -R builder: /home/builder/tarvo16'
  local rc=0
  enter "$build_root" /usr/sbin/runuser -u builder -- /usr/bin/env -i HOME=/home/builder \
    PATH=/usr/local/bin:/usr/bin:/bin /bin/bash -c 'cd ~/tarvo16 && scripts/test.sh' \
    >"$work/user.out" 2>"$work/user.err" || rc=$?
  cat "$work/user.out" "$work/user.err"
  figures "exit code $rc, $(wc -l <"$work/user.err") line: $(cut -c1-44 "$work/user.err")..."
  [ "$rc" -eq 1 ] && [ ! -s "$work/user.out" ] && [ "$(wc -l <"$work/user.err")" -eq 1 ] &&
    grep -q '^install-deps.sh: missing packages: .*; as root, run: apt-get update && apt-get install ' \
      "$work/user.err"
}

test_command() {
  local before after
  before=$(count_packages "$build_root")
  in_root "$build_root" 'cd /root/tarvo16 && scripts/test.sh'
  after=$(count_packages "$build_root")
  local tests
  tests=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
  figures "$((after - before)) packages installed; ${tests:-no ctest summary}"
  grep -q ' 0 tests failed out of' <<<"$tests"
}

package() {
  in_root "$build_root" 'cd /root/tarvo16 && scripts/package.sh --out /root/packages'
  local made tests
  made=$build_root$(tail -n 1 "$log")
  mkdir -p "$work/out"
  cp "$build_root"/root/packages/* "$work/out/"
  # The package build's own test run, from its log.
  tests=$(grep -hE 'tests passed, [0-9]+ tests failed out of' "$build_root"/root/tarvo16/build/package/*.build |
    tail -n 1)
  figures "$(basename "$made"), $(du -k "$made" | cut -f1) kB, $(dpkg-deb -c "$made" | grep -vc '^d') files;" \
    "its -dbgsym $(du -k "$work"/out/tarvo16-dbgsym_*.deb | cut -f1) kB; dh_auto_test: ${tests:-no ctest summary}"
  grep -q ' 0 tests failed out of' <<<"$tests"
  [[ $(basename "$made") == tarvo16_*_"$arch".deb ]]
}

run_lintian() {
  # lintian warns when run as root; that line is not about the package.
  lintian --pedantic --info "$work"/out/*.changes 2>&1 | grep -v '^running with root privileges' || true
  local errors warnings
  errors=$(grep -c '^E: ' "$log" || true)
  warnings=$(grep -c '^W: ' "$log" || true)
  figures "$errors errors, $warnings warnings"
  [ "$errors" -eq 0 ] && [ "$warnings" -eq 0 ]
}

apt_install() {
  local before deb
  deb=$(deb_file)
  before=$(count_packages "$install_root")
  cp "$deb" "$install_root/tmp/"
  in_root "$install_root" "apt-get update && apt-get install -y /tmp/$(basename "$deb")"
  figures "$(($(count_packages "$install_root") - before)) packages with its dependencies"
}

# What a normal user does with the installed package, in the user's own
# folder: the script is named relative to it.
user_session() {
  local version
  version=$(dpkg-deb -f "$(deb_file)" Version)
  in_root "$install_root" 'useradd --create-home --shell /bin/bash observer'
  cat >"$install_root/tmp/session.sh" <<'EOF'
set -eu
version=$1
mkdir -p ~/nights && cd ~/nights
for p in TRSVGA16 TROAK16 TARVO16 tarvo2fits tarvo16; do
  v=$("$p" --version)
  echo "$v"
  [ "$v" = "$p $version" ]
done
printf 'wait 500\nkey B\nwait 3000\nkey S\nwait 300\ntype M42.AST\nkey Enter\nwait 1500\nkey X\n' >m42.txt
tarvo16 -- --headless --clock "2024-01-15 21:30:00" --script m42.txt --shot end.png --log events.log
data=~/.local/share/tarvo16
ls -l . "$data"
for f in end.png events.log "$data/M42.AST" "$data/TRSVGA16.CFG"; do
  [ -s "$f" ] || { echo "no $f" >&2; exit 1; }
done
tarvo2fits "$data/M42.AST"
[ "$(head -c 30 "$data/M42.fits")" = "SIMPLE  =                    T" ]
# The driver under indiserver on the first free port from 7624 on, asked by
# address, as a host without a name for localhost has it.
port=7624
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
# Its local socket in the user's own folder too: the root shares this
# machine's network, where another indiserver may hold the default one.
indiserver -p "$port" -u "$HOME/indiserver.sock" indi_tarvo16_ccd >indiserver.log 2>&1 &
server=$!
info=''
for _ in $(seq 50); do
  info=$(indi_getprop -h 127.0.0.1 -p "$port" -t 2 'Tarvo16 CCD.DRIVER_INFO.*' 2>/dev/null) && [ -n "$info" ] && break
  sleep 0.2
done
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
echo "$info"
[ -n "$info" ] || cat indiserver.log
grep -qx "Tarvo16 CCD.DRIVER_INFO.DRIVER_VERSION=$version" <<<"$info"
grep -qx 'Tarvo16 CCD.DRIVER_INFO.DRIVER_EXEC=indi_tarvo16_ccd' <<<"$info"
EOF
  enter "$install_root" /usr/sbin/runuser -u observer -- /usr/bin/env -i HOME=/home/observer \
    USER=observer LOGNAME=observer PATH=/usr/local/bin:/usr/bin:/bin /bin/bash /tmp/session.sh "$version"
  figures "5 versions, a headless session, tarvo2fits, DRIVER_INFO $version"
}

apt_remove() {
  enter "$install_root" dpkg -L tarvo16 >"$work/tarvo16.files"
  in_root "$install_root" 'apt-get remove -y tarvo16'
  # Left behind: a file of the package still there, or a folder of it that
  # no installed package holds.
  local left=0 path
  while IFS= read -r path; do
    [ "$path" = /. ] && continue
    if [ -d "$install_root$path" ] && [ ! -L "$install_root$path" ]; then
      enter "$install_root" dpkg -S "$path" >/dev/null 2>&1 && continue
    elif [ ! -e "$install_root$path" ] && [ ! -L "$install_root$path" ]; then
      continue
    fi
    echo "left behind: $path"
    left=$((left + 1))
  done <"$work/tarvo16.files"
  echo "the user's own files, which apt leaves alone:"
  (cd "$install_root/home/observer" && find . -type f | sort)
  figures "$(grep -vc '^/\.$' "$work/tarvo16.files") paths installed, $left left behind"
  [ "$left" -eq 0 ]
}

run_piuparts() {
  piuparts -d bookworm -m "$mirror" --arch "$arch" -b "$work/base.tgz" "$(deb_file)"
  local verdict
  verdict=$(grep -oE '(PASS|FAIL): .*' "$log" | tail -n 1)
  figures "${verdict:-no verdict}"
  [[ "$verdict" == PASS:* ]]
}

# Mounts a run that was killed left behind, then its roots.
awk -v w="$work/" 'index($2, w) == 1 { print $2 }' /proc/mounts | sort -r | while read -r m; do
  umount -l "$m" || true
done
remove_roots
rm -rf "$logs" "$work/out"
mkdir -p "$logs"
echo "$me: $ref ($commit) on Debian 12 $arch from $mirror; logs in $logs"
total=$SECONDS
step "minimal root" make_base
mount_root "$build_root"
mount_root "$install_root"
step "git and ca-certificates" get_git
step "clone" clone
step "test command without sudo" user_without_sudo
step "test command as root" test_command
step "package" package
step "lintian" run_lintian
step "apt install in a second root" apt_install
step "the programs as a normal user" user_session
step "apt remove" apt_remove
unmount_all
step "piuparts" run_piuparts
if [ "$failed" -gt 0 ]; then
  echo "$me: $failed of $steps steps failed in $((SECONDS - total)) s"
  exit 1
fi
echo "$me: every step passed in $((SECONDS - total)) s"
