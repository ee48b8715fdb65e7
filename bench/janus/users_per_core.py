#!/usr/bin/python3
"""Users per core of lumobench against a real Janus, next to aiortc and webrtcbin.

For each size (ROOMSxUSERS) and each generator, one after the other:
starts Debian's janus (VideoRoom, HTTP transport, Admin API) in a network
namespace of its own joined to the host by a veth pair with private test
addresses, runs the generator against it (every user publishes 640x480
H.264 at 25 frames/s plus Opus and subscribes to the others of its room),
waits until Janus's Admin API shows every publisher sending and every
subscription receiving video, then measures the generator's own CPU time
(user + system of its process tree, from /proc) over a steady window, with
Janus's byte counters over the same window. Prints a table of CPU-seconds
per second and users per core, and the ratio of lumobench to the reference
generators (aiortc, GStreamer's webrtcbin).
With --perf, a perf profile of lumobench's CPU (and of webrtcbin's first
process) follows its window. With --veth-rx-threads, each end of the veth
receives in a kernel thread of its own, so that no side is charged for the
other's receive path; both threads' CPU is reported apart.

Everything stays on this machine: Janus listens and gathers ICE candidates on
the namespace's end of the veth only, the generators gather on the host's end
only. The namespace, the veth, Janus and the generators are removed at the
end, also on failure or interruption, and the whole run is bounded in time.

Needs root, janus, ffmpeg, python3-aiortc (for aiortc), python3-gi with
GStreamer's webrtcbin (for webrtcbin), linux-perf (for --perf), ethtool
(for --veth-rx-threads) and a
Release build of the tree (--build, with bin/lumobench and bin/lumo_mkrecord).

  /usr/bin/python3 bench/janus/users_per_core.py --build build-jbench \
      --sizes 2x5,10x5 [--perf] [--window 20]
"""

import argparse
import ipaddress
import json
import os
import random
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
JANUS = "/usr/bin/janus"
JANUS_LIB = "/usr/lib/x86_64-linux-gnu/janus"
HTTP_PORT = 8088
ADMIN_PORT = 7088
PREFIX = "jbench"
CLK_TCK = os.sysconf("SC_CLK_TCK")


class BenchError(Exception):
    pass


def log(text):
    print("[%s] %s" % (time.strftime("%H:%M:%S"), text), flush=True)


def run(argv, timeout=60, check=True):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=timeout, text=True)
    if check and result.returncode != 0:
        raise BenchError("%s: %s" % (" ".join(argv), result.stdout.strip()))
    return result


# --- CPU time of process trees -------------------------------------------

def children_of():
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        tree.setdefault(ppid, []).append(int(entry))
    return tree


