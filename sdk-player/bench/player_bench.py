#!/usr/bin/python3
"""Pacing and cost of libclipdeck's player, measured with clipdeck_play.

Pacing: for every delivered frame, wall time since the start minus its media
timestamp; the spread is the standard deviation of that difference per
medium, the A/V offset the difference of the two means (audio minus video).
Goals: spread below 2 ms, offset below 15 ms.

Cost: CPU time (user + system) per second of media of clipdeck_play against
`ffmpeg -re` doing the same work on the same file: passthrough (copy to
Annex B, audio to s16le 16 kHz mono), I420 output (decode to rawvideo
yuv420p) and re-encoding (decode and encode H.264). Goal: within 1.1x.

  player_bench.py --player build-low-rel/bin/clipdeck_play [--seconds 20]
Use a Release build; media is made by ffmpeg in a temporary folder.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile


def make_media(folder, seconds):
    files = {}
    common = ["-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:d=%d" % seconds,
              "-f", "lavfi", "-i", "sine=f=440:r=48000:d=%d" % seconds, "-c:a", "aac", "-ac", "2"]
    for name, video in (("baseline.mp4", ["-c:v", "libx264", "-profile:v", "baseline", "-g", "60"]),
                        ("bframes.mp4", ["-c:v", "libx264", "-profile:v", "high", "-bf", "3",
                                         "-g", "60"])):
        path = os.path.join(folder, name)
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"] + common +
                       video + ["-b:v", "2M", path], check=True)
        files[name] = path
    return files


def cpu_of(cmd, check=True):
    """CPU seconds (user + system) the command and its children used."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=check)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def read_index(path):
    rows = {"v": [], "a": []}
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            cols = line.rstrip("\n").split("\t")
            rows[cols[0]].append((int(cols[1]), float(cols[7])))
    return rows


def pacing(player, media, vcodec, folder):
    out = os.path.join(folder, "out_" + vcodec)
    subprocess.run([player, media, "--vcodec", vcodec, "--out", out],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    rows = read_index(os.path.join(out, "index.tsv"))
    result = {}
    for medium, frames in rows.items():
        # Skip the first second: the clock starts with the first delivery.
        lag = [wall - ts for ts, wall in frames if ts >= 1000]
        if len(lag) > 2:
            result[medium] = (statistics.pstdev(lag), statistics.mean(lag), len(lag))
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--player", required=True)
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--repeat", type=int, default=2)
    ap.add_argument("--case", default="", help="run only the cases whose label contains this")
    ap.add_argument("--no-pacing", action="store_true")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="player_bench_") as folder:
        files = make_media(folder, args.seconds)
        base, bfr = files["baseline.mp4"], files["bframes.mp4"]

        if not args.no_pacing:
            print("pacing (wall time minus media time, frames from 1 s on)")
            print("%-22s %12s %12s %14s" % ("case", "video sd ms", "audio sd ms", "A/V offset ms"))
        for label, media, vcodec in (("passthrough h264", base, "h264"),
                                     ("i420 output", base, "i420"),
                                     ("re-encode h264", bfr, "h264")):
            if args.no_pacing or args.case not in label:
                continue
            p = pacing(args.player, media, vcodec, folder)
            v, a = p.get("v"), p.get("a")
            print("%-22s %12.2f %12.2f %14.2f" % (label, v[0], a[0], a[1] - v[1]))

        ff = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-re"]
        audio_out = ["-map", "0:a", "-ac", "1", "-ar", "16000", "-f", "s16le", "/dev/null"]
        cases = (
            ("passthrough h264", [args.player, base, "--vcodec", "h264"],
             ff + ["-i", base, "-map", "0:v", "-c:v", "copy", "-bsf:v", "h264_mp4toannexb",
                   "-f", "h264", "/dev/null"] + audio_out),
            ("i420 output", [args.player, base, "--vcodec", "i420"],
             ff + ["-i", base, "-map", "0:v", "-pix_fmt", "yuv420p", "-f", "rawvideo",
                   "/dev/null"] + audio_out),
            ("re-encode h264", [args.player, bfr, "--vcodec", "h264"],
             ff + ["-i", bfr, "-map", "0:v", "-c:v", "libx264", "-preset", "veryfast",
                   "-tune", "zerolatency", "-b:v", "2M", "-f", "h264", "/dev/null"] + audio_out),
        )
        # What starting the program costs, paid once per run whatever the
        # media's length: clipdeck_play refusing a missing file, ffmpeg
        # refusing one.
        missing = os.path.join(folder, "missing.mp4")
        start_ours = min(cpu_of([args.player, missing], check=False) for _ in range(3))
        start_theirs = min(cpu_of(["ffmpeg", "-v", "quiet", "-i", missing], check=False)
                           for _ in range(3))
        print("\nstart-up CPU seconds: clipdeck_play %.3f, ffmpeg %.3f" % (start_ours, start_theirs))
        print("cost (CPU seconds per second of media, best of %d)" % args.repeat)
        print("%-22s %12s %12s %8s" % ("case", "clipdeck", "ffmpeg -re", "ratio"))
        for label, ours, theirs in cases:
            if args.case not in label:
                continue
            a = min(cpu_of(ours) for _ in range(args.repeat)) / args.seconds
            b = min(cpu_of(theirs) for _ in range(args.repeat)) / args.seconds
            print("%-22s %12.4f %12.4f %8.2f" % (label, a, b, a / b if b else float("nan")))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
