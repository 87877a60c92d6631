#!/usr/bin/env bash
# Benchmarks of the recorder against peers measured in the same run, on the same inputs.
# Prints one line per comparison:  "<name>: ours X <unit>, <peer> Y <unit>, ratio X/Y".
#
#   bash scripts/bench.sh [section...]     (default: every section in SECTIONS)
#
# Rates are per CPU second (user + system) on both sides, so a loaded machine skews neither.
# A new comparison is one function bench_<section> below plus its name in SECTIONS; it gets
# its figures from ours_rate (a benchmark of qr_bench) and cpu_seconds (a peer command line)
# and prints them with report.
set -euo pipefail
cd "$(dirname "$0")/.."

SECTIONS=(encode decode ring export pipeline drive join overlay)

build_dir=${BUILD_DIR:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target qr_bench >/dev/null

# Items per CPU second of one benchmark of qr_bench (its items_per_second). The firmware
# prints on standard output, so the figures go through a file.
ours_rate() {
  "$build_dir/qr_bench" --benchmark_filter="^$1(/|$)" --benchmark_out="$work/$1.json" \
    --benchmark_out_format=json >"$work/$1.log" 2>&1 || { cat "$work/$1.log" >&2; return 1; }
  python3 - "$work/$1.json" <<'EOF'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if "items_per_second" in b]
if not runs:
    sys.exit("no rate from the benchmark (skipped?)")
print(runs[0]["items_per_second"])
EOF
}

# CPU seconds (user + system, the command and its children) and the peak resident set in KiB
# (of the largest process) of one command line.
cpu_and_peak() {
  python3 - "$@" <<'EOF'
import os, subprocess, sys
child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("command failed: " + " ".join(sys.argv[1:]))
print(usage.ru_utime + usage.ru_stime, usage.ru_maxrss)
EOF
}

# CPU seconds of one command line.
cpu_seconds() {
  local measured
  measured=$(cpu_and_peak "$@")
  echo "${measured%% *}"
}

# report NAME OURS PEER_NAME PEER UNIT, every figure to three significant figures.
report() {
  python3 - "$@" <<'EOF'
import math, sys
name, ours, peer_name, peer, unit = sys.argv[1:]
ours, peer = float(ours), float(peer)
def sig(x):
    if x == 0 or not math.isfinite(x):
        return f"{x:g}"
    decimals = 2 - math.floor(math.log10(abs(x)))
    return f"{round(x, decimals):.{max(decimals, 0)}f}"
print(f"{name}: ours {sig(ours)} {unit}, {peer_name} {sig(peer)} {unit}, ratio {sig(ours / peer)}")
EOF
}

# The firmware's CPU seconds, and of them its video encoder's, from the line the virtual unit
# ends a run with ("qr5150-sim: CPU T s since the firmware started: firmware F s (video encoder
# E s), device models M s (...)").
firmware_cpu() {
  sed -n 's/^qr5150-sim: CPU .*: firmware \([0-9.]*\) s[ ,].*/\1/p' "$1"
}
encoder_cpu() {
  sed -n 's/^qr5150-sim: CPU .*(video encoder \([0-9.]*\) s).*/\1/p' "$1"
}

# The same raw 4:2:2 pictures for our encoder and ffmpeg's: 60 pictures of a moving test
# scene at the recorder's largest size (two groups of pictures).
raw_pictures() {
  if [ ! -f "$work/raw.yuv" ]; then
    ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x960:rate=30 -frames:v 60 \
      -pix_fmt uyvy422 -f rawvideo "$work/raw.yuv"
  fi
  export QR_BENCH_RAW="$work/raw.yuv"
}

bench_encode() {
  raw_pictures
  local ours loops=4 seconds
  ours=$(ours_rate BM_EncodeCapturePath)
  seconds=$(cpu_seconds ffmpeg -nostdin -v error -threads 1 -stream_loop "$loops" -f rawvideo -pix_fmt uyvy422 \
    -s 1280x960 -r 30 -i "$work/raw.yuv" -c:v mpeg4 -b:v 6M -g 30 -bf 0 -threads 1 -f null -)
  report encode "$ours" ffmpeg "$(python3 -c "print(60 * ($loops + 1) / $seconds)")" fps
}

