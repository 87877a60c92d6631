#!/usr/bin/env bash
# Random drives: for each seed, qr5150-harness writes a scenario, qr5150-sim drives it on a
# fresh card, and qr5150-harness checks the drive's invariants. A failing seed keeps its folder
# (scenario, console, event log, card) and prints its scenario so that it can become a test.
#
#   scripts/random-drives.sh [--count N] [--seed S] [--long] [--jobs J] [--work DIR] [--keep]
#
# Seeds S, S+1, ... S+N-1 (default 20 seeds from 1), drives of 1 to 5 minutes, or 30 to 60
# with --long, J at a time (default: the number of cores). Needs a build in ./build (or
# $BUILD_DIR; scripts/build.sh makes one). Prints one line per seed and a summary line; exit
# status 0 when every drive held, 1 when one did not, 2 for a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."

count=20 seed=1 long="" jobs=$(nproc) work="" keep=0
usage() { sed -n '5,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --count) count=${2:?}; shift 2 ;;
        --seed) seed=${2:?}; shift 2 ;;
        --long) long=--long; shift ;;
        --jobs) jobs=${2:?}; shift 2 ;;
        --work) work=${2:?}; shift 2 ;;
        --keep) keep=1; shift ;;
        *) usage ;;
    esac
done
[[ $count =~ ^[0-9]+$ && $seed =~ ^[0-9]+$ && $jobs =~ ^[1-9][0-9]*$ ]] || usage

build=$(realpath "${BUILD_DIR:-build}")
for tool in qr5150-sim qr5150-harness; do
    [ -x "$build/$tool" ] || { echo "random-drives: $build/$tool missing: build first (scripts/build.sh)" >&2; exit 2; }
done
work=${work:-$(mktemp -d "${TMPDIR:-/tmp}/qr-random.XXXXXX")}
mkdir -p "$work"
export build work long keep

one_drive() {
    local s=$1 dir="$work/seed-$1"
    rm -rf "$dir" && mkdir -p "$dir"
    "$build/qr5150-harness" random "$s" $long > "$dir/scenario.toml"
    local status=0 begin=$SECONDS
    "$build/qr5150-sim" --root "$dir/unit" --scenario "$dir/scenario.toml" > "$dir/console.txt" 2> "$dir/sim.txt" || status=$?
    if "$build/qr5150-harness" check "$dir/unit" "$dir/scenario.toml" "$status" > "$dir/faults.txt" 2>&1; then
        echo "ok seed $s ($((SECONDS - begin)) s)"
        [ "$keep" = 1 ] || rm -rf "$dir"
    else
        {
            echo "FAIL seed $s: $(head -c 2000 "$dir/faults.txt" | head -n 5 | paste -sd ';' -)"
            echo "---- scenario of seed $s (kept in $dir) ----"
            cat "$dir/scenario.toml"
            echo "----"
        }
    fi
}
export -f one_drive

begin=$(date +%s)
# Each line goes to standard error as it comes, through the descriptor itself: reopening
# /dev/stderr (as tee would) truncates a log file that standard error was redirected to.
results=$(seq "$seed" $((seed + count - 1)) | xargs -P "$jobs" -I{} bash -c 'one_drive {}' |
    while IFS= read -r line; do printf '%s\n' "$line" >&2; printf '%s\n' "$line"; done)
wall=$(( $(date +%s) - begin ))
failed=$(grep -c '^FAIL' <<<"$results" || true)
echo "random drives: ${count} drive(s) ${long:+(long) }from seed ${seed}, ${failed} failed, wall ${wall} s, ${jobs} job(s), work ${work}"
[ "$failed" -eq 0 ] && { [ "$keep" = 1 ] || rmdir "$work" 2>/dev/null || true; }
[ "$failed" -eq 0 ]
