#!/usr/bin/env bash
# Installs, builds and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 1800
# The fuzz targets need clang's libFuzzer: a short run over their seeds.
if command -v clang++ >/dev/null; then
  cmake -S tests/fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build/fuzz -j"$(nproc)"
  ctest --test-dir build/fuzz --output-on-failure
fi
