#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh          normal build in build/, the libraries built by clang
#                            with its thread-safety check in build-tsa/, and a short
#                            pass of every fuzz target in build-fuzz/ (clang; longer
#                            runs: scripts/fuzz.sh)
#   scripts/test.sh --asan   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --tsan   ThreadSanitizer build in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
args=()
case "${1:-}" in
  --asan) dir=build-asan; args+=(-DZELVO_SANITIZE=ON) ;;
  --tsan) dir=build-tsan; args+=(-DZELVO_TSAN=ON) ;;
  "") ;;
  *) echo "usage: $0 [--asan|--tsan]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir"
if [ "$dir" = build ]; then
  # The lock annotations: a guarded field read without its lock, or a call
  # without the locks it requires, fails here. The node library is enough.
  CC=clang CXX=clang++ cmake -S . -B build-tsa -G Ninja -DZELVO_THREAD_SAFETY=ON \
    -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsa --target zelvo_node
  scripts/fuzz.sh --smoke
fi
ctest_args=()
if [ "$dir" = build-tsan ]; then
  # Reports inside libraries built without the sanitizer are silenced by
  # library (tests/tsan/suppressions.txt); our own code has no suppression.
  export TSAN_OPTIONS="suppressions=$PWD/tests/tsan/suppressions.txt second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
  # The desktop tests (every qt_ program) are left out: Qt is not built with
  # the sanitizer, so it sees neither the toolkit's own locks (futexes) nor
  # the hand-over of queued signals between threads, and the painter's pool
  # threads race inside the toolkit where it sees only their allocations.
  # Their node and wallet code runs under it in the other tests.
  ctest_args+=(-E '^qt_')
fi
# Last, so that its summary closes the output.
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" "${ctest_args[@]}"
