#!/usr/bin/env bash
# Builds the thread-sanitizer build (./build-tsan, or $BUILD_DIR) and runs the drives of
# scenarios/free_run/ on the virtual unit free-running under it: the firmware's threads run at
# once on host threads, so a data race between them can show (the lockstep clock hands off
# between threads and orders every access). Each drive takes its sim length in host time plus
# the power-down. Prints each drive's time, outcome and the sanitizer's report summaries;
# exit status 0 when every drive ran to its end without a report, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-tsan}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQR_SANITIZE=thread "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j2 --target qr5150-sim qrtool >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
failed=0
start_all=$SECONDS
for scenario in scenarios/free_run/*.toml; do
  name=$(basename "$scenario" .toml)
  root="$work/$name"
  start=$SECONDS
  status=0
  "$build_dir/qr5150-sim" --root "$root" --scenario "$scenario" --free-run >"$work/$name.out" 2>"$work/$name.err" ||
    status=$?
  reports=$(grep -c '^WARNING: ThreadSanitizer' "$work/$name.err" || true)
  # A card removed while recording keeps its last file open (the next boot completes it):
  # the files of such a drive are not expected to verify.
  verify=ok
  if grep -q '^card = "removed"' "$scenario"; then
    verify=skipped
  else
    shopt -s nullglob
    files=("$root"/card/data/normal/*.qr "$root"/card/data/event/*.qr)
    if ((${#files[@]} == 0)); then
      verify="failed (no recording)"
    elif ! "$build_dir/qrtool" verify "${files[@]}" >"$work/$name.verify" 2>&1; then
      verify="failed: $(tail -n 1 "$work/$name.verify")"
    else
      verify="ok (${#files[@]} files)"
    fi
  fi
  echo "$name: $((SECONDS - start)) s, exit status $status, $reports sanitizer report(s), verify $verify"
  grep '^SUMMARY: ThreadSanitizer' "$work/$name.err" | sort | uniq -c || true
  if ((reports > 0)); then
    cp "$work/$name.err" "tsan-$name.log"
    echo "  full reports in tsan-$name.log"
  fi
  if ((status != 0 || reports > 0)) || [[ $verify == failed* ]]; then failed=1; fi
done
echo "tsan drives: $((SECONDS - start_all)) s in all"
exit $failed
