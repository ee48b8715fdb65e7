"""deploy/slurm/lumobench.sbatch on a real one-node Slurm: munged, slurmctld
and slurmd started here as root with a configuration written to a scratch
folder and ports the system picks, stopped and removed at the end. The
script is submitted as a three-task array against lumobench's embedded
service; the test waits for the dependent merge job and checks the merged
report and its verdict.

Environment: LUMOBENCH_BIN, LUMO_MKRECORD_BIN, LUMO_MERGE_BIN.
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SBATCH_SCRIPT = os.path.join(HERE, "..", "slurm", "lumobench.sbatch")
LUMOBENCH = os.environ.get("LUMOBENCH_BIN", "lumobench")
MKRECORD = os.environ.get("LUMO_MKRECORD_BIN", "lumo_mkrecord")
MERGE = os.environ.get("LUMO_MERGE_BIN", "lumo_merge")
SHARDS = 3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.5)
    return predicate()


class OneNodeSlurm:
    """munged, slurmctld and slurmd of a cluster that lives in `folder`."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.node = socket.gethostname().split(".")[0]
        self.conf = os.path.join(folder, "slurm.conf")
        self.env = dict(os.environ, SLURM_CONF=self.conf)
        for sub in ("state", "spool", "munge"):
            os.makedirs(os.path.join(folder, sub))
        os.chmod(os.path.join(folder, "munge"), 0o711)

    def start(self):
        munge = os.path.join(self.folder, "munge")
        key = os.path.join(munge, "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o400)
        self.socket = os.path.join(munge, "munge.socket")
        self.spawn("munged", ["munged", "-F", "-f", "--socket=" + self.socket,
                              "--key-file=" + key, "--log-file=" + munge + "/munged.log",
                              "--pid-file=" + munge + "/munged.pid",
                              "--seed-file=" + munge + "/munged.seed"])
        if not wait_for(lambda: os.path.exists(self.socket), 10):
            raise RuntimeError("munged did not start: " + self.log("munged"))
        self.write_conf()
        self.spawn("slurmctld", ["slurmctld", "-D", "-i", "-f", self.conf])
        self.spawn("slurmd", ["slurmd", "-D", "-f", self.conf, "-N", self.node])
        state = wait_for(lambda: self.node_state() in ("idle", "mixed") and self.node_state(), 60)
        if state not in ("idle", "mixed"):
            raise RuntimeError("the node is %r, not idle:\n%s\n%s" % (
                state, self.log("slurmctld"), self.log("slurmd")))

    def write_conf(self):
        f = self.folder
        # No cgroups or accounting: processes tracked through /proc. The
        # node offers 4 CPUs whatever the machine has (config_overrides), so
        # that the three shards and the merge fit on it at once.
        text = """ClusterName=lumotest
SlurmctldHost={node}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={d_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={socket}
CredType=cred/munge
PlugStackConfig={f}/plugstack.conf
StateSaveLocation={f}/state
SlurmdSpoolDir={f}/spool
SlurmctldPidFile={f}/slurmctld.pid
SlurmdPidFile={f}/slurmd.pid
SlurmctldLogFile={f}/slurmctld.log
SlurmdLogFile={f}/slurmd.log
SlurmdParameters=config_overrides
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
NodeName={node} NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=lumotest Nodes=ALL Default=YES MaxTime=INFINITE State=UP
""".format(node=self.node, ctld_port=free_port(), d_port=free_port(), socket=self.socket,
           f=f)
        with open(self.conf, "w") as out:
            out.write(text)
        open(os.path.join(f, "plugstack.conf"), "w").close()

    def spawn(self, name, command):
        out = open(os.path.join(self.folder, name + ".out"), "w")
        self.processes.append((name, subprocess.Popen(command, env=self.env, stdout=out,
                                                      stderr=subprocess.STDOUT)))

    def log(self, name):
        text = ""
        for path in (name + ".out", name + ".log"):
            full = os.path.join(self.folder, path)
            if os.path.exists(full):
                with open(full, errors="replace") as f:
                    text += f.read()[-3000:]
        return text

    def node_state(self):
        done = subprocess.run(["sinfo", "-h", "-n", self.node, "-o", "%T"], env=self.env,
                              capture_output=True, text=True)
        return done.stdout.strip()

    def job(self, job_id):
        done = subprocess.run(["scontrol", "-o", "show", "job", job_id], env=self.env,
                              capture_output=True, text=True)
        return dict(re.findall(r"(\w+)=(\S*)", done.stdout))

    def stop(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class SlurmJobArrayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("a one-node Slurm runs its daemons as root; not root")
        missing = [p for p in ("munged", "slurmctld", "slurmd", "sbatch", "ffmpeg")
                   if not shutil.which(p)]
        if missing:
            raise unittest.SkipTest("not installed: " + ", ".join(missing))
        cls.dir = tempfile.mkdtemp(prefix="lumo-slurm-")
        cls.cluster = OneNodeSlurm(os.path.join(cls.dir, "cluster"))
        try:
            cls.cluster.start()
        except Exception:
            cls.cluster.stop()
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def make_media(self):
        clip = os.path.join(self.dir, "clip.mp4")
        record = os.path.join(self.dir, "clip.record")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=25", "-t", "4", "-c:v", "libx264",
                        "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "25", clip],
                       check=True)
        subprocess.run([MKRECORD, clip, record, ""], check=True, stdout=subprocess.DEVNULL)
        return record

    def test_array_runs_every_shard_and_the_merge_gives_the_verdict(self):
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        for program in (LUMOBENCH, MERGE):
            os.symlink(os.path.abspath(program), os.path.join(bin_dir, os.path.basename(program)))
        results = os.path.join(self.dir, "results")
        env = dict(self.cluster.env, LUMO_BIN=bin_dir, LUMO_SHARDS=str(SHARDS),
                   LUMO_START_LEAD_S="5", LUMO_RESULTS=results)
        submitted = subprocess.run(
            [SBATCH_SCRIPT, "--confnum=3", "--user_count=2", "--duration=1", "--statfreq=1",
             "--join_interval_ms=100", "--media_h264_file=" + self.make_media()],
            env=env, capture_output=True, text=True, timeout=120, cwd=self.dir)
        self.assertEqual(submitted.returncode, 0, submitted.stdout + submitted.stderr)
        found = re.search(r"shards job (\d+) .* merge job (\d+)", submitted.stdout)
        self.assertIsNotNone(found, submitted.stdout)
        array, merge = found.groups()

        ended = lambda: self.cluster.job(merge).get("JobState") in (
            "COMPLETED", "FAILED", "CANCELLED", "TIMEOUT")
        self.assertTrue(wait_for(ended, 300), "the merge job did not end: %s\n%s" % (
            self.cluster.job(merge), self.cluster.log("slurmctld")))
        merge_job = self.cluster.job(merge)
        self.assertEqual(merge_job.get("Dependency"), "(null)")  # it waited for the array
        summary_path = os.path.join(results, "merged.summary.json")
        outputs = ""
        for name in sorted(n for n in os.listdir(results) if n.endswith(".out")):
            with open(os.path.join(results, name), errors="replace") as f:
                outputs += f.read()[-2000:]
        self.assertTrue(os.path.exists(summary_path), outputs)
        with open(summary_path, encoding="utf-8") as f:
            summary = json.load(f)
        self.assertEqual(merge_job.get("ExitCode"), "0:0", outputs)
        self.assertEqual(summary["verdict"], "pass", summary.get("reason"))
        self.assertEqual(summary["shard_count"], SHARDS)
        self.assertEqual(sorted(s["index"] for s in summary["shards"]), list(range(SHARDS)))
        self.assertEqual(summary["users_joined"], 6)
        self.assertEqual(summary["rooms_created"], 3)
        # Every task started at the one start time given at submission.
        self.assertLess(summary["start_spread_ms"], 1000)
        for name in ("merged.csv", "merged.html"):
            self.assertGreater(os.path.getsize(os.path.join(results, name)), 0)
        for index in range(SHARDS):
            task = self.cluster.job("%s_%d" % (array, index))
            self.assertEqual(task.get("ExitCode"), "0:0", task)


if __name__ == "__main__":
    unittest.main(verbosity=2)
