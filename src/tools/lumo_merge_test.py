"""Shards of one test run by the real lumobench against its embedded service
and merged by lumo_merge; and the inputs both refuse.

Environment: LUMOBENCH_BIN, LUMO_MKRECORD_BIN, LUMO_MERGE_BIN (the built
programs).
"""

import collections
import csv
import glob
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

LUMOBENCH = os.environ.get("LUMOBENCH_BIN", "lumobench")
MKRECORD = os.environ.get("LUMO_MKRECORD_BIN", "lumo_mkrecord")
MERGE = os.environ.get("LUMO_MERGE_BIN", "lumo_merge")
ROOMS, USERS = 5, 2


def make_media(folder):
    clip = os.path.join(folder, "clip.mp4")
    record = os.path.join(folder, "clip.record")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=320x240:rate=25", "-t", "4", "-c:v", "libx264", "-profile:v",
                    "baseline", "-pix_fmt", "yuv420p", "-g", "25", clip], check=True)
    subprocess.run([MKRECORD, clip, record, ""], check=True, stdout=subprocess.DEVNULL)
    return record


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class Shard:
    """One lumobench process of a sharded test, in a folder of its own."""

    def __init__(self, folder, index, count, flags):
        self.folder = folder
        self.index = index
        os.makedirs(folder)
        with open(os.path.join(folder, "out.txt"), "w") as out:
            self.process = subprocess.Popen(
                [LUMOBENCH, "--shard=%d/%d" % (index, count)] + flags, cwd=folder,
                stdout=out, stderr=subprocess.STDOUT)

    def file(self, pattern):
        found = glob.glob(os.path.join(self.folder, pattern))
        return found[0] if found else None

    def report(self):
        path = self.file("report_file_*.txt")
        return read(path) if path else ""

    def joins(self):
        return self.report().count("join success")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()

    def summary_path(self):
        return self.file("report_file_*.summary.json")

    def summary(self):
        with open(self.summary_path(), encoding="utf-8") as f:
            return json.load(f)

    def log(self):
        return "".join(read(p) for p in glob.glob(os.path.join(self.folder, "logs", "*.INFO.*")))


def nearest_rank(samples, p):
    ordered = sorted(samples)
    return ordered[max(1, math.ceil(p / 100.0 * len(ordered))) - 1]


def run_merge(summaries, stem, *extra):
    return subprocess.run([MERGE] + list(summaries) + ["--output", stem] + list(extra),
                          capture_output=True, text=True, timeout=120)


