#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz in build-fuzz/ (clang, ASan + UBSan)
# and runs them.
#   scripts/fuzz.sh [-j N] [-n RUNS] [TARGET|all] [SECONDS]
#       runs TARGET (default: all) for SECONDS each (default 600), or for RUNS
#       executions each with -n (no time limit then), at most N (default 4) at
#       once, on the corpus kept in build-fuzz/corpus/TARGET
#   scripts/fuzz.sh --smoke
#       every target for a few seconds from a fresh seed corpus (scripts/test.sh)
#   scripts/fuzz.sh --list
# The corpus starts from the seeds fuzz_seeds writes and keeps what the runs
# find. A crash, a broken property or a hang (one input over 10 s) fails the
# command; libFuzzer's input is kept in build-fuzz/artifacts/, and the target
# replays it: build-fuzz/tests/fuzz/TARGET_fuzz FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-fuzz
targets=(transaction block script blockimport paymenturi netaddress socks json addrman walletrecords httprequest
  framing messages ecdsa)
jobs=4
runs=0
smoke=0

# The largest input each target is given: room for the records, scripts and
# scan windows it reads.
max_len() {
  case "$1" in
    transaction) echo 4096 ;;
    block) echo 16384 ;;
    script) echo 20480 ;;
    blockimport) echo 70000 ;;
    paymenturi) echo 4096 ;;
    netaddress) echo 512 ;;
    socks) echo 600 ;;
    json) echo 8192 ;;
    addrman) echo 20000 ;;
    walletrecords) echo 4096 ;;
    httprequest) echo 16384 ;;
    framing) echo 8192 ;;
    messages) echo 16384 ;;
    ecdsa) echo 512 ;;
  esac
}

usage() { echo "usage: $0 [--smoke | --list | [-j N] [-n RUNS] [TARGET|all] [SECONDS]]" >&2; exit 2; }

case "${1:-}" in
  --smoke) smoke=1; shift ;;
  --list) printf '%s\n' "${targets[@]}"; exit 0 ;;
esac
while [ "$smoke" -eq 0 ] && [ $# -ge 2 ]; do
  case "$1" in
    -j) jobs=$2; shift 2 ;;
    -n) runs=$2; shift 2 ;;
    *) break ;;
  esac
done
[ "$smoke" -eq 0 ] || [ $# -eq 0 ] || usage
which=${1:-all}
seconds=${2:-600}
[[ "$seconds" =~ ^[0-9]+$ && "$jobs" =~ ^[1-9][0-9]*$ && "$runs" =~ ^[0-9]+$ ]] || usage
if [ "$which" != all ]; then
  [[ " ${targets[*]} " == *" $which "* ]] || { echo "unknown target: $which (see --list)" >&2; exit 2; }
  targets=("$which")
fi

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DZELVO_FUZZ=ON >/dev/null
cmake --build "$dir" --target fuzz_seeds $(printf '%s_fuzz ' "${targets[@]}")

if [ "$smoke" -eq 1 ]; then
  seconds=15
  corpus=$dir/smoke/corpus
  rm -rf "$dir/smoke"
  extra=(-runs=2000000)
elif [ "$runs" -gt 0 ]; then
  seconds=0
  corpus=$dir/corpus
  extra=(-runs="$runs")
else
  corpus=$dir/corpus
  extra=()
fi
logs=$dir/logs
artifacts=$dir/artifacts
mkdir -p "$logs" "$artifacts"
"$dir/tests/fuzz/fuzz_seeds" "$corpus"

# Runs one target; its log goes to $logs/TARGET.log.
run() {
  local t=$1
  "$dir/tests/fuzz/${t}_fuzz" "${corpus}/$t" \
    -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$t-" "${extra[@]}" \
    >"$logs/$t.log" 2>&1
}

pids=() names=()
failed=()
wait_one() {
  local i=$1
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$logs/${names[$i]}.log" | tail -1)"
  else
    echo "fuzz ${names[$i]}: FAILED (log $logs/${names[$i]}.log)"
    grep -E 'ERROR|property failed|SUMMARY|Test unit written' "$logs/${names[$i]}.log" | head -20 || true
    failed+=("${names[$i]}")
  fi
}
for t in "${targets[@]}"; do
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait_one 0
    pids=("${pids[@]:1}") names=("${names[@]:1}")
  fi
  run "$t" &
  pids+=($!) names+=("$t")
done
for i in "${!pids[@]}"; do wait_one "$i"; done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
