"""The Kubernetes manifests of deploy/kubernetes, without a cluster: they
parse (python3-yaml) as run.sh fills them in, the Indexed Job's shape and
the merge Job agree, and the command each pod of the Job would run, with its
environment and with its volumes in scratch folders, is accepted by
lumobench --check_flags; one index past the Job's count is refused.

Environment: LUMOBENCH_BIN.
"""

import os
import re
import struct
import subprocess
import tempfile
import unittest

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFESTS = os.path.join(HERE, "..", "kubernetes")
LUMOBENCH = os.environ.get("LUMOBENCH_BIN", "lumobench")
START_AT = "1767430800000"
RUN = "run-" + START_AT


def filled(name):
    with open(os.path.join(MANIFESTS, name), encoding="utf-8") as f:
        text = f.read()
    return text.replace("@RUN@", RUN).replace("@START_AT@", START_AT)


def expand(text, env):
    """Kubernetes' $(VAR) expansion in command, args and subPathExpr."""
    return re.sub(r"\$\((\w+)\)", lambda m: env.get(m.group(1), m.group(0)), text)


def container_env(container, index):
    env = {"JOB_COMPLETION_INDEX": str(index)}  # set by the Job controller
    for item in container.get("env", []):
        if "value" in item:
            env[item["name"]] = item["value"]
        elif "job-completion-index" in str(item.get("valueFrom")):
            env[item["name"]] = str(index)
    return env


class KubernetesManifestsTest(unittest.TestCase):
    def setUp(self):
        self.docs = {}
        for name in sorted(os.listdir(MANIFESTS)):
            if name.endswith(".yaml"):
                for doc in yaml.safe_load_all(filled(name)):
                    self.docs[(doc["kind"], doc["metadata"]["name"])] = doc
        self.shards = self.docs[("Job", "lumobench-shards-" + RUN)]
        self.merge = self.docs[("Job", "lumobench-merge-" + RUN)]
        self.pod = self.shards["spec"]["template"]["spec"]
        self.container = self.pod["containers"][0]

    def test_indexed_job_runs_one_shard_per_pod_from_one_start(self):
        spec = self.shards["spec"]
        count = int(container_env(self.container, 0)["LUMO_SHARD_COUNT"])
        self.assertEqual(spec["completionMode"], "Indexed")
        self.assertEqual(spec["completions"], count)
        self.assertEqual(spec["parallelism"], count)
        self.assertIn("--shard=auto", self.container["args"])
        self.assertEqual(container_env(self.container, 0)["LUMO_START_AT"], START_AT)
        merge_env = container_env(self.merge["spec"]["template"]["spec"]["containers"][0], 0)
        self.assertEqual(merge_env["LUMO_SHARD_COUNT"], str(count))
        self.assertEqual(merge_env["LUMO_START_AT"], START_AT)
        volumes = {v["name"]: v for v in self.pod["volumes"]}
        self.assertIn("configMap", volumes["media"])
        results_claim = volumes["results"]["persistentVolumeClaim"]["claimName"]
        merge_volumes = self.merge["spec"]["template"]["spec"]["volumes"]
        self.assertEqual(merge_volumes[0]["persistentVolumeClaim"]["claimName"], results_claim)
        self.assertIn(("PersistentVolumeClaim", results_claim), self.docs)

    def run_pod_command(self, index, scratch):
        """The pod's command with --check_flags, its mounts in `scratch`."""
        env = container_env(self.container, index)
        mounts = {}
        for mount in self.container["volumeMounts"]:
            sub = expand(mount.get("subPathExpr", mount.get("subPath", "")), env)
            local = os.path.join(scratch, mount["name"], sub)
            os.makedirs(local, exist_ok=True)
            mounts[mount["mountPath"]] = local
        # The media ConfigMap holds the files the flags name: a record file
        # of one frame (width, height, then length, time and payload) and PCM.
        args = [expand(a, env) for a in self.container["args"]]
        for arg in args:
            path = arg.split("=", 1)[-1]
            if path.startswith("/media/"):
                frame = b"\0\0\0\x01\x65\x88\x84\x00"
                media = (struct.pack("<IIII", 320, 240, len(frame), 0) + frame
                         if path.endswith(".record") else b"\x10\x00" * 1600)
                with open(os.path.join(mounts["/media"], path[len("/media/"):]), "wb") as f:
                    f.write(media)

        def local(text):
            for mount_path, folder in mounts.items():
                text = text.replace(mount_path + "/", folder + "/")
            return text

        return subprocess.run(
            [LUMOBENCH, "--check_flags"] + [local(a) for a in args],
            cwd=mounts.get(self.container.get("workingDir"), scratch), capture_output=True,
            text=True, timeout=60, env=dict(os.environ, **env))

    def test_every_pod_command_passes_the_flag_check(self):
        count = self.shards["spec"]["completions"]
        with tempfile.TemporaryDirectory() as scratch:
            for index in range(count):
                with self.subTest(index=index):
                    done = self.run_pod_command(index, scratch)
                    self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                    self.assertIn("flags OK (shard %d/%d)" % (index, count), done.stdout)
            done = self.run_pod_command(count, scratch)
            self.assertEqual(done.returncode, 255)
            self.assertIn("not below the count", done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
