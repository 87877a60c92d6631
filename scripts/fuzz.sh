#!/usr/bin/env bash
# Runs every fuzz target for a bounded time over its committed seeds, as many at a time as
# there are cores (FUZZ_JOBS), under the address and undefined-behaviour sanitizers with a
# memory limit and a per-input time limit, and prints each target's final figures (coverage,
# features, corpus, executions).
#
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]     default: 60 seconds, every target
#
# New inputs go to build/fuzz/found/<target> (kept between runs), findings to
# build/fuzz/findings/<target>/. Exit status 1 when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-60}"
shift || true
BUILD=build/fuzz
RSS_LIMIT_MB=2048
INPUT_TIMEOUT_S=30

start=$(date +%s)
source scripts/ccache-launcher.sh
cmake -S tests/fuzz -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${launcher[@]}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" >/dev/null
echo "fuzz targets built in $(( $(date +%s) - start )) s"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(ls "$BUILD" | sed -n 's/_fuzz$//p' | sort)
fi

# One target's run; prints its row of the table and exits 1 when it found something.
fuzz_one() {
  local t=$1 found="$BUILD/found/$1" findings="$BUILD/findings/$1" log="$BUILD/$1.log" t0 status took last result
  mkdir -p "$found" "$findings"
  t0=$(date +%s)
  status=0
  "$BUILD/${t}_fuzz" -max_total_time="$SECONDS_EACH" -rss_limit_mb="$RSS_LIMIT_MB" -timeout="$INPUT_TIMEOUT_S" \
    -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$findings/" "$found" "tests/fuzz/corpus/$t" >"$log" 2>&1 ||
    status=$?
  took=$(( $(date +%s) - t0 ))
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  field() { sed -n "s/.* $1: \([^ ]*\).*/\1/p" <<<"$last"; }
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  result=clean
  [ "$status" -ne 0 ] && result="FINDING (see $log, $findings)"
  printf '%-15s %7s %7s %7s %15s %12s %9s %8s  %s\n' "$t" "$took" "$(field cov)" "$(field ft)" "$(field corp)" \
    "$(stat number_of_executed_units)" "$(stat average_exec_per_sec)" "$(stat peak_rss_mb)" "$result"
  [ "$status" -eq 0 ]
}
export -f fuzz_one
export BUILD SECONDS_EACH RSS_LIMIT_MB INPUT_TIMEOUT_S

printf '%-15s %7s %7s %7s %15s %12s %9s %8s  %s\n' target seconds cov ft corpus runs "exec/s" "rss MB" result
failed=0
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-$(nproc)}" -I{} bash -c 'fuzz_one {}' || failed=1
echo "fuzz stage: $(( $(date +%s) - start )) s"
exit "$failed"