class ShardedRunTest(unittest.TestCase):
    """Two and three shards of one test of 5 rooms of 2 users."""

    @classmethod
    def setUpClass(cls):
        if not shutil.which("ffmpeg"):
            raise unittest.SkipTest("no ffmpeg to make the media")
        cls.dir = tempfile.mkdtemp(prefix="lumo-shards-")
        cls.record = make_media(cls.dir)
        cls.runs = {count: cls.run_shards(count) for count in (2, 3)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def run_shards(cls, count):
        start_at = int(time.time() * 1000) + 2500
        flags = ["--confnum=%d" % ROOMS, "--user_count=%d" % USERS, "--statfreq=1",
                 "--join_interval_ms=100", "--duration=1", "--start_at=%d" % start_at,
                 "--media_h264_file=" + cls.record]
        shards = [Shard(os.path.join(cls.dir, "n%d" % count, "shard-%d" % i), i, count, flags)
                  for i in range(count)]
        try:
            share = [len(range(i, ROOMS, count)) * USERS for i in range(count)]
            joined = all(wait_for(lambda s=s, n=n: s.joins() >= n, 60)
                         for s, n in zip(shards, share))
            time.sleep(3)  # media flows to every subscriber for a few samples
        finally:
            statuses = [s.stop() for s in shards]
        return collections.namedtuple("Run", "shards statuses joined")(shards, statuses, joined)

    def test_every_room_runs_once_and_no_id_is_shared(self):
        for count, run in self.runs.items():
            with self.subTest(shards=count):
                self.assertTrue(run.joined, "not every user joined")
                self.assertEqual(run.statuses, [0] * count)
                rooms = collections.Counter()
                ids = collections.Counter()  # every id of every shard
                users = set()
                for shard in run.shards:
                    report = shard.report()
                    end = report[report.index("[end:") - 60:] if "[end:" in report else ""
                    self.assertTrue(end, "no end block in shard %d" % shard.index)
                    for room in re.findall(r"\[conference:(\d+)\] user size = (\d+)", report):
                        rooms[int(room[0])] += 1
                        self.assertEqual(int(room[1]), USERS)
                        self.assertEqual((int(room[0]) - 1) % count, shard.index)
                    for user, name in re.findall(r"userid = (\S+) username = (\S+)", report):
                        users.add(user)
                        ids[user] += 1
                        ids[name] += 1
                        self.assertTrue(user.endswith("-s%d" % shard.index), user)
                    for device in set(re.findall(r"local camera, .* deviceid=(\S+)", shard.log())):
                        ids[device] += 1
                        self.assertIn("-s%d" % shard.index, device)
                    for room in set(re.findall(r"Scheduling new room: (benchmark \S+)",
                                               shard.log())):
                        ids[room] += 1
                    # The first join tick finds the shard's first room.
                    self.assertNotIn("not find confer id", shard.log())
                self.assertEqual(rooms, collections.Counter(range(1, ROOMS + 1)))
                self.assertEqual([i for i, n in ids.items() if n > 1], [])
                self.assertEqual(len(users), ROOMS * USERS)

    def test_shards_start_together_and_record_their_start(self):
        for count, run in self.runs.items():
            with self.subTest(shards=count):
                starts = [s.summary()["started_at_ms"] for s in run.shards]
                # Each waited for the common start (the value of --start_at
                # in its log) and started within a fraction of a second.
                wanted = int(re.search(r"--start_at=(\d+)", " ".join(
                    run.shards[0].process.args)).group(1))
                for start in starts:
                    self.assertGreaterEqual(start, wanted)
                self.assertLess(max(starts) - min(starts), 1000)

    def test_merged_totals_are_sums_and_percentiles_come_from_all_samples(self):
        for count, run in self.runs.items():
            with self.subTest(shards=count):
                stem = os.path.join(self.dir, "merged-%d" % count)
                merged = run_merge([s.summary_path() for s in run.shards], stem)
                self.assertEqual(merged.returncode, 0, merged.stdout + merged.stderr)
                with open(stem + ".summary.json", encoding="utf-8") as f:
                    summary = json.load(f)
                parts = [s.summary() for s in run.shards]
                self.assertEqual(summary["verdict"], "pass")
                self.assertEqual(summary["shard_count"], count)
                self.assertEqual(summary["missing_shards"], [])
                for key in ("rooms_created", "rooms_target", "users_joined", "users_target"):
                    self.assertEqual(summary[key], sum(p[key] for p in parts),
                                     "%s: %s" % (key, [p[key] for p in parts]))
                self.assertEqual(summary["users_joined"], ROOMS * USERS)
                for medium in ("video", "audio"):
                    for key in ("sent_bytes", "recv_bytes"):
                        self.assertEqual(summary[medium][key], sum(p[medium][key] for p in parts))
                samples = [v for p in parts for v in p["join_ms"]["samples"]]
                self.assertEqual(len(samples), ROOMS * USERS,
                                 [p["join_ms"]["samples"] for p in parts])
                for p in (50, 95, 99):
                    self.assertEqual(summary["join_ms"]["p%d" % p], nearest_rank(samples, p))
                self.assertEqual(summary["join_ms"]["max"], max(samples))
                self.assertTrue(all(c["passed"] for c in summary["checks"]), summary["checks"])
                self.assert_series_merged(stem, run)

    def assert_series_merged(self, stem, run):
        """Every user's last row of its shard's series is its last row of the
        merged one, whose run figures at its end add up every shard's."""
        def last_rows(path):
            with open(path, newline="", encoding="utf-8") as f:
                rows = list(csv.DictReader(f))
            return rows, {r["user"]: r for r in rows if r["user"]}
        rows, merged_last = last_rows(stem + ".csv")
        expected = {}
        for shard in run.shards:
            expected.update(last_rows(shard.file("report_file_*.csv"))[1])
        self.assertEqual(sorted(merged_last), sorted(expected))
        self.assertEqual(len(expected), ROOMS * USERS)
        for user, row in expected.items():
            for column in ("video_sent_bytes", "video_recv_bytes"):
                self.assertEqual(merged_last[user][column], row[column], user)
        end = max(float(r["time_s"]) for r in rows)
        self.assertEqual({int(r["users_joined"]) for r in rows if float(r["time_s"]) == end},
                         {ROOMS * USERS})
        self.assertIn("<h1>", read(stem + ".html"))

    def test_a_missing_shard_fails_the_verdict(self):
        run = self.runs[3]
        stem = os.path.join(self.dir, "merged-missing")
        merged = run_merge([s.summary_path() for s in run.shards[:2]], stem)
        self.assertEqual(merged.returncode, 1, merged.stdout + merged.stderr)
        with open(stem + ".summary.json", encoding="utf-8") as f:
            summary = json.load(f)
        self.assertEqual(summary["verdict"], "fail")
        self.assertEqual(summary["missing_shards"], [2])
        self.assertIn("shard 2 missing", summary["reason"])

    def test_a_shard_that_failed_on_its_own_fails_the_verdict(self):
        run = self.runs[2]
        failed = os.path.join(self.dir, "failed.summary.json")
        with open(run.shards[1].summary_path(), encoding="utf-8") as f:
            summary = json.load(f)
        summary.update(verdict="fail", reason="no subscriber received any video")
        with open(failed, "w", encoding="utf-8") as f:
            json.dump(summary, f)
        stem = os.path.join(self.dir, "merged-failed")
        merged = run_merge([run.shards[0].summary_path(), failed], stem)
        self.assertEqual(merged.returncode, 1, merged.stdout + merged.stderr)
        with open(stem + ".summary.json", encoding="utf-8") as f:
            result = json.load(f)
        self.assertEqual(result["failed_shards"],
                         [{"index": 1, "reason": "no subscriber received any video"}])
        self.assertIn("shard 1 failed (no subscriber received any video)", result["reason"])

    def test_merge_refuses_what_it_cannot_merge(self):
        run = self.runs[2]
        first, second = (s.summary_path() for s in run.shards)
        other = os.path.join(self.dir, "other.summary.json")
        with open(second, encoding="utf-8") as f:
            changed = json.load(f)
        changed["test"]["confnum"] = ROOMS + 1
        with open(other, "w", encoding="utf-8") as f:
            json.dump(changed, f)
        truncated = os.path.join(self.dir, "truncated.summary.json")
        with open(truncated, "w") as f:
            f.write(read(second)[:200])
        cases = [
            ("different tests", [first, other], "different tests"),
            ("truncated", [first, truncated], "truncated"),
            ("one shard twice", [first, first], "both shard 0"),
            ("not there", [first, os.path.join(self.dir, "none.summary.json")], "cannot be read"),
        ]
        for name, inputs, message in cases:
            with self.subTest(name):
                merged = run_merge(inputs, os.path.join(self.dir, "refused"))
                self.assertEqual(merged.returncode, 255, merged.stdout)
                self.assertIn(message, merged.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "refused.summary.json")))


