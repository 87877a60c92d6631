#!/usr/bin/env bash
# Installs, builds, and runs the virtual unit on its default drive; the card lands in ./unit/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
./build/qr5150-sim --root unit "$@"
./build/qrtool verify unit/card/data
