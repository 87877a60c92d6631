#!/usr/bin/env bash
# Installs, builds and runs every test, stage by stage, printing each stage's time:
#   tests        the whole suite (unit, drive, browser and OCR tests) in the release build
#   fuzz         every fuzz target over its committed seeds for FUZZ_SECONDS each (default 10)
#   sanitizers   the suite again under the address and undefined-behaviour sanitizers, but for
#                the drives that the stages around it run (ASAN_ALSO_EXCLUDE)
#   power-cuts   a seeded sample of the power-cut sweep (POWERCUT_SAMPLE cuts, default 150)
#   random       a few seeded random drives (RANDOM_COUNT, default 4)
#   board        the board build, its quicker test programs (BOARD_TEST_PROGRAMS) and a whole
#                drive under emulation
# QR_STAGES="tests fuzz ..." runs only the stages named. Every stage runs even when one before it
# failed; the exit status is 1 when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
stages=${QR_STAGES:-"tests fuzz sanitizers power-cuts random board"}
all_start=$SECONDS
failed=()

stage() {
  local name=$1 start=$SECONDS
  shift
  echo "=== stage $name"
  if "$@"; then
    echo "=== stage $name: passed in $((SECONDS - start)) s"
  else
    echo "=== stage $name: FAILED in $((SECONDS - start)) s"
    failed+=("$name")
  fi
}
wanted() { [[ " $stages " == *" $1 "* ]]; }

stage install bash scripts/install-deps.sh
# The benchmarks have a build of their own (scripts/bench.sh); no stage runs them. Line tables
# are all the debug information a failing test's backtrace needs, and take about a fifth less time
# to build than full debug information.
line_tables="-O2 -g1 -DNDEBUG"
stage build bash scripts/build.sh -DQR_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$line_tables" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$line_tables"
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== the host build failed: no test ran"
  exit 1
fi
wanted tests && stage tests ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 1800
wanted fuzz && stage fuzz bash scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
# The kept random drives and the fifty power cuts run in the tests stage's release build, and the
# random and power-cut stages drive more of the same: under the sanitizers they would cost CI's
# two cores some five minutes more.
wanted sanitizers && stage sanitizers env \
  ASAN_ALSO_EXCLUDE="${ASAN_ALSO_EXCLUDE-RandomDrive/KeptSeed\.HoldsEveryInvariant/.*|PowerCut\.FiftyCutsLoseNoRecordThatReachedTheCard}" \
  bash scripts/asan-suite.sh
wanted power-cuts && stage power-cuts bash scripts/powercut-sweep.sh --sample "${POWERCUT_SAMPLE:-150}" --seed 5150
wanted random && stage random bash scripts/random-drives.sh --count "${RANDOM_COUNT:-4}" --seed 1
wanted board && stage board env BOARD_TEST_PROGRAMS="${BOARD_TEST_PROGRAMS-test_format test_ring test_linux test_codec}" \
  bash scripts/board-test.sh

echo "=== all stages: $((SECONDS - all_start)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== failed stages: ${failed[*]}"
  exit 1
fi