class GivenRoomTest(unittest.TestCase):
    """With --roomid, the shards share the users of that one room."""

    def test_shards_join_their_share_of_the_room_users(self):
        users, count = 5, 2
        with tempfile.TemporaryDirectory() as folder:
            flags = ["--mcu=embedded://?rooms=424242", "--roomid=424242",
                     "--user_count=%d" % users, "--push_max_videos=0", "--statfreq=0",
                     "--join_interval_ms=100",
                     "--start_at=%d" % (int(time.time() * 1000) + 1500)]
            shards = [Shard(os.path.join(folder, "shard-%d" % i), i, count, flags)
                      for i in range(count)]
            try:
                for i, shard in enumerate(shards):
                    self.assertTrue(wait_for(lambda: shard.joins() >= len(range(i, users, count)),
                                             60), shard.report())
            finally:
                for shard in shards:
                    shard.stop()
            indices = []
            for i, shard in enumerate(shards):
                joined = re.findall(r"join success ==>id:uid:time(\d+),userid-424242-(\d+)-\d+-s%d,"
                                    % i, shard.report())
                self.assertEqual(len(joined), len(range(i, users, count)), shard.report())
                for index, in_id in joined:
                    self.assertEqual(index, in_id)
                    self.assertEqual((int(index) - 1) % count, i)
                    indices.append(int(index))
                self.assertEqual(shard.summary()["users_target"], len(range(i, users, count)))
            self.assertEqual(sorted(indices), list(range(1, users + 1)))


