#!/usr/bin/env bash
# The board build under emulation: builds (scripts/board-build.sh), runs the test programs under
# qemu-arm on the board's CPU (ARM926) with the loader and C library of Debian's libc6:armel,
# then a whole drive of the virtual unit (25 s at 640 x 480 with sound, a GPS fix and an event),
# checks its card with qrtool verify and decodes every recording. With --heap it also measures
# the heap high-water mark of a 60 s drive at 1280 x 960. Prints the time it took.
#
# Left out under emulation (BOARD_TEST_EXCLUDE, a negative gtest filter): the drive of two hours
# of sim time (the card's quotas), the eleven minutes at 1280 x 960, the five minutes of
# extended event, the ten-minute drive that the trip tests join and clip, and the fifty power
# cuts. Each runs the encoder for every picture of its drive, which takes far longer than the
# rest of the suite under qemu (the eleven minutes alone more than 30 minutes, the trip drive
# and one join of it 25); their logic is the host's, and the board's own faults show in the
# shorter drives. Also left out: the
# two stall tests that check where a thread waits on the host. The stall watcher reads that from
# /proc/self/task/*/syscall, which qemu-user does not emulate: it shows the emulator's own host
# system call (202, the x86-64 futex), not the board's, so the place cannot be named there.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
build_dir=${BUILD_DIR:-build-arm}
heap=0
[ "${1:-}" = --heap ] && heap=1

# BOARD_TEST_PROGRAMS names the test programs to run (default: every one built); only those
# and the programs of the whole drive are built.
programs=${BOARD_TEST_PROGRAMS:-}
if [ -n "$programs" ]; then
  BOARD_TARGETS="qr5150 qr5150-sim qrtool heap_peak $programs" bash scripts/board-build.sh
else
  bash scripts/board-build.sh
fi
# Children of the tests (qr5150-sim, qrtool) start through binfmt_misc; qemu reads the CPU
# from here.
export QEMU_CPU=arm926
run() { qemu-arm -cpu arm926 "$@"; }

# Each test program runs once with all its tests: under emulation the start of a program (the
# loader relocating FFmpeg and its libraries) costs seconds, too much to pay once per test.
long_drives='CardDrive.TwoHours*:Drive.ElevenMinutesAt1280*:SensorDrive.AShockOpensAnEventThatFurtherShocks*:TripDefaultDrive.*:PowerCut.FiftyCuts*'
exclude=${BOARD_TEST_EXCLUDE:-"$long_drives:ClockStall.ALostWakeUpIsReportedOnceWithEveryThreadAndWhereItWaits:DriveTest.AStalledClockIsReportedOnStandardErrorAndInTheEventLogAndEndsTheRun"}
failed=()
if [ -n "$programs" ]; then
  tests=()
  for p in $programs; do tests+=("$build_dir/$p"); done
else
  tests=("$build_dir"/test_*)
fi
for t in "${tests[@]}"; do
  [ -x "$t" ] || continue
  t_start=$SECONDS
  run "$t" --gtest_brief=1 --gtest_filter="-$exclude" || failed+=("$(basename "$t")")
  echo "board-test: $(basename "$t") in $((SECONDS - t_start)) s"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "board-test: failed: ${failed[*]}" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One drive on the board build: its card verified and every recording decoded.
drive() {
  local name=$1 res=$2 seconds=$3
  cat >"$work/$name.toml" <<EOF
duration = $seconds
[config]
videoRes = $res
sndFlag = 1
sndVolume = 4
PostEventTime = 1
[gps]
fix_at = 3
[[at]]
t = $((seconds / 2))
key = "event"
EOF
  # QEMU_SET_ENV reaches the emulated program only, not qemu itself.
  env ${sim_env:+QEMU_SET_ENV="$sim_env"} qemu-arm -cpu arm926 "$build_dir/qr5150-sim" \
    --root "$work/$name" --scenario "$work/$name.toml" >"$work/$name.console" 2>"$work/$name.log"
  run "$build_dir/qrtool" verify "$work/$name/card/data"
  local count=0
  while IFS= read -r -d '' f; do
    run "$build_dir/qrtool" export "$f" -o "$work/$name/mp4" --mp4 >/dev/null
    count=$((count + 1))
  done < <(find "$work/$name/card/data" -name '*.qr' -print0)
  [ "$count" -gt 0 ] || { echo "board-test: the $name drive wrote no recording" >&2; exit 1; }
  local decoded=0
  for m in "$work/$name/mp4"/*.mp4; do
    ffmpeg -v error -i "$m" -f null - </dev/null
    decoded=$((decoded + 1))
  done
  [ "$decoded" -eq "$count" ] || { echo "board-test: $count recordings, $decoded MP4s" >&2; exit 1; }
  echo "board-test: $name drive: $count recordings verified, $decoded decoded"
}

drive short 0 25

if [ "$heap" -eq 1 ]; then
  sim_env="LD_PRELOAD=$PWD/$build_dir/tools/libheap_peak.so" drive heap 1 60
  grep '^heap peak' "$work/heap.log" | tail -1 | sed 's/^/board-test: qr5150-sim at 1280 x 960, 60 s: /'
  arm-linux-gnueabi-size "$build_dir/qr5150" | sed 's/^/board-test: /'
  arm-linux-gnueabi-strip -o "$work/qr5150.stripped" "$build_dir/qr5150"
  echo "board-test: qr5150 stripped: $(stat -c %s "$work/qr5150.stripped") bytes"
fi

echo "board-test: done in $((SECONDS - start)) s"
