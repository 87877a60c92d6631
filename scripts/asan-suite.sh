#!/usr/bin/env bash
# The whole test suite once more under the address and undefined-behaviour sanitizers, built
# into ./build-asan. The three longest drives run only in the release build (scripts/test.sh):
# under the sanitizers they would take most of an hour. So does the join of the ten-minute trip
# drive (some 100 s of a core under the sanitizers): joins run under them in the shorter drives
# of the trip tests.
#
#   bash scripts/asan-suite.sh [ctest options...]
#
# ASAN_EXCLUDE overrides the regular expression of the tests left out; ASAN_ALSO_EXCLUDE adds
# to it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The board backend's cancellation tests are left out too: the address sanitizer's runtime of
# GCC 12 stops with an internal CHECK when a cancelled thread unwinds through its clean-up
# handlers (asan_thread.cpp, "kCurrentStackFrameMagic"), before any code of ours is checked.
exclude=${ASAN_EXCLUDE:-"^(CardDrive\.TwoHoursOnA1GBCardKeepBothFoldersWithinTheirQuotas|Drive\.ElevenMinutesAt1280GiveFiveMinuteFilesThatDecode|SensorDrive\.AShockOpensAnEventThatFurtherShocksExtendUpTo300Seconds|TripDefaultDrive\.JoinHoldsEveryMomentOnceInTimeWithAChapterAtEachRecordingAndEvent|LinuxCancellation\..*)$"}
# ASAN_ALSO_EXCLUDE leaves out more tests on top of those (CI's sanitizer stage uses it).
[ -n "${ASAN_ALSO_EXCLUDE:-}" ] && exclude="$exclude|^(${ASAN_ALSO_EXCLUDE})$"
start=$(date +%s)
# At -O1 with line tables only: what the sanitizers' reports need, built in little more than
# half the time of the release build's -O2 with full debug information.
BUILD_DIR=build-asan bash scripts/build.sh -DQR_SANITIZE=address,undefined -DQR_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
echo "sanitizer build: $(( $(date +%s) - start )) s"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
t0=$(date +%s)
status=0
ctest --test-dir build-asan -j"$(nproc)" --output-on-failure --timeout 3600 -E "$exclude" "$@" || status=$?
echo "sanitizer suite: $(( $(date +%s) - t0 )) s (left out: $exclude)"
exit "$status"