def cpu_seconds(pid):
    """User + system time of a process (all its threads), -1 when gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return -1.0
    fields = stat[stat.rfind(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def thread_cpu_seconds(pid):
    """{thread id: (name, CPU seconds)} of one process."""
    threads = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return threads
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        name = stat[stat.find("(") + 1:stat.rfind(")")]
        threads[tid] = (name, (int(fields[11]) + int(fields[12])) / CLK_TCK,
                        context_switches(pid, tid))
    return threads


def context_switches(pid, tid):
    """Voluntary + involuntary context switches of one thread (its wake-ups)."""
    try:
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            return sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
    except OSError:
        return 0


def busiest_threads(before, after, seconds, count=10):
    busy = sorted(((after[t][1] - before[t][1]) / seconds, after[t][0], t,
                   (after[t][2] - before[t][2]) / seconds) for t in after if t in before)
    return ", ".join("%s/%s %.2f (%.0f switches/s)" % (name, tid, load, switches)
                     for load, name, tid, switches in busy[::-1][:count])


def thread_groups(before, after, seconds, count=6):
    """CPU-s/s per thread name with its numbers taken out (GStreamer names a
    thread after its element and pad: nicesrc12:src -> nicesrc:src)."""
    groups = {}
    for t in after:
        if t in before:
            name = re.sub(r"\d+", "", after[t][0])
            groups[name] = groups.get(name, 0) + (after[t][1] - before[t][1]) / seconds
    busy = sorted(((load, name) for name, load in groups.items()), reverse=True)
    return ", ".join("%s %.2f" % (name, load) for load, name in busy[:count])


def tree_cpu_seconds(roots):
    tree = children_of()
    total, todo, seen = 0.0, list(roots), set()
    while todo:
        pid = todo.pop()
        if pid in seen:
            continue
        seen.add(pid)
        seconds = cpu_seconds(pid)
        if seconds >= 0:
            total += seconds
        todo.extend(tree.get(pid, []))
    return total


# --- network namespace -----------------------------------------------------

def remove_stale_networks():
    """Namespaces and veths left by earlier runs whose driver is gone."""
    listing = run(["ip", "netns", "list"], check=False).stdout
    for line in listing.splitlines():
        name = line.split()[0] if line.split() else ""
        match = re.fullmatch(PREFIX + r"(\d+)", name)
        if match and not os.path.exists("/proc/" + match.group(1)):
            run(["ip", "link", "delete", "jb%sh" % match.group(1)], check=False)
            run(["ip", "netns", "delete", name], check=False)


# Private ranges the test network's /30 is taken from, in this order.
CANDIDATE_RANGES = ["10.232.0.0/16", "10.233.0.0/16", "172.30.0.0/16", "192.168.232.0/22"]


def free_subnet():
    """A /30 that no address of the host is in and no route but the default
    covers (a VPN's or another test's), from CANDIDATE_RANGES; None if none."""
    for candidate in CANDIDATE_RANGES:
        network = ipaddress.ip_network(candidate)
        subnets = list(network.subnets(new_prefix=30))
        start = (os.getpid() * 7) % len(subnets)
        for attempt in range(min(64, len(subnets))):
            base = str(subnets[(start + attempt) % len(subnets)])
            if run(["ip", "-o", "addr", "show", "to", base], check=False).stdout.strip():
                continue
            routes = run(["ip", "-o", "route", "show", "match", base], check=False).stdout
            if any(line.split()[0] != "default" for line in routes.splitlines() if line.split()):
                continue
            return base.split("/")[0]
    return None


class TestNetwork:
    def __init__(self, rx_threads=False):
        self.rx_threads_on = rx_threads
        pid = os.getpid()
        self.name = "%s%d" % (PREFIX, pid)
        self.host_if = "jb%dh" % pid
        self.peer_if = "jb%dn" % pid
        self.made_ns = self.made_veth = False
        self.host_address = self.peer_address = None

    def __enter__(self):
        remove_stale_networks()
        base = free_subnet()
        if not base:
            raise BenchError("no free test subnet in %s" % ", ".join(CANDIDATE_RANGES))
        prefix, last = base.rsplit(".", 1)
        self.host_address = "%s.%d" % (prefix, int(last) + 1)
        self.peer_address = "%s.%d" % (prefix, int(last) + 2)
        try:
            run(["ip", "netns", "add", self.name])
            self.made_ns = True
            run(["ip", "link", "add", self.host_if, "type", "veth", "peer", "name", self.peer_if])
            self.made_veth = True
            run(["ip", "link", "set", self.peer_if, "netns", self.name])
            run(["ip", "addr", "add", self.host_address + "/30", "dev", self.host_if])
            run(["ip", "link", "set", self.host_if, "up"])
            run(self.inside(["ip", "addr", "add", self.peer_address + "/30", "dev", self.peer_if]))
            run(self.inside(["ip", "link", "set", self.peer_if, "up"]))
            run(self.inside(["ip", "link", "set", "lo", "up"]))
            if self.rx_threads_on:
                self._receive_in_kernel_threads()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _receive_in_kernel_threads(self):
        """Without this, the kernel delivers a datagram across the veth on the
        sending thread: a generator is charged for Janus's receive path (veth,
        IP, UDP, waking Janus), and Janus for the generator's. With NAPI in a
        kernel thread of its own on each end ("napi/<interface>-N"), each
        side's receive path runs in its end's thread, as it runs in a network
        card's interrupts rather than in the sender when the two are on
        different machines. Both threads' CPU is reported apart."""
        on_host = lambda argv: argv
        for where, interface in ((self.inside, self.peer_if), (on_host, self.host_if)):
            run(where(["ethtool", "-K", interface, "gro", "on", "rx-udp-gro-forwarding", "on"]))
            run(where(["sh", "-c", "echo 1 > /sys/class/net/%s/threaded" % interface]))

    def rx_threads(self, interface):
        """Process ids of the kernel threads that receive on one end."""
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/comm" % entry) as f:
                        if f.read().startswith("napi/%s-" % interface):
                            pids.append(int(entry))
                except OSError:
                    pass
        return pids

    def __exit__(self, *unused):
        if self.made_veth:
            run(["ip", "link", "delete", self.host_if], check=False)
        if self.made_ns:
            run(["ip", "netns", "delete", self.name], check=False)
        log("network %s removed" % self.name)

    def inside(self, argv):
        return ["ip", "netns", "exec", self.name] + argv


# --- Janus -----------------------------------------------------------------

