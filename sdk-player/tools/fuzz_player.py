#!/usr/bin/python3
"""Mutation fuzzing of the open-and-play path of libclipdeck's player.

Small media files made by ffmpeg are mutated (bit flips, overwritten, deleted
or repeated byte runs, truncation) and played by clipdeck_play from a build
with -DLUMO_SANITIZE=address,undefined. An input that makes the player die
by a signal, report a sanitizer error, or not end within the time limit is
copied to the output folder (sdk-player/testdata by default) as a regression
case for the player tests. Run by hand, for a few minutes; not part of CI.

  fuzz_player.py --player build-low/bin/clipdeck_play --minutes 5 --jobs 8
"""
import argparse
import concurrent.futures
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import time

SEEDS = {
    # name: ffmpeg arguments (1 s or less, so a run takes about a second)
    "h264_aac.mp4": "-f lavfi -i testsrc2=size=96x64:rate=25:d=0.6 -f lavfi -i sine=r=48000:d=0.6 "
                    "-c:v libx264 -bf 2 -g 8 -c:a aac",
    "h264_aac.ts": "-f lavfi -i testsrc2=size=96x64:rate=25:d=0.6 -f lavfi -i sine=r=48000:d=0.6 "
                   "-c:v libx264 -bf 0 -g 8 -c:a aac",
    "vp8_vorbis.webm": "-f lavfi -i testsrc2=size=96x64:rate=25:d=0.6 -f lavfi -i sine=r=48000:d=0.6 "
                       "-c:v libvpx -c:a libvorbis",
    "vp9.mkv": "-f lavfi -i testsrc2=size=96x64:rate=25:d=0.6 -c:v libvpx-vp9 -deadline realtime",
    "mpeg4_mp3.avi": "-f lavfi -i testsrc2=size=96x64:rate=25:d=0.6 -f lavfi -i sine=r=44100:d=0.6 "
                     "-c:v mpeg4 -c:a libmp3lame",
    "opus.ogg": "-f lavfi -i sine=r=48000:d=0.6 -ac 2 -c:a libopus",
    "s16.wav": "-f lavfi -i sine=r=16000:d=0.5 -c:a pcm_s16le",
    "yuv444.mkv": "-f lavfi -i testsrc2=size=96x64:rate=25:d=0.6 -c:v libx264 -pix_fmt yuv444p",
}

SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"runtime error:", b"ERROR: LeakSanitizer")


def make_seeds(folder):
    seeds = []
    for name, args in SEEDS.items():
        path = os.path.join(folder, name)
        cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"] + \
            args.split() + [path]
        if subprocess.run(cmd).returncode == 0:
            seeds.append(path)
        else:
            print("cannot make seed", name, file=sys.stderr)
    return seeds


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(5)
        if not data:
            break
        pos = rng.randrange(len(data))
        if kind == 0:  # flip bits
            for _ in range(rng.randint(1, 8)):
                p = rng.randrange(len(data))
                data[p] ^= 1 << rng.randrange(8)
        elif kind == 1:  # overwrite a run with interesting bytes
            run = rng.randint(1, 16)
            value = rng.choice([0x00, 0xff, 0x7f, 0x80, rng.randrange(256)])
            data[pos:pos + run] = bytes([value]) * len(data[pos:pos + run])
        elif kind == 2:  # delete a run
            del data[pos:pos + rng.randint(1, 512)]
        elif kind == 3:  # repeat a run
            run = data[pos:pos + rng.randint(1, 512)]
            data[pos:pos] = run
        else:  # truncate
            del data[rng.randrange(len(data)):]
    return bytes(data)


def run_one(player, seed, data, work, timeout, rng):
    ext = os.path.splitext(seed)[1]
    digest = hashlib.sha1(data).hexdigest()[:12]
    path = os.path.join(work, digest + ext)
    with open(path, "wb") as f:
        f.write(data)
    vcodec = rng.choice(["h264", "i420"])
    cmd = [player, path, "--vcodec", vcodec]
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
               UBSAN_OPTIONS="print_stacktrace=1")
    try:
        p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           timeout=timeout, env=env)
        bad = p.returncode < 0 or any(m in p.stderr for m in SANITIZER_MARKS)
        verdict = "crash" if bad else None
        report = p.stderr
    except subprocess.TimeoutExpired as e:
        verdict = "hang"
        report = e.stderr or b""
    if verdict is None:
        os.unlink(path)
    return verdict, path, vcodec, report


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--player", required=True)
    ap.add_argument("--minutes", type=float, default=5)
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "testdata"))
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="fuzz_player_") as work:
        seeds = make_seeds(work)
        seed_data = {s: open(s, "rb").read() for s in seeds}
        deadline = time.time() + args.minutes * 60
        runs = 0
        found = []
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            pending = set()
            while time.time() < deadline or pending:
                while time.time() < deadline and len(pending) < args.jobs:
                    seed = rng.choice(seeds)
                    data = mutate(seed_data[seed], rng)
                    pending.add(pool.submit(run_one, args.player, seed, data, work,
                                            args.timeout, random.Random(rng.random())))
                done, pending = concurrent.futures.wait(
                    pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for fut in done:
                    runs += 1
                    verdict, path, vcodec, report = fut.result()
                    if verdict:
                        name = "%s-%s" % (verdict, os.path.basename(path))
                        kept = os.path.join(args.out, name)
                        os.replace(path, kept)
                        with open(kept + ".log", "wb") as f:
                            f.write(b"--vcodec " + vcodec.encode() + b"\n" + report[-20000:])
                        found.append(name)
                        print("found", name, file=sys.stderr)
        print("runs: %d, kept: %d %s" % (runs, len(found), " ".join(found)))


if __name__ == "__main__":
    main()