# Our encoder's stream, ten times over (key pictures carry the stream headers, so the copies
# simply follow each other).
bench_decode() {
  raw_pictures
  local ours copies=10 seconds
  export QR_BENCH_M4V="$work/stream.m4v"
  ours=$(ours_rate BM_DecodePlaybackPath)
  for _ in $(seq "$copies"); do cat "$work/stream.m4v"; done >"$work/long.m4v"
  seconds=$(cpu_seconds ffmpeg -nostdin -v error -threads 1 -i "$work/long.m4v" -threads 1 -f null -)
  report decode "$ours" ffmpeg "$(python3 -c "print(60 * $copies / $seconds)")" fps
}

# 30 KB video records through push and get of the ring, against memcpy of the same records:
# once into a 20 MiB area walked as the ring walks its own, once into a buffer kept in cache.
bench_ring() {
  local ours area hot
  ours=$(ours_rate BM_RingPushGet)
  area=$(ours_rate BM_MemcpyRecordsThroughRingArea)
  hot=$(ours_rate BM_MemcpyRecordsHot)
  report ring "$(python3 -c "print($ours / 1e6)")" "memcpy(20 MiB area)" "$(python3 -c "print($area / 1e6)")" MB/s
  report ring-vs-cache "$(python3 -c "print($ours / 1e6)")" "memcpy(in cache)" "$(python3 -c "print($hot / 1e6)")" MB/s
}

# MP4 export of a 300 s recording at 1280 x 960 (9000 pictures), against ffmpeg remuxing the
# same pictures from one elementary stream into MP4 with the index at the front.
bench_export() {
  raw_pictures
  local ours seconds pictures=9000
  ffmpeg -nostdin -v error -f rawvideo -pix_fmt uyvy422 -s 1280x960 -r 30 -i "$work/raw.yuv" \
    -c:v mpeg4 -b:v 6M -g 30 -bf 0 -f m4v "$work/export.m4v"
  export QR_BENCH_EXPORT_M4V="$work/export.m4v" QR_BENCH_EXPORT_PEER="$work/peer.m4v"
  ours=$(ours_rate BM_ExportMp4)
  seconds=$(cpu_seconds ffmpeg -nostdin -v error -framerate 30 -f m4v -i "$work/peer.m4v" -c copy \
    -movflags +faststart -f mp4 -y "$work/peer.mp4")
  report export-mp4 "$ours" "ffmpeg -c copy" "$(python3 -c "print($pictures / $seconds)")" pictures/s
}

# Pictures per CPU second of the encoder alone on the pictures the virtual unit's camera takes
# at 1280 x 960 (the firmware's encode step, nothing else), measured once per run.
camera_encoder_rate() {
  [ -f "$work/camera_encoder_rate" ] || ours_rate BM_EncodeCameraPictures >"$work/camera_encoder_rate"
  cat "$work/camera_encoder_rate"
}

# A scenario at 1280 x 960, 30 pictures a second, with sound: drive_scenario FILE SECONDS SPEED.
drive_scenario() {
  cat >"$1" <<TOML
duration = $2
speed = $3
[config]
videoRes = 1
sndFlag = 1
TOML
}

# The ring's status line the capture task prints every second: a bar of the ring's cells, then
# the pictures it encoded in that second ("H==F----...---- : 30"). The start-up banner's lines
# end in " : " and digits too ("MODEL ID   : 0004").
status_line='^[-=HTF]+ : [0-9]+$'

# Pictures the capture task encoded, from its status lines.
pictures_encoded() {
  awk -v status="$status_line" '$0 ~ status {n += $NF} END {print n + 0}' "$1"
}