class Janus:
    def __init__(self, network, folder):
        self.network = network
        self.folder = folder
        self.secret = secrets.token_hex(12)
        self.process = None

    @property
    def api(self):
        return "http://%s:%d/janus" % (self.network.peer_address, HTTP_PORT)

    def _configure(self):
        for kind, names in (("plugins", ["libjanus_videoroom.so"]),
                            ("transports", ["libjanus_http.so"])):
            os.makedirs(os.path.join(self.folder, kind))
            for name in names:
                os.symlink(os.path.join(JANUS_LIB, kind, name),
                           os.path.join(self.folder, kind, name))
        for kind in ("events", "loggers"):
            os.makedirs(os.path.join(self.folder, kind))
        f = self.folder
        address = self.network.peer_address
        files = {
            "janus.jcfg":
                'general: {\n  configs_folder = "%s"\n  plugins_folder = "%s/plugins"\n'
                '  transports_folder = "%s/transports"\n  events_folder = "%s/events"\n'
                '  loggers_folder = "%s/loggers"\n  log_to_file = "%s/janus.log"\n'
                '  debug_level = 4\n  session_timeout = 60\n  admin_secret = "%s"\n}\n'
                'media: {\n  rtp_port_range = "20000-40000"\n}\n'
                'nat: {\n  ice_enforce_list = "%s"\n}\n'
                % (f, f, f, f, f, f, self.secret, self.network.peer_if),
            "janus.plugin.videoroom.jcfg": "general: {\n}\n",
            "janus.transport.http.jcfg":
                'general: {\n  json = "compact"\n  base_path = "/janus"\n  http = true\n'
                '  port = %d\n  ip = "%s"\n}\nadmin: {\n  admin_base_path = "/admin"\n'
                '  admin_http = true\n  admin_port = %d\n  admin_ip = "%s"\n}\n'
                % (HTTP_PORT, address, ADMIN_PORT, address),
        }
        for name, text in files.items():
            with open(os.path.join(self.folder, name), "w") as out:
                out.write(text)

    def start(self):
        if not os.access(JANUS, os.X_OK):
            raise BenchError("janus is not installed (Debian package 'janus')")
        self._configure()
        self.process = subprocess.Popen(
            self.network.inside([JANUS, "-N", "-o", "-F", self.folder, "-C",
                                 os.path.join(self.folder, "janus.jcfg")]),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise BenchError("janus exited at start; its log:\n" + self.log_tail())
            try:
                with urllib.request.urlopen(self.api + "/info", timeout=1) as answer:
                    if b"server_info" in answer.read():
                        return
            except OSError:
                pass
            time.sleep(0.1)
        raise BenchError("janus did not answer within 15 s; its log:\n" + self.log_tail())

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process = None

    def log_tail(self, lines=30):
        try:
            with open(os.path.join(self.folder, "janus.log"), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return "(no log)"

    def admin(self, request, path=""):
        request = dict(request, admin_secret=self.secret, transaction=secrets.token_hex(6))
        url = "http://%s:%d/admin%s" % (self.network.peer_address, ADMIN_PORT, path)
        http = urllib.request.Request(url, data=json.dumps(request).encode(), method="POST",
                                      headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(http, timeout=5) as answer:
            return json.loads(answer.read().decode())

    def handles(self):
        """Every handle's media counters: {handle: (type, {kind: [in, out bytes, out pkts]})}."""
        found = {}
        for session in self.admin({"janus": "list_sessions"}).get("sessions", []):
            try:
                handles = self.admin({"janus": "list_handles"}, "/%d" % session).get("handles", [])
            except OSError:
                continue
            for handle in handles:
                try:
                    info = self.admin({"janus": "handle_info"},
                                      "/%d/%d" % (session, handle)).get("info", {})
                except OSError:
                    continue
                kind = info.get("plugin_specific", {}).get("type", "")
                media = {}
                for m in (info.get("webrtc", {}).get("media") or {}).values():
                    stats = m.get("stats", {})
                    media.setdefault(m.get("type", "?"), [0, 0, 0, 0])
                    figures = media[m.get("type", "?")]
                    figures[0] += stats.get("in", {}).get("bytes", 0)
                    figures[1] += stats.get("in", {}).get("packets", 0)
                    figures[2] += stats.get("out", {}).get("bytes", 0)
                    figures[3] += stats.get("out", {}).get("packets", 0)
                found[handle] = (kind, media)
        return found


def udp_counters(argv_prefix=()):
    """The kernel's UDP counters (/proc/net/snmp) of a network namespace."""
    text = run(list(argv_prefix) + ["cat", "/proc/net/snmp"], check=False).stdout
    lines = [l.split() for l in text.splitlines() if l.startswith("Udp:")]
    if len(lines) < 2:
        return {}
    return dict(zip(lines[0][1:], (int(v) for v in lines[1][1:])))


def udp_losses(before, after):
    keys = ("InDatagrams", "RcvbufErrors", "SndbufErrors", "InErrors")
    return ", ".join("%s %d" % (k, after.get(k, 0) - before.get(k, 0)) for k in keys)


def flowing(handles):
    """Publishers sending video to Janus, subscriptions getting video from it."""
    publishers = sum(1 for kind, media in handles.values()
                     if kind == "publisher" and media.get("video", [0, 0])[1] > 0)
    subscribers = sum(1 for kind, media in handles.values()
                      if kind == "subscriber" and media.get("video", [0, 0, 0, 0])[3] > 0)
    return publishers, subscribers


def janus_rates(before, after, seconds):
    """Mbit/s Janus received from publishers and sent to subscribers."""
    received = sent = 0
    for handle, (kind, media) in after.items():
        if handle not in before:
            continue
        old = before[handle][1]
        for medium, figures in media.items():
            was = old.get(medium, [0, 0, 0, 0])
            if kind == "publisher":
                received += figures[0] - was[0]
            elif kind == "subscriber":
                sent += figures[2] - was[2]
    return received * 8 / seconds / 1e6, sent * 8 / seconds / 1e6


# --- media -----------------------------------------------------------------

def make_media(folder, build, seconds):
    ffmpeg = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
    clip = os.path.join(folder, "clip.mp4")
    steps = [
        # 640x480 H.264 baseline, 25 frames/s, a key frame a second, no B
        # frames, with an Opus track (the transcode mode's input).
        ffmpeg + ["-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-f", "lavfi", "-i",
                  "sine=frequency=1000:sample_rate=48000", "-t", str(seconds), "-c:v", "libx264",
                  "-profile:v", "baseline", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p",
                  "-c:a", "libopus", "-b:a", "32k", "-ac", "1", clip],
        # The same H.264 bits with start codes, for aiortc's pass-through.
        ffmpeg + ["-i", clip, "-map", "0:v", "-c", "copy", "-bsf:v", "h264_mp4toannexb",
                  os.path.join(folder, "clip.ts")],
        # The same tone as PCM: 16 kHz mono for lumobench, WAV for aiortc.
        ffmpeg + ["-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=16000", "-t",
                  str(seconds), "-ac", "1", "-f", "s16le", os.path.join(folder, "tone.pcm")],
        ffmpeg + ["-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=16000", "-t",
                  str(seconds), "-ac", "1", os.path.join(folder, "tone.wav")],
        [os.path.join(build, "bin", "lumo_mkrecord"), clip, os.path.join(folder, "clip.record"),
         ""],
    ]
    for step in steps:
        run(step, timeout=300)
    probe = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                 "stream=bit_rate", "-of", "csv=p=0", clip]).stdout.strip()
    log("media: %d s clip, H.264 at %s bit/s" % (seconds, probe))
    return int(probe) / 1e6


# --- generators ------------------------------------------------------------

class Generator:
    name = "?"

    def __init__(self, options, janus, network, folder, rooms, users):
        self.options = options
        self.janus = janus
        self.network = network
        self.folder = folder
        self.rooms = rooms
        self.users = users
        self.processes = []

    def pids(self):
        return [p.pid for p in self.processes if p.poll() is None]

    def alive(self):
        return all(p.poll() is None for p in self.processes)

    def kill(self):
        for p in self.processes:
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()

    def interrupt_and_wait(self, timeout):
        for p in self.processes:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGINT)
        deadline = time.monotonic() + timeout
        for p in self.processes:
            try:
                p.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
        if any(p.poll() is None for p in self.processes):
            self.kill()
            raise BenchError("%s did not stop within %d s of SIGINT" % (self.name, timeout))

    def spawn(self, argv, name):
        out = open(os.path.join(self.folder, name + ".out"), "w")
        self.processes.append(subprocess.Popen(
            argv, cwd=self.folder, stdin=subprocess.DEVNULL, stdout=out,
            stderr=subprocess.STDOUT, start_new_session=True))
        out.close()

    def describe_failure(self):
        return ""

    def mark(self):
        """Called at the start and end of the window (for receive figures)."""

    def received_share(self, window_seconds, janus):
        """How much of what Janus sent the generator took in (1.0 = all), or None."""
        return None


