#!/usr/bin/env bash
# Builds every target in each standard build type (Debug, Release, RelWithDebInfo, MinSizeRel)
# with warnings as errors, for the host and, with --board, for the board too (after
# scripts/board-build.sh has installed the cross toolchain). Each build has its own folder under
# ./build-types (or $BUILD_TYPES_DIR). Prints one line per build with its time; the exit status
# is 1 when any build failed.
#
#   scripts/build-types.sh [--board] [TYPE...]
set -uo pipefail
cd "$(dirname "$0")/.."
root=${BUILD_TYPES_DIR:-build-types}
archs=(host)
if [ "${1:-}" = --board ]; then
  archs+=(board)
  shift
fi
types=("$@")
[ ${#types[@]} -gt 0 ] || types=(Debug Release RelWithDebInfo MinSizeRel)

mkdir -p "$root"
failed=()
for arch in "${archs[@]}"; do
  toolchain=()
  # The board has no benchmark library among Debian's armel packages the board build installs.
  [ "$arch" = board ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake -DQR_BUILD_BENCH=OFF)
  for type in "${types[@]}"; do
    dir="$root/$arch-$type"
    start=$SECONDS
    # scripts/build.sh (ccache, parallel build); the type given here overrides its own.
    if BUILD_DIR="$dir" bash scripts/build.sh -DCMAKE_BUILD_TYPE="$type" "${toolchain[@]}" >"$dir.log" 2>&1; then
      echo "build-types: $arch $type built in $((SECONDS - start)) s"
    else
      echo "build-types: $arch $type FAILED in $((SECONDS - start)) s (log: $dir.log)"
      grep -m 20 -E 'error|Error' "$dir.log" | sed 's/^/  /'
      failed+=("$arch-$type")
    fi
  done
done
[ ${#failed[@]} -eq 0 ] || { echo "build-types: failed: ${failed[*]}"; exit 1; }