# The whole record application on the virtual unit at 1280 x 960, 30 pictures a second, with
# sound, paced at real time for 60 s: the firmware's CPU seconds per recorded second (the unit
# measures its device models apart: camera pattern, audio, GPS, card), against the goal of 0.15
# and against the encoder alone on the same 30 pictures; and the whole process's. The jump of
# the picture counter at the start (it counts from power-on) is reported before the first ring
# status line; any later "skipping" line means pictures were lost.
bench_pipeline() {
  cmake --build "$build_dir" -j"$(nproc)" --target qr5150-sim >/dev/null
  drive_scenario "$work/pipeline.toml" 60 1
  local seconds recorded skips firmware floor
  seconds=$(cpu_seconds bash -c "'$build_dir/qr5150-sim' --root '$work/unit' --scenario '$work/pipeline.toml' >'$work/pipeline.out' 2>'$work/pipeline.err'")
  recorded=$(grep -cE "$status_line" "$work/pipeline.out" || true)
  skips=$(awk -v status="$status_line" '$0 ~ status {s = 1} s && /skipping/ {n++} END {print n + 0}' "$work/pipeline.out")
  firmware=$(firmware_cpu "$work/pipeline.err")
  floor=$(python3 -c "print(30 / $(camera_encoder_rate))")
  report pipeline "$(python3 -c "print($firmware / $recorded)")" goal 0.15 "CPU s per recorded s"
  report pipeline-floor "$(python3 -c "print($firmware / $recorded)")" "encoder alone" "$floor" \
    "CPU s per recorded s"
  report pipeline-with-models "$(python3 -c "print($seconds / $recorded)")" goal 0.15 "CPU s per recorded s"
  echo "pipeline: $recorded s recorded, $skips skipping lines after the start; $(grep '^qr5150-sim: CPU' "$work/pipeline.err")"
}

