#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them, each for SECONDS (default
# 600) in the background on a core of its own, then prints each one's last
# status line. Usage: fuzz/run.sh [SECONDS] [fuzzer...]
# Work corpora grow in build-fuzz/corpus/NAME (the seeds in fuzz/corpus/ stay
# small); findings land in build-fuzz/findings/NAME/ and logs in
# build-fuzz/logs/NAME.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)  # absolute: the targets run in a scratch directory of their own
seconds=${1:-600}
shift || true
fuzzers=("$@")
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTARVO_FUZZ=ON -DTARVO_TESTS=OFF >/dev/null
cmake --build build-fuzz -j8 >/dev/null
if [ ${#fuzzers[@]} -eq 0 ]; then
  fuzzers=(config calibration palette palette16 script)
  if [ -x build-fuzz/fuzz_fits ]; then fuzzers+=(fits); fi
fi

# Seed folder and longest input of each fuzzer.
seeds() {
  case $1 in
    palette16) echo palette ;;
    *) echo "$1" ;;
  esac
}
maxlen() {
  case $1 in
    calibration) echo 8192 ;;
    config) echo 1024 ;;
    palette | palette16) echo 2048 ;;
    *) echo 4096 ;;
  esac
}

pids=()
for f in "${fuzzers[@]}"; do
  mkdir -p "build-fuzz/corpus/$f" "build-fuzz/findings/$f" build-fuzz/logs
  cp -n "fuzz/corpus/$(seeds "$f")"/* "build-fuzz/corpus/$f/" 2>/dev/null || true
  (
    start=$SECONDS
    rc=0
    ASAN_OPTIONS=detect_leaks=1 "$root/build-fuzz/fuzz_$f" "$root/build-fuzz/corpus/$f" \
      -max_total_time="$seconds" -max_len="$(maxlen "$f")" -timeout=30 -rss_limit_mb=4096 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$root/build-fuzz/findings/$f/" \
      >"build-fuzz/logs/$f.log" 2>&1 || rc=$?
    echo $((SECONDS - start)) >"build-fuzz/logs/$f.seconds"
    exit $rc
  ) &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for f in "${fuzzers[@]}"; do
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/logs/$f.log" | grep -o '[0-9]*$' || true)
  secs=$(cat "build-fuzz/logs/$f.seconds")
  found=$(find "build-fuzz/findings/$f" -type f | wc -l)
  printf '%-12s %8s s %10s executions  %s findings\n' "$f" "${secs:-?}" "${execs:-?}" "$found"
done
exit $status
