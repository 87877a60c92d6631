#!/usr/bin/env bash
# Configures and builds into ./build (or $BUILD_DIR) with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
# ccache, where installed, lets a fresh clone on a machine that built before compile little.
launcher=()
if command -v ccache >/dev/null; then
  # Paths relative to the checkout, so that another clone of it hits the same cache.
  export CCACHE_BASEDIR="$PWD"
  # With -g ccache hashes the build folder too, so a clone elsewhere would miss every object.
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
