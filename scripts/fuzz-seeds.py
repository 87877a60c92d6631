#!/usr/bin/env python3
"""Makes the fuzz targets' seeds in tests/fuzz/corpus from a short drive of the virtual unit.

    python3 scripts/fuzz-seeds.py [BUILD_DIR]

The drive (30 s at 640 x 480 with sound, a GPS fix from the 12th second, an event key at the
20th) gives real recordings, the card's configuration and prompts, and the shell tools' reports.
Recordings are cut down to a few records each (the first key picture with its stream headers,
pictures, GPS records and a sound block), their back-links set as the recorder sets them, and
closed by `qrtool repair`, so every seed is small and still a recording the unit could write.
"""
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
CORPUS = ROOT / "tests/fuzz/corpus"
NO_IFRAME = 0xFFFFFFFF

SCENARIO = """duration = 30
[config]
videoRes = 4
sndFlag = 1
timezone = 21
[gps]
fix_at = 12
start = "2009-03-05T14:07:09Z"
[[at]]
t = 20
key = "event"
"""


def records(data):
    """(type, header bytes, payload bytes) of a recording's records, up to its file information."""
    out, at = [], 0
    while at + 28 <= len(data):
        size, rtype = struct.unpack_from("<IH", data, at)
        if size == 0 or size > 655360 or at + 28 + size > len(data):
            break
        out.append((rtype, bytearray(data[at:at + 28]), data[at + 28:at + 28 + size]))
        at += 28 + size
    return out


def assemble(chosen):
    """The records one after the other, each back-link set as the recorder sets it."""
    out, vframe, gframe = bytearray(), NO_IFRAME, 0
    for rtype, header, payload in chosen:
        offset = len(out)
        if rtype == 0:
            link, vframe = (0, 0) if vframe == NO_IFRAME else (vframe, offset)
        elif rtype == 1:
            link = vframe
        elif rtype == 2:
            link, gframe = gframe, offset
        else:
            link = 0
        struct.pack_into("<I", header, 20, link)
        out += header + payload
    return bytes(out)


def pick(recs, pictures=4, gps=2, audio=1):
    """From the first key picture on: a few pictures, GPS records and sound blocks, in file order."""
    chosen, want = [], {0: 1, 1: pictures - 1, 2: gps, 4: audio}
    started = False
    for rec in recs:
        rtype = rec[0]
        started = started or rtype == 0
        if started and want.get(rtype, 0) > 0:
            chosen.append(rec)
            want[rtype] -= 1
        if started and not any(want.values()):
            break
    return chosen


def closed(qrtool, folder, name, data):
    """`data` closed by qrtool repair, as a recording of `folder` named `name`."""
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / folder / name
        path.parent.mkdir()
        path.write_bytes(data)
        subprocess.run([qrtool, "repair", str(path)], check=True, stdout=subprocess.DEVNULL)
        return path.read_bytes()


def main():
    sim, qrtool = BUILD / "qr5150-sim", str(BUILD / "qrtool")
    work = pathlib.Path(tempfile.mkdtemp(prefix="fuzz-seeds-"))
    try:
        (work / "drive.toml").write_text(SCENARIO)
        unit = work / "unit"
        subprocess.run([str(sim), "--root", str(unit), "--scenario", str(work / "drive.toml")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        card = unit / "card"
        normal = sorted((card / "data/normal").iterdir())
        event = sorted((card / "data/event").iterdir())
        before_fix, after_fix = normal[0].read_bytes(), normal[-1].read_bytes()
        event_file = event[0].read_bytes()

        fixed = pick(records(after_fix))
        recordings = {
            "gps_fix.qr": closed(qrtool, "normal", normal[-1].name, assemble(fixed)),
            "no_fix.qr": closed(qrtool, "normal", normal[0].name, assemble(pick(records(before_fix)))),
            "event.qr": closed(qrtool, "event", event[0].name, assemble(pick(records(event_file), 6, 1, 2))),
            "unclosed.qr": assemble(fixed)[:-300],
            "file_information.qr": after_fix[-112:],
        }
        key_picture = fixed[0][2]
        config = (card / "_qr.cfg").read_bytes()
        df = (unit / "usr/tmp1.log").read_bytes()
        listing = "".join(p.name + "\n" for p in normal).encode()
        du = subprocess.run(["du", "-k", "-s", str(card / "data/normal")], capture_output=True, check=True).stdout
        du = du.split(b"\t")[0] + b"\t/mnt/mmc/data/normal\n"
        out_dir = work / "export"
        subprocess.run([qrtool, "export", "--gpx", "-o", str(out_dir), str(normal[-1])], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        route = next(out_dir.glob("*.gpx")).read_bytes()
        bitmap = work / "screen.bmp"
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=navy:s=320x240", "-frames:v", "1",
                        "-pix_fmt", "bgr24", "-y", str(bitmap)], check=True)

        recording_targets = ["record_reader", "verify", "file_info", "repair", "export_scan", "export_mp4",
                             "export_gpx", "export_kml", "export_csv", "export_srt", "export_wav", "info_json",
                             "read_av_frame"]
        seeds = {t: recordings for t in recording_targets}
        seeds["picture_size"] = {"key_picture": key_picture}
        seeds["cfg_show"] = {"_qr.cfg": config}
        seeds["config_file"] = {"_qr.cfg": config, "short.cfg": config[:40]}
        seeds["prompt_file"] = {"sp.raw": (card / "sp.raw").read_bytes()[:4096]}
        seeds["bitmap"] = {"screen.bmp": bitmap.read_bytes()}
        seeds["play_list"] = {"normal.txt": listing}
        seeds["shell_reports"] = {"df.log": df, "ls.log": listing, "du.log": du}
        seeds["scenario"] = {"drive.toml": SCENARIO.encode()}
        for toml in sorted((ROOT / "scenarios").glob("*.toml")):
            seeds["scenario"][toml.name] = toml.read_bytes()
        seeds["gpx_route"] = {"drive.gpx": route}
        for target, files in seeds.items():
            folder = CORPUS / target
            folder.mkdir(parents=True, exist_ok=True)
            for name, data in files.items():
                (folder / name).write_bytes(data)
            print(f"{target}: {len(files)} seeds, {sum(len(d) for d in files.values())} bytes")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