# A lockstep drive (as fast as possible) of 120 s at 1280 x 960 with sound: pictures per CPU
# second of the whole process (device models included) and of the firmware alone, against the
# encoder alone on the camera's pictures; the same against the drive's own video encoder,
# measured in the same run (the unit times the encoder's calls); the process's peak resident set
# against 64 MiB; and the encoder on the camera's slots as a drive fills them, against the
# encoder alone.
# The host's speed moves by a third from one minute to the next on a shared machine, and the
# CPUs of a virtual machine need not be equally fast (one has run the encoder at 470 pictures/s
# while the other ran it at 310): so the drive and the encoder alone, on rendered pictures and
# on the slots, take turns of a fifth of a second on one CPU (take_turns) and meet the same
# host. The report takes the median of DRIVE_ROUNDS rounds (default 4), the rounds taking the
# CPUs the script may use in turn.
bench_drive() {
  cmake --build "$build_dir" -j"$(nproc)" --target qr5150-sim qr_encode_loop >/dev/null
  drive_scenario "$work/drive.toml" 120 0
  local rounds=${DRIVE_ROUNDS:-4} round cpu seconds peak pictures firmware encoder
  local alone_pictures alone_seconds slots_pictures slots_seconds rate whole firmware_ratio in_run own_rate on_slots
  local -a cpus
  read -r -a cpus < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
  : >"$work/drive-rounds"
  for round in $(seq "$rounds"); do
    cpu=${cpus[$(((round - 1) % ${#cpus[@]}))]}
    rm -rf "$work/drive"
    read -r seconds peak alone_pictures alone_seconds slots_pictures slots_seconds < <(take_turns "$cpu")
    pictures=$(pictures_encoded "$work/drive.out")
    firmware=$(firmware_cpu "$work/drive.err")
    encoder=$(encoder_cpu "$work/drive.err")
    rate=$(python3 -c "print($alone_pictures / $alone_seconds)")
    echo "$rate $pictures $seconds $firmware $encoder $peak $(python3 -c "print($slots_pictures / $slots_seconds)")" >>"$work/drive-rounds"
    echo "drive round $round on CPU $cpu: encoder alone $(printf %.0f "$rate") pictures/s, on the camera's slots $(python3 -c "print(round($slots_pictures / $slots_seconds))"); $pictures pictures in $(printf %.2f "$seconds") CPU s; $(grep '^qr5150-sim: CPU' "$work/drive.err"); peak $(python3 -c "print(round($peak / 1024, 1))") MiB"
  done
  read -r rate whole firmware_ratio in_run own_rate peak on_slots < <(python3 - "$work/drive-rounds" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
median = lambda values: statistics.median(list(values))
# The in-run figures are the round whose whole-to-own-encoder ratio is the median one.
own = sorted(rows, key=lambda r: r[4] / r[2])[len(rows) // 2]
print(median(r[0] for r in rows), median(r[1] / r[2] / r[0] for r in rows), median(r[1] / r[3] / r[0] for r in rows),
      own[1] / own[2], own[1] / own[4], max(r[5] for r in rows), median(r[6] / r[0] for r in rows))
PY
)
  # The ratios are the medians of the rounds' own ratios; the rates beside them are the
  # median encoder-alone rate and the drive's rate that ratio gives against it.
  report drive "$(python3 -c "print($whole * $rate)")" "encoder alone" "$rate" pictures/s
  report drive-firmware "$(python3 -c "print($firmware_ratio * $rate)")" "encoder alone" "$rate" pictures/s
  report drive-in-run "$in_run" "its own encoder" "$own_rate" pictures/s
  report drive-rss "$(python3 -c "print($peak / 1024)")" goal 64 MiB
  # The encoder on the pictures as the camera fills its slots in a drive, the camera's drawing
  # included: the part of the drive falling behind the encoder alone that the slots explain.
  report drive-slots "$(python3 -c "print($on_slots * $rate)")" "encoder alone" "$rate" pictures/s
}

# The drive of bench_drive (into $work/drive, its output in drive.out and drive.err) and two
# qr_encode_loop processes (rendered pictures, the camera's slots), all three kept on CPU $1 and
# let run one at a time, a fifth of a second each in turn, until the drive ends. Prints the
# drive's CPU seconds and peak resident set (KiB), then each loop's pictures and CPU seconds.
take_turns() {
  python3 - "$1" "$build_dir" "$work" <<'PY'
import os, signal, subprocess, sys, time
cpu, build, work = sys.argv[1:]
turn_s = 0.2
processes = []

def start(args, **streams):
    process = subprocess.Popen(["taskset", "-c", cpu] + args, stdin=subprocess.DEVNULL, **streams)
    processes.append(process)
    return process

def take_turns():
    loops = []
    for source in ("rendered", "slots"):
        result = f"{work}/loop-{source}"
        loop = start([f"{build}/qr_encode_loop", source, result], stdout=subprocess.DEVNULL,
                     stderr=subprocess.PIPE, text=True)
        if loop.stderr.readline().strip() != "ready":
            sys.exit(f"qr_encode_loop {source} did not start: " + loop.stderr.read())
        loop.send_signal(signal.SIGSTOP)
        loops.append((loop, result))
    with open(f"{work}/drive.out", "w") as out, open(f"{work}/drive.err", "w") as err:
        drive = start([f"{build}/qr5150-sim", "--root", f"{work}/drive", "--scenario", f"{work}/drive.toml"],
                      stdout=out, stderr=err)
    members = [drive] + [loop for loop, _ in loops]
    turn = 0
    while True:
        ends = time.monotonic() + turn_s
        while time.monotonic() < ends:
            if turn == 0:
                pid, status, usage = os.wait4(drive.pid, os.WNOHANG)
                if pid:
                    drive.returncode = os.waitstatus_to_exitcode(status)
                    break
            time.sleep(0.005)
        if drive.returncode is not None:
            break
        # os.kill, not Popen.send_signal: that polls first, and would reap a drive that has
        # just ended, so that the wait4 for its resource usage finds no child.
        os.kill(members[turn].pid, signal.SIGSTOP)
        turn = (turn + 1) % len(members)
        os.kill(members[turn].pid, signal.SIGCONT)
    if drive.returncode != 0:
        sys.exit(f"the drive failed; see {work}/drive.err")
    figures = []
    for loop, result in loops:
        loop.send_signal(signal.SIGTERM)
        loop.send_signal(signal.SIGCONT)
        if loop.wait() != 0:
            sys.exit("qr_encode_loop failed: " + loop.stderr.read())
        figures += open(result).read().split()
    return usage, figures

try:
    usage, figures = take_turns()
finally:
    for process in processes:
        if process.poll() is None:
            process.kill()
            process.wait()
print(usage.ru_utime + usage.ru_stime, usage.ru_maxrss, *figures)
PY
}

# A five-minute drive at 640 x 480 with sound and an event at 100 s (four recordings, the event's
# history in two of them), made once for the trip sections.
trip_drive() {
  if [ ! -d "$work/trip/card/data" ]; then
    cmake --build "$build_dir" -j"$(nproc)" --target qr5150-sim qrtool >/dev/null
    cat >"$work/trip.toml" <<'TOML'
duration = 300
[config]
videoRes = 0
sndFlag = 1
[[at]]
t = 100
key = "event"
TOML
    "$build_dir/qr5150-sim" --root "$work/trip" --scenario "$work/trip.toml" >/dev/null 2>&1
  fi
}

# Pictures in an MP4's video track, from its index.
mp4_pictures() {
  ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$1"
}

# qrtool join of the drive, against ffmpeg joining the recordings' MP4 exports with the concat
# demuxer and stream copy (which keeps the event's history twice, and copies the sound the
# exports encoded); and against both steps of that, from the recordings: export, then concat.
# Join encodes the sound (the recordings hold PCM, which the MP4 muxer does not take).
bench_join() {
  trip_drive
  local seconds export_seconds peer_seconds files
  seconds=$(cpu_seconds bash -c "'$build_dir/qrtool' join '$work/trip/card/data' -o '$work/joined.mp4' >/dev/null")
  export_seconds=$(cpu_seconds bash -c "'$build_dir/qrtool' export --mp4 -o '$work/exports' '$work/trip/card/data' >/dev/null 2>&1")
  files=$(cd "$work/exports" && ls -- *.mp4 | sort)
  for f in $files; do echo "file '$work/exports/$f'"; done >"$work/concat.txt"
  peer_seconds=$(cpu_seconds ffmpeg -nostdin -v error -threads 1 -f concat -safe 0 -i "$work/concat.txt" -c copy \
    -movflags +faststart -y "$work/concat.mp4")
  report join "$(python3 -c "print($(mp4_pictures "$work/joined.mp4") / $seconds)")" "ffmpeg -f concat -c copy" \
    "$(python3 -c "print($(mp4_pictures "$work/concat.mp4") / $peer_seconds)")" pictures/s
  report join-from-recordings "$(python3 -c "print($(mp4_pictures "$work/joined.mp4") / $seconds)")" \
    "qrtool export + ffmpeg -f concat -c copy" \
    "$(python3 -c "print($(mp4_pictures "$work/concat.mp4") / ($export_seconds + $peer_seconds))")" pictures/s
}

# The overlay on the drive's first recording (100 s): qrtool export --overlay against ffmpeg
# decoding the plain export of the same recording, drawing one text with drawtext and encoding
# with the same codec and quality, one thread each, every picture once (no frame-rate filling).
# Ours also encodes the sound, which the peer copies.
bench_overlay() {
  trip_drive
  local first seconds peer_seconds pictures
  first=$(ls "$work/trip/card/data/normal"/*.qr | sort | head -n 1)
  mkdir -p "$work/plain" "$work/overlaid"
  "$build_dir/qrtool" export --mp4 -o "$work/plain" "$first" >/dev/null 2>&1
  seconds=$(cpu_seconds bash -c "'$build_dir/qrtool' export --mp4 --overlay -o '$work/overlaid' '$first' >/dev/null 2>&1")
  pictures=$(mp4_pictures "$work/overlaid/$(basename "$first" .qr).mp4")
  peer_seconds=$(cpu_seconds ffmpeg -nostdin -v error -threads 1 -filter_threads 1 \
    -i "$work/plain/$(basename "$first" .qr).mp4" \
    -vf "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf:fontsize=20:fontcolor=white:box=1:boxcolor=black@0.6:x=10:y=h-text_h-10:text='1970-01-01 00\\:01\\:40  52 km/h'" \
    -fps_mode passthrough -c:v mpeg4 -q:v 3 -g 30 -bf 0 -threads 1 -c:a copy -y "$work/peer-overlay.mp4")
  report overlay "$(python3 -c "print($pictures / $seconds)")" "ffmpeg -vf drawtext" \
    "$(python3 -c "print($(mp4_pictures "$work/peer-overlay.mp4") / $peer_seconds)")" pictures/s
}

[ $# -gt 0 ] || set -- "${SECTIONS[@]}"
for section in "$@"; do
  "bench_$section"
done