class BadFlagsTest(unittest.TestCase):
    def test_each_is_a_clear_start_error(self):
        environment = {k: v for k, v in os.environ.items()
                       if not k.startswith(("SLURM_", "JOB_COMPLETION_INDEX", "LUMO_SHARD"))}
        cases = [
            (["--shard=3/3"], {}, "shard index 3 is not below the count 3"),
            (["--shard=1/0"], {}, "the shard count must be at least 1"),
            (["--shard=auto"], {}, "no orchestrator found"),
            (["--shard=auto"], {"JOB_COMPLETION_INDEX": "1"}, "LUMO_SHARD_COUNT is not"),
            (["--shard=2/4", "--confnum=2"], {}, "leave shard 2 with nothing to run"),
            (["--start_at=9:00"], {}, "--start_at='9:00' is neither"),
            (["--start_at=2026-13-01T00:00:00Z"], {}, "is neither"),
            # --check_flags checks the rest of the run's input too.
            (["--threshold=p95_join_ms<<1"], {}, "threshold"),
            (["--push_max_videos=1", "--media_h264_file=/nonexistent/clip.record"], {},
             "media file /nonexistent/clip.record"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for flags, extra, message in cases:
                with self.subTest(" ".join(flags)):
                    done = subprocess.run([LUMOBENCH, "--check_flags", "--push_max_videos=0"] +
                                          flags, cwd=folder, env=dict(environment, **extra),
                                          capture_output=True, text=True, timeout=60)
                    self.assertEqual(done.returncode, 255, done.stdout)
                    self.assertIn("lumobench: ", done.stderr)
                    self.assertIn(message, done.stderr)
                    self.assertNotIn("flags OK", done.stdout)
            done = subprocess.run([LUMOBENCH, "--check_flags", "--push_max_videos=0",
                                   "--shard=auto", "--start_at=2026-01-03T09:00:00Z"],
                                  cwd=folder, capture_output=True, text=True, timeout=60,
                                  env=dict(environment, SLURM_ARRAY_TASK_ID="2",
                                           SLURM_ARRAY_TASK_COUNT="3"))
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("flags OK (shard 2/3)", done.stdout)

    def test_a_start_in_the_past_starts_at_once_with_a_warning(self):
        with tempfile.TemporaryDirectory() as folder:
            process = subprocess.Popen([LUMOBENCH, "--confnum=1", "--user_count=1",
                                        "--push_max_videos=0", "--statfreq=0",
                                        "--start_at=1767430800000"], cwd=folder,
                                       stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       text=True)
            report = lambda: "".join(read(p) for p in glob.glob(folder + "/report_file_*.txt"))
            started = wait_for(lambda: "join success" in report(), 30)
            process.send_signal(signal.SIGINT)
            _, err = process.communicate(timeout=60)
            self.assertTrue(started)
            self.assertIn("--start_at is", err)
            self.assertIn("in the past, starting now", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