class Lumobench(Generator):
    name = "lumobench"

    def start(self):
        build = self.options.build
        mcu = "janus://%s:%d?ice=%s&publishers=%d" % (
            self.network.peer_address, HTTP_PORT, self.network.host_if, max(self.users, 2))
        media = self.options.media
        self.spawn([os.path.join(build, "bin", "lumobench"), "--mcu=" + mcu,
                    "--confnum=%d" % self.rooms, "--user_count=%d" % self.users,
                    "--push_max_videos=%d" % self.users, "--push_max_audios=%d" % self.users,
                    # The video budget is the room's: every user takes all others.
                    "--pull_max_videos=%d" % (self.users * (self.users - 1)),
                    "--auto_max_subaudio=%d" % self.users, "--duration=-1",
                    "--media_h264_file=" + os.path.join(media, "clip.record"),
                    "--media_pcm_file=" + os.path.join(media, "tone.pcm")], "lumobench")

    def report_text(self):
        # The statistics series (.csv, .jsonl) beside the report share its stem.
        reports = [n for n in os.listdir(self.folder)
                   if n.startswith("report_file_") and n.endswith(".txt")]
        if not reports:
            return ""
        with open(os.path.join(self.folder, reports[0]), errors="replace") as f:
            return f.read()

    def mark(self):
        self.janus_final = None

    def received_share(self, window_seconds, janus):
        # The report's received video bytes against what Janus sent to the
        # subscriptions (both over the whole run; the report is written at
        # the SIGINT that follows this snapshot).
        return None

    def figures(self):
        self.joins = self.video_users = self.users_sending = self.users_receiving = 0
        self.video_received = 0
        report = self.report_text()
        if not report:
            return "no report"
        # The report's lines as lumobench writes them now: one
        # "[clinet] join success" line per joined user, and per user of the
        # end block "|----[audio] recive:NB,send:NB,..." and
        # "|----[video] recive:NB,send:NB,nack:N,...".
        self.joins = len(re.findall(r"^\[clinet\] join success", report, re.M))
        sums = [0, 0, 0, 0]
        for m in re.finditer(r"^\|----\[audio\] recive:(\d+)B,send:(\d+)B", report, re.M):
            sums[0] += int(m.group(1))
            sums[1] += int(m.group(2))
        video = [(int(m.group(1)), int(m.group(2))) for m in re.finditer(
            r"^\|----\[video\] recive:(\d+)B,send:(\d+)B", report, re.M)]
        for received, sent in video:
            sums[2] += received
            sums[3] += sent
        self.video_users = len(video)
        self.users_receiving = sum(1 for received, sent in video if received > 0)
        self.users_sending = sum(1 for received, sent in video if sent > 0)
        self.video_received = sums[2]
        return ("report: %d joins; %d users, %d sending and %d receiving video; video sent "
                "%.1f MB received %.1f MB, audio sent %.2f MB received %.2f MB" % (
                    self.joins, self.video_users, self.users_sending, self.users_receiving,
                    sums[3] / 1e6, sums[2] / 1e6, sums[1] / 1e6, sums[0] / 1e6))

    def complete(self, users):
        """Whether the report shows every user joined, sending and receiving video."""
        return (self.joins == users and self.video_users == users and
                self.users_sending == users and self.users_receiving == users)

    def describe_failure(self):
        text = ""
        for name in ("lumobench.out",):
            path = os.path.join(self.folder, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += "".join(f.readlines()[-20:])
        for path in (os.path.join(self.folder, "logs", "lumobench.INFO"),):
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    lines = [l for l in f if re.match(r"^[EW]\d", l)]
                text += "".join(lines[-20:])
        return text


class Aiortc(Generator):
    name = "aiortc"
    mode = "passthrough"
    verb = "decoded"

    def start(self):
        media = self.options.media
        base = random.randrange(100000, 900000) * 10
        per_process = self.options.aiortc_rooms_per_process
        rooms = [base + i for i in range(self.rooms)]
        duration = 3600  # ended by SIGINT after the measurement
        for n in range(0, len(rooms), per_process):
            chunk = rooms[n:n + per_process]
            argv = [sys.executable, os.path.join(HERE, "aiortc_generator.py"),
                    "--url", self.janus.api, "--rooms", ",".join(map(str, chunk)),
                    "--users", str(self.users), "--duration", str(duration),
                    "--ice-address", self.network.host_address, "--mode", self.mode]
            if self.mode == "passthrough":
                argv += ["--video-file", os.path.join(media, "clip.ts"),
                         "--audio-file", os.path.join(media, "tone.wav")]
            else:
                argv += ["--media-file", os.path.join(media, "clip.mp4")]
            self.spawn(argv, "%s-%d" % (self.name, n))

    def mark(self):
        for p in self.processes:
            if p.poll() is None:
                os.kill(p.pid, signal.SIGUSR1)
        time.sleep(0.5)
        frames = subs = 0
        for text in self.outputs():
            lines = [l for l in text.splitlines() if l.startswith("frames ")]
            if lines:
                fields = dict(f.split("=") for f in lines[-1].split()[1:])
                frames += int(fields["video"])
                subs += int(fields["subscriptions"])
        self.marks = getattr(self, "marks", []) + [(frames, subs)]

    def received_share(self, window_seconds, janus):
        # Video frames taken in (decoded by aiortc, depayloaded by
        # webrtcbin) per subscription and second, against the clip's 25
        # frames/s.
        (f0, subs), (f1, _) = self.marks[-2:]
        return (f1 - f0) / max(subs, 1) / window_seconds / 25.0

    def outputs(self):
        for name in sorted(os.listdir(self.folder)):
            if name.startswith(self.name + "-") and name.endswith(".out"):
                with open(os.path.join(self.folder, name), errors="replace") as f:
                    yield f.read()

    def figures(self):
        totals = {"users": 0, "sv": 0, "sa": 0, "rv": 0, "ra": 0, "fv": 0, "fa": 0}
        errors = []
        for text in self.outputs():
            for line in text.splitlines():
                if line.startswith("summary "):
                    s = json.loads(line[8:])
                    totals["users"] += s["users"]
                    totals["sv"] += s["sent"]["video"][0]
                    totals["sa"] += s["sent"]["audio"][0]
                    totals["rv"] += s["received"]["video"][0]
                    totals["ra"] += s["received"]["audio"][0]
                    totals["fv"] += s["frames_received"]["video"]
                    totals["fa"] += s["frames_received"]["audio"]
                elif line.startswith("error") or "Traceback" in line:
                    errors.append(line)
        return ("summary: %d users; video sent %.1f MB, %d frames %s; audio sent "
                "%.2f MB, %d frames %s%s" % (
                    totals["users"], totals["sv"] / 1e6, totals["fv"], self.verb,
                    totals["sa"] / 1e6, totals["fa"], self.verb,
                    ("; " + " | ".join(errors[:3])) if errors else ""))

    def describe_failure(self):
        return "\n".join(text[-1500:] for text in self.outputs())


class AiortcTranscode(Aiortc):
    name = "aiortc-transcode"
    mode = "transcode"


class Webrtcbin(Aiortc):
    """GStreamer's webrtcbin, one process a room: the file's H.264 passed
    through, the tone encoded to Opus; received media depayloaded and
    counted, not decoded (what lumobench does)."""
    name = "webrtcbin"
    verb = "received"

    def start(self):
        media = self.options.media
        base = random.randrange(100000, 900000) * 10
        for n in range(self.rooms):
            self.spawn([sys.executable, os.path.join(HERE, "webrtcbin_generator.py"),
                        "--url", self.janus.api, "--rooms", str(base + n),
                        "--users", str(self.users), "--duration", "3600",
                        "--ice-address", self.network.host_address,
                        "--video-file", os.path.join(media, "clip.ts"),
                        "--audio-file", os.path.join(media, "tone.wav")],
                       "%s-%d" % (self.name, n))


GENERATORS = {"lumobench": Lumobench, "aiortc": Aiortc, "aiortc-transcode": AiortcTranscode,
              "webrtcbin": Webrtcbin}
REFERENCES = ("aiortc", "aiortc-transcode", "webrtcbin")
# Generators --perf profiles (its first process): aiortc's time is Python's.
PROFILED = ("lumobench", "webrtcbin")


# --- one measurement -------------------------------------------------------

def perf_profile(pid, seconds, folder):
    data = os.path.join(folder, "perf.data")
    run(["perf", "record", "-F", "999", "-p", str(pid), "-o", data, "--", "sleep",
         str(seconds)], timeout=seconds + 60)
    sections = []
    for sort, limit in (("comm", 12), ("dso", 16), ("dso,symbol", 40)):
        report = run(["perf", "report", "-i", data, "--stdio", "--percent-limit", "0.4",
                      "--sort", sort], timeout=300).stdout
        lines = [l.rstrip()[:150] for l in report.splitlines()
                 if l.strip() and not l.startswith("#")]
        sections.append("perf report --sort %s (top %d):\n%s" % (
            sort, limit, "\n".join(lines[:limit])))
    return "\n\n".join(sections)


def measure(options, network, generator_class, rooms, users, index):
    folder = os.path.join(options.work, "%02d-%s-%dx%d" % (index, generator_class.name, rooms,
                                                           users))
    os.makedirs(folder)
    janus = Janus(network, os.path.join(folder, "janus"))
    os.makedirs(janus.folder)
    generator = generator_class(options, janus, network, folder, rooms, users)
    result = {"generator": generator.name, "rooms": rooms, "users": rooms * users,
              "size": "%dx%d" % (rooms, users)}
    try:
        janus.start()
        log("%s %dx%d: janus up at %s" % (generator.name, rooms, users, janus.api))
        generator.start()
        want = (rooms * users, rooms * users * (users - 1))
        deadline = time.monotonic() + options.join_timeout
        seen = (0, 0)
        while True:
            time.sleep(1)
            if not generator.alive():
                raise BenchError("%s exited early:\n%s" % (generator.name,
                                                           generator.describe_failure()))
            seen = flowing(janus.handles())
            if seen[0] >= want[0] and seen[1] >= want[1]:
                break
            if time.monotonic() > deadline:
                raise BenchError(
                    "%s: after %d s Janus shows %d/%d publishers sending and %d/%d "
                    "subscriptions receiving video\n%s" % (
                        generator.name, options.join_timeout, seen[0], want[0], seen[1],
                        want[1], generator.describe_failure()))
        log("%s %dx%d: all %d publishers and %d subscriptions flowing; warm-up %d s" % (
            generator.name, rooms, users, seen[0], seen[1], options.warmup))
        time.sleep(options.warmup)
        before = janus.handles()
        pids = generator.pids()
        host_rx, janus_rx = (network.rx_threads(network.host_if),
                             network.rx_threads(network.peer_if))
        cpu0, janus0, t0 = (tree_cpu_seconds(pids), cpu_seconds(janus.process.pid),
                            time.monotonic())
        host_rx0, janus_rx0 = tree_cpu_seconds(host_rx), tree_cpu_seconds(janus_rx)
        load0 = os.getloadavg()[0]
        threads0 = thread_cpu_seconds(pids[0])
        udp_janus0, udp_host0 = udp_counters(network.inside([])), udp_counters()
        generator.mark()
        time.sleep(options.window)
        cpu1, janus1, t1 = (tree_cpu_seconds(pids), cpu_seconds(janus.process.pid),
                            time.monotonic())
        host_rx1, janus_rx1 = tree_cpu_seconds(host_rx), tree_cpu_seconds(janus_rx)
        threads1 = thread_cpu_seconds(pids[0])
        udp_janus1, udp_host1 = udp_counters(network.inside([])), udp_counters()
        generator.mark()
        if not generator.alive():
            raise BenchError("%s exited during the window:\n%s" % (
                generator.name, generator.describe_failure()))
        after = janus.handles()
        elapsed = t1 - t0
        result["cpu_per_s"] = (cpu1 - cpu0) / elapsed
        result["users_per_core"] = result["users"] / max(result["cpu_per_s"], 1e-9)
        result["janus_cpu_per_s"] = (janus1 - janus0) / elapsed
        if host_rx or janus_rx:
            # The kernel's receive path of each side, in its end's thread.
            result["rx_cpu_per_s"] = (host_rx1 - host_rx0) / elapsed
            result["janus_rx_cpu_per_s"] = (janus_rx1 - janus_rx0) / elapsed
            result["users_per_core_with_rx"] = result["users"] / max(
                result["cpu_per_s"] + result["rx_cpu_per_s"], 1e-9)
        result["janus_in_mbps"], result["janus_out_mbps"] = janus_rates(before, after, elapsed)
        result["received"] = generator.received_share(elapsed, janus)
        result["threads"] = busiest_threads(threads0, threads1, elapsed)
        result["thread_groups"] = thread_groups(threads0, threads1, elapsed)
        result["udp"] = "Janus's namespace: %s; host: %s" % (
            udp_losses(udp_janus0, udp_janus1), udp_losses(udp_host0, udp_host1))
        result["janus_dropped"] = (udp_janus1.get("RcvbufErrors", 0) -
                                   udp_janus0.get("RcvbufErrors", 0))
        result["flowing_after"] = flowing(after)
        # A generator that cannot keep up sends less than the clip's rate.
        result["delivered"] = result["janus_in_mbps"] / (result["users"] * options.video_mbps)
        result["load"] = (load0 + os.getloadavg()[0]) / 2
        log("%s %dx%d: %.3f CPU-s/s over %.1f s -> %.0f users/core; Janus in %.1f Mbit/s, "
            "out %.1f Mbit/s, Janus %.2f CPU-s/s, load %.1f" % (
                generator.name, rooms, users, result["cpu_per_s"], elapsed,
                result["users_per_core"], result["janus_in_mbps"], result["janus_out_mbps"],
                result["janus_cpu_per_s"], result["load"]))
        if "janus_rx_cpu_per_s" in result:
            log("%s %dx%d: kernel receive threads (napi): the generator's %.3f CPU-s/s "
                "(%.0f users/core with it), Janus's %.3f" % (
                    generator.name, rooms, users, result["rx_cpu_per_s"],
                    result["users_per_core_with_rx"], result["janus_rx_cpu_per_s"]))
        if options.perf and generator.name in PROFILED:
            result["perf"] = perf_profile(pids[0], options.perf_seconds, folder)
        last = janus.handles()
        generator.interrupt_and_wait(90)
        result["figures"] = generator.figures()
        if generator.name == "lumobench":
            sent = sum(media.get("video", [0, 0, 0, 0])[2] for kind, media in last.values()
                       if kind == "subscriber")
            result["received"] = generator.video_received / max(sent, 1)
            result["complete"] = generator.complete(result["users"])
        log("%s %dx%d: %s" % (generator.name, rooms, users, result["figures"]))
    except BenchError as error:
        result["error"] = str(error)
        log("%s %dx%d FAILED: %s" % (generator.name, rooms, users, error))
        log("janus log tail:\n" + janus.log_tail(15))
    finally:
        generator.kill()
        janus.stop()
    return result


KEEPS_UP = 0.9


def valid(r):
    """A generator's figure counts when it sent at the clip's rate; one that
    takes in less than Janus sends it is counted too when it is the
    reference (its true cost is then higher than measured), not lumobench."""
    if "error" in r or r["delivered"] < KEEPS_UP:
        return False
    if r["generator"] != "lumobench":
        return True
    return r.get("complete", False) and (r.get("received") or 0) >= KEEPS_UP


def note(r):
    if r["delivered"] < KEEPS_UP:
        if r.get("janus_dropped", 0) > 0:
            # What was sent never reached Janus: it fell behind reading.
            return "  (Janus's sockets overflowed, %d datagrams dropped: not counted)" % (
                r["janus_dropped"])
        return "  (not sending at the clip's rate: not counted)"
    if r["generator"] == "lumobench" and not r.get("complete", False):
        return "  (the report lacks users joined, sending or receiving video: not counted)"
    if (r.get("received") or 1) < KEEPS_UP:
        if r["generator"] == "lumobench":
            return "  (not taking in what Janus sends: not counted)"
        return "  (does not keep up receiving: its real cost is higher)"
    return ""


def print_table(results):
    print("\n%-17s %-6s %5s %9s %10s %9s %9s %9s %9s %9s" % (
        "generator", "size", "users", "CPU-s/s", "users/core", "Janus in", "Janus out",
        "in/clip", "received", "Janus CPU"))
    print("%-17s %-6s %5s %9s %10s %9s %9s %9s %9s %9s" % (
        "", "", "", "", "", "Mbit/s", "Mbit/s", "", "", "CPU-s/s"))
    for r in results:
        if "error" in r:
            print("%-17s %-6s %5d   failed: %s" % (r["generator"], r["size"], r["users"],
                                                   r["error"].splitlines()[0][:90]))
            continue
        received = "%8.0f%%" % (100 * r["received"]) if r.get("received") is not None else "?"
        print("%-17s %-6s %5d %9.3f %10.0f %9.1f %9.1f %8.0f%% %9s %9.2f%s" % (
            r["generator"], r["size"], r["users"], r["cpu_per_s"], r["users_per_core"],
            r["janus_in_mbps"], r["janus_out_mbps"], 100 * r["delivered"], received,
            r["janus_cpu_per_s"], note(r)))
    print("in/clip: what Janus received from the publishers over the clip's H.264 rate times "
          "the users (audio and RTP headers\n  put it a little above 100%%); received: "
          "lumobench: video bytes in its report over Janus's bytes sent to its subscriptions;\n"
          "  aiortc, webrtcbin: video frames decoded (aiortc) or depayloaded (webrtcbin) per "
          "subscription and second\n  over the clip's 25. "
          "Load average during the runs: %s" % ", ".join("%.1f" % r["load"] for r in results
                                                        if "load" in r))
    by_size, best = {}, {}
    for r in results:
        if valid(r):
            by_size.setdefault(r["size"], {})[r["generator"]] = r["users_per_core"]
            best[r["generator"]] = max(best.get(r["generator"], 0), r["users_per_core"])
    for size, figures in by_size.items():
        if "lumobench" not in figures:
            continue
        for other in REFERENCES:
            if other in figures:
                print("ratio %s: lumobench / %s = %.1fx" % (size, other,
                                                          figures["lumobench"] / figures[other]))
    for other in REFERENCES:
        if "lumobench" in best and other in best:
            print("ratio of the best sizes: lumobench %.0f / %s %.0f users per core = %.1fx" % (
                best["lumobench"], other, best[other], best["lumobench"] / best[other]))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder with bin/lumobench")
    parser.add_argument("--sizes", default="2x5", help="ROOMSxUSERS,... (default 2x5)")
    parser.add_argument("--generators", default="lumobench,aiortc",
                        help="from: " + ", ".join(GENERATORS))
    parser.add_argument("--window", type=int, default=20, help="measured seconds")
    parser.add_argument("--warmup", type=int, default=5, help="seconds after all flow")
    parser.add_argument("--join-timeout", type=int, default=120,
                        help="seconds for every user to publish and subscribe")
    parser.add_argument("--aiortc-rooms-per-process", type=int, default=1)
    parser.add_argument("--aiortc-max-rooms", type=int, default=4,
                        help="aiortc runs only sizes up to this many rooms (it needs about "
                        "two cores a room of five)")
    parser.add_argument("--perf", action="store_true",
                        help="profile lumobench (and webrtcbin) with perf")
    parser.add_argument("--perf-seconds", type=int, default=10)
    parser.add_argument("--time-limit", type=int, default=3600,
                        help="the whole run ends (cleanly) after this many seconds")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--veth-rx-threads", action="store_true",
                        help="receive on each end of the veth in a kernel thread of its own "
                             "(needs ethtool), so that a sender is not charged for the other "
                             "side's receive path; both threads' CPU is reported apart")
    parser.add_argument("--json", help="also write the results to this file")
    options = parser.parse_args()
    if os.geteuid() != 0:
        parser.error("network namespaces need root")
    if options.veth_rx_threads and not shutil.which("ethtool"):
        parser.error("--veth-rx-threads needs ethtool (apt-get install ethtool)")
    options.build = os.path.abspath(options.build)
    for tool in ("lumobench", "lumo_mkrecord"):
        if not os.access(os.path.join(options.build, "bin", tool), os.X_OK):
            parser.error("%s/bin/%s is missing (build the tree first)" % (options.build, tool))
    try:
        sizes = [tuple(int(x) for x in s.split("x")) for s in options.sizes.split(",")]
    except ValueError:
        parser.error("--sizes: expected ROOMSxUSERS,...")
    if any(len(s) != 2 or s[0] < 1 or s[1] < 2 for s in sizes):
        parser.error("--sizes: at least 1 room of 2 users")
    generators = options.generators.split(",")
    for g in generators:
        if g not in GENERATORS:
            parser.error("unknown generator %s" % g)

    def on_signal(number, frame):
        raise KeyboardInterrupt("signal %d" % number)

    def on_alarm(number, frame):
        raise TimeoutError("time limit of %d s reached" % options.time_limit)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(options.time_limit)
    options.work = tempfile.mkdtemp(prefix="jbench-")
    options.media = os.path.join(options.work, "media")
    os.makedirs(options.media)
    results = []
    log("work folder %s; %d CPUs, load %.1f" % (options.work, os.cpu_count(), os.getloadavg()[0]))
    try:
        # The clip covers the longest run, so aiortc never has to loop it.
        longest = options.join_timeout + options.warmup + options.window + options.perf_seconds
        options.video_mbps = make_media(options.media, options.build, longest + 60)
        with TestNetwork(options.veth_rx_threads) as network:
            log("network %s: host %s (%s), janus %s (%s)" % (
                network.name, network.host_address, network.host_if, network.peer_address,
                network.peer_if))
            index = 0
            for rooms, users in sizes:
                for g in generators:
                    if g.startswith("aiortc") and rooms > options.aiortc_max_rooms:
                        log("%s %dx%d skipped (--aiortc-max-rooms %d)" % (
                            g, rooms, users, options.aiortc_max_rooms))
                        continue
                    index += 1
                    results.append(measure(options, network, GENERATORS[g], rooms, users, index))
    except (KeyboardInterrupt, TimeoutError, BenchError) as error:
        log("stopped: %s" % (error or "interrupted"))
    finally:
        signal.alarm(0)
        print_table(results)
        for r in results:
            if "figures" in r:
                print("%s %s %s" % (r["generator"], r["size"], r["figures"]))
        for r in results:
            if "threads" in r:
                print("%s %s busiest threads (CPU-s/s) of its first process: %s" % (
                    r["generator"], r["size"], r["threads"]))
                print("%s %s threads by name (CPU-s/s) of its first process: %s" % (
                    r["generator"], r["size"], r["thread_groups"]))
                print("%s %s UDP over the window: %s" % (r["generator"], r["size"], r["udp"]))
            if "janus_rx_cpu_per_s" in r:
                print("%s %s kernel receive threads (napi, CPU-s/s): the generator's %.3f "
                      "(%.0f users/core with it), Janus's %.3f" % (
                          r["generator"], r["size"], r["rx_cpu_per_s"],
                          r["users_per_core_with_rx"], r["janus_rx_cpu_per_s"]))
        for r in results:
            if "perf" in r:
                print("\nWhere %s's CPU goes (%s):\n%s" % (r["generator"], r["size"], r["perf"]))
        if options.json:
            with open(options.json, "w") as out:
                json.dump(results, out, indent=1)
        if options.keep:
            log("work folder kept: %s" % options.work)
        else:
            shutil.rmtree(options.work, ignore_errors=True)
    return 0 if results and all("error" not in r for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
