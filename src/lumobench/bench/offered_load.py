#!/usr/bin/python3
"""Offered load at scale: each publisher's video send rate in a large run
against a small one, side by side, with the real lumobench on the embedded
service.

  offered_load.py --build BUILD_DIR [--large 200x5] [--small 1x2]
                  [--seconds 60] [--join_interval_ms 20] [--record FILE]

Each run joins every user, replays the record file for --seconds more and
ends with SIGINT. Two figures per publisher:
  - "series": from the statistics series beside the report (statfreq 2), its
    video bytes sent between the first sample after every user has joined
    (plus one period to settle) and the last sample, over that time;
  - "report": its video bytes sent in the test report over the time from its
    join to the report's end marker (taken after every user's statistics, so
    large runs are, if anything, under-rated). Builds without the series
    give only this one.
Media (--media): "uniform" (default) is a record file of equal frames (one
H.264 IDR NAL unit each) at 30 frames/s and the test clip's mean frame size,
so that any window of the series holds the same bytes per frame and the
rates compare exactly; "clip" is ../shared/data/h264-cbp-aac-560x320.mp4
made into a record file with lumo_mkrecord (its frame sizes vary a lot
within its 5.5 s, so windows of different phase differ by about 1%);
--record names a record file of your own.
"""

import argparse
import csv
import datetime
import os
import re
import resource
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
CLIP = os.path.join(ROOT, "..", "shared", "data", "h264-cbp-aac-560x320.mp4")

CLIENT_RE = re.compile(
    r"\|--\[client:(\d+)\] userid = (\S+) username = \S+ join time = (\S+)\r?\n"
    r"\|----\[audio\][^\n]*\n"
    r"\|----\[video\] recive:(\d+)B,send:(\d+)B")
END_RE = re.compile(r"==============\[end:(\S+)\]")


def parse_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d-%H:%M:%S:%f")


def write_uniform_record(path, frame_bytes, fps=30, frames=300):
    with open(path, "wb") as f:
        f.write(struct.pack("<II", 560, 320))
        payload = b"\x00\x00\x00\x01\x65" + b"\xab" * (frame_bytes - 5)
        for i in range(frames):
            f.write(struct.pack("<II", len(payload), round(i * 1000 / fps)))
            f.write(payload)


def clip_rate(record):
    """Payload bytes per second of the record file, one pass taken as its
    frames times their mean gap."""
    data = open(record, "rb").read()
    offset, sizes, stamps = 8, [], []
    while offset + 8 <= len(data):
        length, ts = struct.unpack_from("<II", data, offset)
        if offset + 8 + length > len(data):
            break
        sizes.append(length)
        stamps.append(ts)
        offset += 8 + length
    span_s = (stamps[-1] - stamps[0]) / 1000.0 * len(stamps) / (len(stamps) - 1)
    return sum(sizes) / span_s, len(stamps) / span_s


def series_rates(path):
    """Per user: video bytes sent per second over the steady part of the
    series (every user joined, one period later, to the last sample)."""
    samples = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            samples.setdefault(row["time_s"], []).append(row)
    times = sorted(samples, key=float)
    full = [t for t in times
            if all(int(r["users_joined"]) >= int(r["users_target"]) for r in samples[t])]
    if len(full) < 3:
        return []
    # A few periods to settle after the last join; the last sample is the
    # one taken at the end of the run.
    settled = full[3:-1] if len(full) > 5 else full[1:]
    first, last = settled[0], settled[-1]
    before = {r["user"]: int(r["video_sent_bytes"]) for r in samples[first]}
    span = float(last) - float(first)
    rates = []
    for r in samples[last]:
        sent = int(r["video_sent_bytes"]) - before.get(r["user"], 0)
        if r["user"] in before and sent > 0:
            rates.append(sent / span)
    return rates


