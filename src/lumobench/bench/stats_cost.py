#!/usr/bin/python3
"""Cost of the statistics over time: lumobench's CPU with --statfreq=1
against --statfreq=0, in the same load, with the real program on the
embedded service.

  stats_cost.py --build BUILD_DIR [--rooms 100] [--users 5] [--seconds 30]
                [--repeat 2] [--join_interval_ms 20]

Each run joins every user, waits 3 s for the media to settle, then measures
the CPU time (user + system, from /proc/PID/stat) the program uses over
--seconds of steady load; it ends with SIGINT. The runs alternate between
the two settings, --repeat times each, and the means are compared.
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ALL_JOINED = " all user is processed join .stop timeout join... "


def cpu_seconds(path):
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def sampler_stat(pid):
    """The /proc stat file of the program's "stats-sampler" thread, or None."""
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip() == "stats-sampler":
                    return "/proc/%d/task/%s/stat" % (pid, tid)
        except OSError:
            pass
    return None


def make_media(build, folder):
    clip = os.path.join(folder, "clip.mp4")
    record = os.path.join(folder, "clip.record")
    pcm = os.path.join(folder, "tone.pcm")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=640x480:rate=25", "-t", "10", "-c:v", "libx264",
                    "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "50", "-b:v", "600k",
                    clip], check=True)
    subprocess.run([os.path.join(build, "bin", "lumo_mkrecord"), clip, record, ""], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440", "-t", "10", "-ar", "16000", "-ac", "1", "-f", "s16le",
                    pcm], check=True)
    return record, pcm


def wait_for_log(folder, text, timeout):
    path = os.path.join(folder, "logs", "lumobench.INFO")
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with open(path, errors="replace") as f:
                if text in f.read():
                    return True
        except OSError:
            pass
        time.sleep(0.5)
    return False


def one_run(args, media, statfreq):
    record, pcm = media
    with tempfile.TemporaryDirectory(prefix="stats_cost_") as folder:
        command = [os.path.join(args.build, "bin", "lumobench"), "--mcu=embedded",
                   "--confnum=%d" % args.rooms, "--user_count=%d" % args.users,
                   "--push_max_audios=1", "--media_h264_file=" + record,
                   "--media_pcm_file=" + pcm, "--statfreq=%d" % statfreq, "--duration=30",
                   "--join_interval_ms=%d" % args.join_interval_ms]
        with open(os.path.join(folder, "out.txt"), "w") as out:
            process = subprocess.Popen(command, cwd=folder, stdout=out, stderr=subprocess.STDOUT)
        try:
            if not wait_for_log(folder, ALL_JOINED, 600):
                raise RuntimeError("the users did not all join")
            time.sleep(3)
            whole = "/proc/%d/stat" % process.pid
            sampler = sampler_stat(process.pid)
            before, start = cpu_seconds(whole), time.time()
            sampler_before = cpu_seconds(sampler) if sampler else 0
            time.sleep(args.seconds)
            used, wall = cpu_seconds(whole) - before, time.time() - start
            sampler_used = cpu_seconds(sampler) - sampler_before if sampler else 0
        finally:
            process.send_signal(signal.SIGINT)
            try:
                process.wait(120)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        return used / wall * 100.0, sampler_used / wall * 100.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--rooms", type=int, default=100)
    parser.add_argument("--users", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--join_interval_ms", type=int, default=20)
    args = parser.parse_args()
    results = {0: [], 1: []}
    sampler = []
    with tempfile.TemporaryDirectory(prefix="stats_cost_media_") as folder:
        media = make_media(args.build, folder)
        for _ in range(args.repeat):
            for statfreq in (0, 1):
                cpu, sampler_cpu = one_run(args, media, statfreq)
                results[statfreq].append(cpu)
                if statfreq:
                    sampler.append(sampler_cpu)
                print("statfreq=%d: %.2f%% of one core (sampler thread %.2f%%)"
                      % (statfreq, cpu, sampler_cpu), flush=True)
    off, on = statistics.mean(results[0]), statistics.mean(results[1])
    print("%dx%d users, %.0f s steady: statfreq 0 %.2f%%, statfreq 1 %.2f%% of one core "
          "(%+.1f%%); the sampler thread itself %.2f%% of one core (%.1f%% of the run's CPU)"
          % (args.rooms, args.users, args.seconds, off, on, (on - off) / off * 100.0,
             statistics.mean(sampler), statistics.mean(sampler) / on * 100.0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
