#!/usr/bin/env bash
# The power-cut sweep: a short reference drive (30 s at 640 x 480 with sound, a GPS fix that
# sets the clock and splits the recording, one event, one sound-key press that saves the
# configuration) makes W card writes. For every N in 1..W the drive is cut during write N with
# half of it landed, and for a seeded third of them also with none and with all but one byte
# landed; for that third the next boot is cut too, during its first write (the repair of the
# torn recording), before the boot after it. After each cut the unit boots again on the same
# card for a short drive, and qr5150-harness after-cut checks that every recording verifies,
# that every record complete on the card at the cut is byte for byte unchanged, that no
# recording closed before the cut is lost or changed, and that the configuration file holds
# the settings from before or after the save (after the next boot, with that boot's own sound
# flag and LCD state).
#
#   scripts/powercut-sweep.sh [--sample N] [--seed S] [--jobs J] [--work DIR] [--keep]
#
# --sample N runs N cuts drawn with seed S from the whole sweep (default: every cut); J runs at
# a time (default: the number of cores). Needs a build in ./build (or $BUILD_DIR). Prints a
# line per cut as it ends ("[12/3055] ok 6:half"), then the failures (each with its folder
# kept), W, the cuts made and the wall time; exit status 0 when every cut held, 1 when one did
# not, 2 for a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."

sample="" seed=5150 jobs=$(nproc) work="" keep=0
usage() { sed -n '13,18p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --sample) sample=${2:?}; shift 2 ;;
        --seed) seed=${2:?}; shift 2 ;;
        --jobs) jobs=${2:?}; shift 2 ;;
        --work) work=${2:?}; shift 2 ;;
        --keep) keep=1; shift ;;
        *) usage ;;
    esac
done
[[ ( -z $sample || $sample =~ ^[1-9][0-9]*$ ) && $seed =~ ^[0-9]+$ && $jobs =~ ^[1-9][0-9]*$ ]] || usage

build=$(realpath "${BUILD_DIR:-build}")
for tool in qr5150-sim qr5150-harness; do
    [ -x "$build/$tool" ] || { echo "powercut-sweep: $build/$tool missing: build first (scripts/build.sh)" >&2; exit 2; }
done
work=$(realpath -m "${work:-$(mktemp -d "${TMPDIR:-/tmp}/qr-sweep.XXXXXX")}")
mkdir -p "$work"
begin=$(date +%s)

cat > "$work/drive.toml" <<'TOML'
duration = 30
[config]
videoRes = 4
sndFlag = 1
PostEventTime = 0
[gps]
fix_at = 8
[[at]]
t = 12
key = "event"
[[at]]
t = 20
key = "sound"
TOML
cat > "$work/next.toml" <<'TOML'
duration = 5
TOML

# The reference drive, uncut: its card writes and the settings it saves.
"$build/qr5150-sim" --root "$work/reference" --scenario "$work/drive.toml" > "$work/reference.out" 2> "$work/reference.err" ||
    { echo "powercut-sweep: the reference drive failed; see $work/reference.err" >&2; exit 1; }
W=$(sed -n 's/.*, \([0-9][0-9]*\) card writes$/\1/p' "$work/reference.err" | tail -n 1)
[ -n "$W" ] || { echo "powercut-sweep: the reference drive did not report its card writes" >&2; exit 1; }
cp "$work/reference/card/_qr.cfg" "$work/settings-after"
# The settings as the drive found them: a cut before the first write leaves them untouched. The
# cut ends the unit with SIGKILL, which the subshell reports into /dev/null, not the sweep's log.
("$build/qr5150-sim" --root "$work/settings" --scenario "$work/drive.toml" --powercut 1:0 > /dev/null || true) 2>/dev/null
cp "$work/settings/card/_qr.cfg" "$work/settings-before"
rm -rf "$work/reference" "$work/settings"

# Every cut: WRITE:KEEP, and "+repair" for a cut of the next boot too.
cuts=$(awk -v W="$W" -v seed="$seed" 'BEGIN {
    srand(seed)
    for (n = 1; n <= W; n++) {
        print n ":half"
        if (rand() < 1 / 3) { print n ":0"; print n ":-1"; print n ":half+repair" }
    } }')
if [ -n "$sample" ]; then
    # awk reads all of sort's output: head would leave sort to die of SIGPIPE, which pipefail
    # turns into a silent failure of the whole sweep whenever sort had not finished writing.
    cuts=$(awk -v seed="$seed" 'BEGIN { srand(seed + 1) } { print rand() "\t" $0 }' <<<"$cuts" | sort -n | awk -v n="$sample" 'NR <= n' | cut -f2)
fi
total=$(wc -l <<<"$cuts")
echo "powercut-sweep: reference drive makes W=$W card writes; $total cut(s), $jobs at a time, work $work" >&2

export build work keep
one_cut() {
    local cut=$1 name=${1//:/_} dir
    dir="$work/cut-${name//+/_}"
    rm -rf "$dir" && mkdir -p "$dir"
    local status=0 first=${cut%+repair}
    "$build/qr5150-sim" --root "$dir/unit" --scenario "$work/drive.toml" --powercut "$first" > "$dir/1.out" 2> "$dir/1.err" || status=$?
    if [ "$status" -ne 137 ]; then echo "FAIL $cut: the drive was not cut (status $status)"; return; fi
    cp -a "$dir/unit/card" "$dir/before"
    if [ "$cut" != "$first" ]; then
        status=0
        "$build/qr5150-sim" --root "$dir/unit" --scenario "$work/next.toml" --powercut 1:half > "$dir/2.out" 2> "$dir/2.err" || status=$?
        if [ "$status" -ne 137 ]; then echo "FAIL $cut: the next boot was not cut (status $status)"; return; fi
    fi
    status=0
    "$build/qr5150-sim" --root "$dir/unit" --scenario "$work/next.toml" > "$dir/3.out" 2> "$dir/3.err" || status=$?
    if [ "$status" -ne 0 ]; then echo "FAIL $cut: the boot after the cut ended with status $status"; return; fi
    if "$build/qr5150-harness" after-cut "$dir/before" "$dir/unit/card" --config "$work/settings-before" \
        --config "$work/settings-after" > "$dir/faults.txt" 2>&1; then
        echo "ok $cut"
        [ "$keep" = 1 ] || rm -rf "$dir"
    else
        echo "FAIL $cut: $(head -n 3 "$dir/faults.txt" | paste -sd ';' -) (kept in $dir)"
    fi
}
export -f one_cut

# Each result goes to standard error as it comes, numbered, as well as into $results; the
# shell's notes on every process a cut killed (xargs's standard error) would drown them.
results=$(xargs -P "$jobs" -I{} bash -c 'one_cut {}' <<<"$cuts" 2>/dev/null |
    { n=0; while IFS= read -r line; do n=$((n + 1)); printf '[%d/%d] %s\n' "$n" "$total" "$line" >&2; printf '%s\n' "$line"; done; })
# And the failures once more together, which a long sweep would have scattered.
grep '^FAIL' <<<"$results" >&2 || true
failed=$(grep -c '^FAIL' <<<"$results" || true)
made=$(grep -c '^ok\|^FAIL' <<<"$results" || true)
wall=$(( $(date +%s) - begin ))
echo "powercut sweep: W=$W, cuts=$made${sample:+ (sample of $sample, seed $seed)}, failures=$failed, wall ${wall} s, $jobs job(s)"
if [ "$failed" -eq 0 ] && [ "$keep" != 1 ]; then rm -rf "$work"; fi
[ "$failed" -eq 0 ]
