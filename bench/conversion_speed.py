#!/usr/bin/python3
"""Speed of lumobench's conversion run against ffmpeg doing the same job.

Both turn the same ordinary media file into an H.264 elementary stream:
  lumobench --media_file=FILE [--media_convert_fast]
  ffmpeg -i FILE -c:v libx264 -preset veryfast -bf 0 -f h264 OUT
and each is measured by the CPU time (user + system) of its process tree and
by the frames of its output (counted by ffprobe). Prints frames per
CPU-second for each and their ratio.

  bench/conversion_speed.py BUILD_DIR [--seconds 10] [--size 640x480]
"""
import argparse
import os
import resource
import subprocess
import tempfile
import time


def cpu_of(cmd, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall


def frames_of(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
        check=True, capture_output=True, text=True).stdout.strip()
    return int(out or 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--size", default="640x480")
    args = parser.parse_args()
    lumobench = os.path.join(os.path.abspath(args.build_dir), "bin", "lumobench")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             f"testsrc2=size={args.size}:rate=25", "-f", "lavfi", "-i", "sine=frequency=440",
             "-t", str(args.seconds), "-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p",
             "-c:a", "aac", "clip.mp4"], cwd=work, check=True)
        rows = []
        for name, cmd, out in [
            ("lumobench paced", [lumobench, "--media_file=clip.mp4"], "VideoOut.h264"),
            ("lumobench fast", [lumobench, "--media_file=clip.mp4", "--media_convert_fast"],
             "VideoOut.h264"),
            ("ffmpeg libx264 veryfast", ["ffmpeg", "-nostdin", "-y", "-i", "clip.mp4", "-c:v",
                                         "libx264", "-preset", "veryfast", "-bf", "0", "-f",
                                         "h264", "ffmpeg.h264"], "ffmpeg.h264"),
        ]:
            cpu, wall = cpu_of(cmd, work)
            frames = frames_of(os.path.join(work, out))
            rows.append((name, frames, cpu, wall))
        print(f"{'run':26} {'frames':>6} {'cpu s':>7} {'wall s':>7} {'frames/cpu-s':>12}")
        for name, frames, cpu, wall in rows:
            print(f"{name:26} {frames:6d} {cpu:7.2f} {wall:7.2f} {frames / cpu:12.1f}")
        fast, ref = rows[1], rows[2]
        print(f"ratio lumobench fast / ffmpeg (frames per CPU-second): "
              f"{(fast[1] / fast[2]) / (ref[1] / ref[2]):.2f}")


if __name__ == "__main__":
    main()