def run(build, record, rooms, users, seconds, join_interval_ms):
    work = tempfile.mkdtemp(prefix="offered_load_")
    args = [os.path.join(build, "bin", "lumobench"), "--mcu=embedded",
            "--confnum=%d" % rooms, "--user_count=%d" % users,
            "--media_h264_file=" + record, "--duration=0", "--statfreq=2",
            "--test_report=" + os.path.join(work, "report"),
            "--log_file=" + os.path.join(work, "log", "run")]
    if join_interval_ms:
        args.append("--join_interval_ms=%d" % join_interval_ms)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    proc = subprocess.Popen(args, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report = None
    deadline = time.time() + 30 + rooms * users * 1.0
    while time.time() < deadline and proc.poll() is None:
        time.sleep(0.5)
        reports = [f for f in os.listdir(work) if f.startswith("report") and f.endswith(".txt")]
        if reports:
            report = os.path.join(work, reports[0])
            with open(report, errors="replace") as f:
                if f.read().count("[clinet] join success") >= rooms * users:
                    break
    joined_at = time.time()
    time.sleep(seconds)
    proc.send_signal(signal.SIGINT)
    proc.wait(timeout=120)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    text = open(report, errors="replace").read()
    end = parse_time(END_RE.findall(text)[-1])
    rates = []
    for _, _, join, _, sent in CLIENT_RE.findall(text):
        sent = int(sent)
        if sent > 0:
            rates.append(sent / (end - parse_time(join)).total_seconds())
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    series = report[:-4] + ".csv"
    return {"report": rates, "series": series_rates(series) if os.path.exists(series) else [],
            "cpu_s": cpu, "work": work}


def describe(name, result, kind):
    rates = result[kind]
    return ("%-12s %-6s publishers=%4d  mean=%8.1f B/s  min=%8.1f  max=%8.1f  cpu=%.1f s" %
            (name, kind, len(rates), statistics.mean(rates), min(rates), max(rates),
             result["cpu_s"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="build folder holding bin/lumobench")
    parser.add_argument("--media", choices=("uniform", "clip"), default="uniform")
    parser.add_argument("--record", help="record file of your own")
    parser.add_argument("--large", default="200x5", help="ROOMSxUSERS of the large run")
    parser.add_argument("--small", default="1x2", help="ROOMSxUSERS of the small run")
    parser.add_argument("--seconds", type=float, default=60, help="replay time after the joins")
    parser.add_argument("--join_interval_ms", type=int, default=20,
                        help="join pace (0: the program's default, for builds without the flag)")
    opts = parser.parse_args()

    record = opts.record
    if not record:
        if not os.path.exists(CLIP):
            print("test clip %s not found; pass --record" % CLIP)
            return 0
        media = tempfile.mkdtemp(prefix="offered_load_rec_")
        record = os.path.join(media, "clip.rec")
        subprocess.run([os.path.join(opts.build, "bin", "lumo_mkrecord"), CLIP, record, ""],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if opts.media == "uniform":
            data = open(record, "rb").read()
            clip_bytes, clip_fps = clip_rate(record)
            record = os.path.join(media, "uniform.rec")
            write_uniform_record(record, round(clip_bytes / clip_fps))
    byte_rate, fps = clip_rate(record)
    print("media %s: %.1f B/s of payload at %.2f frames/s" % (record, byte_rate, fps))

    results = {}
    for name, shape in (("small", opts.small), ("large", opts.large)):
        rooms, users = (int(v) for v in shape.split("x"))
        results[name] = run(opts.build, record, rooms, users, opts.seconds, opts.join_interval_ms)
        for kind in ("series", "report"):
            if results[name][kind]:
                print(describe("%s %s" % (name, shape), results[name], kind))
        sys.stdout.flush()
    for kind in ("series", "report"):
        if results["small"][kind] and results["large"][kind]:
            small = statistics.mean(results["small"][kind])
            large = results["large"][kind]
            print("large/small (%s): mean %.4f, worst publisher %.4f, best %.4f" %
                  (kind, statistics.mean(large) / small, min(large) / small,
                   max(large) / small))
    return 0


if __name__ == "__main__":
    sys.exit(main())
