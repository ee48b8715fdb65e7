"""What the reference generators (aiortc_generator.py, webrtcbin_generator.py)
share: their command line and the figures they print at the end."""

import argparse
import json
import os
import random
import string
import sys
import traceback
import urllib.error
import urllib.request

VIDEOROOM = "janus.plugin.videoroom"


class JanusError(Exception):
    pass


def transaction_id():
    return "".join(random.choice(string.ascii_letters) for _ in range(12))


def request_json(base, path, body, timeout):
    """One blocking request to Janus's HTTP API: a GET without a body (the
    long poll), a POST with one."""
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(
        base + path, data=data, method="GET" if body is None else "POST",
        headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=timeout) as answer:
        return json.loads(answer.read().decode())


def success_data(answer, what):
    """The data of a successful session request (create, attach)."""
    if answer.get("janus") != "success":
        raise JanusError("%s: %s" % (what, json.dumps(answer.get("error", answer))))
    return answer["data"]


def plugin_answer(body, answer):
    """(plugin data, jsep) of the VideoRoom's answer to the request body, or
    JanusError with Janus's own text."""
    if answer.get("janus") == "error":
        raise JanusError("%s: %s" % (body.get("request"), json.dumps(answer.get("error"))))
    data = answer.get("plugindata", {}).get("data", {})
    if "error" in data:
        raise JanusError("%s: %s (%s)" % (body.get("request"), data["error"],
                                          data.get("error_code")))
    return data, answer.get("jsep")


def exit_with(run):
    """Runs the generator and leaves with its code at once: media threads and
    pending long polls must not keep the process alive."""
    code = 1
    try:
        code = run()
    except (JanusError, urllib.error.URLError, OSError) as error:
        print("error: %s" % error, flush=True)
    except Exception:
        traceback.print_exc()
    sys.stdout.flush()
    os._exit(code)


def make_parser(doc):
    """The options every generator takes; each adds its media options."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--url", required=True,
                        help="Janus HTTP API, e.g. http://10.0.0.2:8088/janus")
    parser.add_argument("--rooms", required=True,
                        help="room numbers this process creates, comma-separated")
    parser.add_argument("--users", type=int, default=5, help="users per room")
    parser.add_argument("--duration", type=float, default=30, help="seconds once steady")
    parser.add_argument("--ice-address", required=True,
                        help="the only local address ICE gathers on")
    parser.add_argument("--join-interval", type=float, default=0.1, help="seconds between joins")
    return parser


def parse_options(parser):
    options = parser.parse_args()
    try:
        options.rooms = [int(r) for r in options.rooms.split(",") if r]
    except ValueError:
        parser.error("--rooms: expected numbers separated by commas")
    if not options.rooms or options.users < 1:
        parser.error("need at least one room and one user")
    return options


def print_figures(user_count, figures, failed):
    """One line per user, then one "summary {json}" line with the totals
    (sent: [bytes, packets]; received: [packets, packets lost])."""
    total = {"users": user_count, "sent": {"audio": [0, 0], "video": [0, 0]},
             "received": {"audio": [0, 0], "video": [0, 0]},
             "frames_received": {"audio": 0, "video": 0}, "failed": failed}
    for f in figures:
        print("%s feed %s: sent video %d B/%d pkts, audio %d B/%d pkts; received "
              "video %d pkts (%d lost)/%d frames, audio %d pkts (%d lost)/%d frames "
              "from %d feeds" % (
                  f["user"], f["feed"], *f["sent"].get("video", [0, 0]),
                  *f["sent"].get("audio", [0, 0]), *f["received"]["video"],
                  f["frames_received"]["video"], *f["received"]["audio"],
                  f["frames_received"]["audio"], f["subscriptions"]), flush=True)
        for direction in ("sent", "received"):
            for kind, (first, second) in f[direction].items():
                total[direction][kind][0] += first
                total[direction][kind][1] += second
        for kind, n in f["frames_received"].items():
            total["frames_received"][kind] += n
    print("summary " + json.dumps(total), flush=True)
