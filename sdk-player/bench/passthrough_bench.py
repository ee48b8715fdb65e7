#!/usr/bin/python3
"""Cost of passing H.264 through libclipdeck's player, side by side with
`ffmpeg -re -i FILE -c copy -f h264 /dev/null` on the same file.

clipdeck_play (no --out: the callbacks drop what they get) and ffmpeg run in
alternating rounds on a 720p and a 480p clip (libx264, 25 fps, no B-frames,
so the player passes the video through). For each file: the median
whole-process CPU time (user + system) and voluntary context switches
(wake-ups) of each program, and the ratio of the CPU times. Goal: <= 1.0x.

  passthrough_bench.py --player build-rel/bin/clipdeck_play [--seconds 25] [--rounds 3]
Use a Release build; media is made by ffmpeg in a temporary folder.
"""
import argparse
import os
import resource
import statistics
import subprocess
import tempfile


def make_clip(folder, size, seconds):
    path = os.path.join(folder, "clip_%s.mp4" % size.split("x")[1])
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25:d=%d" % (size, seconds),
                    "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "50",
                    "-b:v", "2M", "-pix_fmt", "yuv420p", path], check=True)
    return path


def run_cost(cmd):
    """CPU seconds (user + system) and voluntary context switches of cmd."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, after.ru_nvcsw - before.ru_nvcsw


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--player", required=True)
    ap.add_argument("--seconds", type=int, default=25)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="passthrough_bench_") as folder:
        clips = [make_clip(folder, size, args.seconds) for size in ("1280x720", "854x480")]
        print("H.264 passthrough, median of %d alternating rounds, %d s clips" %
              (args.rounds, args.seconds))
        print("%-10s %12s %10s %12s %10s %7s" %
              ("file", "ours cpu s", "ours wake", "ffmpeg cpu s", "ff wake", "ratio"))
        for clip in clips:
            ours_cmd = [args.player, clip, "--vcodec", "h264"]
            theirs_cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
                          "-i", clip, "-c", "copy", "-f", "h264", "-y", "/dev/null"]
            ours, theirs = [], []
            for _ in range(args.rounds):
                ours.append(run_cost(ours_cmd))
                theirs.append(run_cost(theirs_cmd))
            o_cpu = statistics.median(c for c, _ in ours)
            t_cpu = statistics.median(c for c, _ in theirs)
            print("%-10s %12.3f %10d %12.3f %10d %7.2f" %
                  (os.path.basename(clip), o_cpu, statistics.median(w for _, w in ours), t_cpu,
                   statistics.median(w for _, w in theirs), o_cpu / t_cpu if t_cpu else 0.0),
                  flush=True)


if __name__ == "__main__":
    main()
