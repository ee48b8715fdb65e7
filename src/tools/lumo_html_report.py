#!/usr/bin/python3
"""Turns the time series of a lumobench run (its .csv) into one self-contained
HTML page: plots of the users joined, the bit rates sent and received, the
NACKs, the latency, the received video (frame rate, freezes, the run's frame
latency percentiles) and lumobench's CPU over time (matplotlib, SVG inlined
into the page, no script), and a table per room with what each user saw.

Usage: lumo_html_report.py RUN.csv [--output RUN.html] [--title TEXT] [--svg-dir DIR]
                           [--summary RUN.summary.json]

The end summary beside the CSV (its stem with .summary.json), when there is
one, opens the page: the verdict, the figures and the checks, and a plot of
the join times.

With --svg-dir, every plot is also written there as an SVG file of its own
(users-joined.svg, bitrate.svg, nacks.svg, latency.svg, video.svg,
frame-latency.svg, cpu.svg).
"""

import argparse
import collections
import csv
import html
import io
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# Every point of a series stays in the SVG path; fonts stay text.
matplotlib.rcParams.update({
    "path.simplify": False,
    "svg.fonttype": "none",
    "svg.hashsalt": "lumobench",
    "font.size": 9,
})

REQUIRED = ["time_s", "room", "user", "video_sent_bytes", "video_recv_bytes",
            "audio_sent_bytes", "audio_recv_bytes", "nacks", "latency_ms",
            "video_sent_kbps", "video_recv_kbps", "audio_sent_kbps", "audio_recv_kbps"]


def read_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        missing = [c for c in REQUIRED if c not in (reader.fieldnames or [])]
        if missing:
            raise ValueError("%s: not a lumobench time series (missing %s)"
                             % (path, ", ".join(missing)))
        return list(reader)


def number(row, name, default=0.0):
    try:
        return float(row.get(name, default) or default)
    except ValueError:
        return default


# Cumulative failure counts of the time series, with their labels.
FAILURE_COLUMNS = [("rooms_failed", "rooms"), ("joins_failed", "joins"), ("drops", "drops"),
                   ("publish_failed", "publish"), ("subscribe_failed", "subscribe")]


class Series:
    """The run's figures per sample time, summed or averaged over users."""

    def __init__(self, rows):
        by_time = collections.OrderedDict()
        for row in rows:
            by_time.setdefault(number(row, "time_s"), []).append(row)
        self.times = list(by_time)
        self.users_joined, self.users_target = [], []
        self.sent_kbps, self.recv_kbps = [], []
        self.nacks, self.latency_mean, self.latency_max = [], [], []
        self.cpu = []
        self.failures = []  # per time, the count of each of FAILURE_COLUMNS
        self.fps, self.freezes = [], []
        self.frame_p50, self.frame_p95, self.frame_p99 = [], [], []
        last_nacks = {}
        last_freezes = {}
        for t, group in by_time.items():
            first = group[0]
            self.users_joined.append(number(first, "users_joined", 0))
            self.users_target.append(number(first, "users_target", 0))
            self.sent_kbps.append(sum(number(r, "video_sent_kbps") + number(r, "audio_sent_kbps")
                                      for r in group))
            self.recv_kbps.append(sum(number(r, "video_recv_kbps") + number(r, "audio_recv_kbps")
                                      for r in group))
            # NACKs of the period: each user's difference to its last row.
            period = 0.0
            for r in group:
                key = (r["room"], r["user"])
                now = number(r, "nacks")
                before = last_nacks.get(key, 0.0)
                period += now - before if now >= before else now
                last_nacks[key] = now
            self.nacks.append(period)
            latencies = [number(r, "latency_ms") for r in group
                         if r["user"] and r.get("joined", "1") == "1"]
            self.latency_mean.append(sum(latencies) / len(latencies) if latencies else 0.0)
            self.latency_max.append(max(latencies) if latencies else 0.0)
            self.cpu.append(number(first, "cpu_percent"))
            self.failures.append([number(first, column) for column, _ in FAILURE_COLUMNS])
            self.fps.append(sum(number(r, "fps") for r in group))
            period = 0.0
            for r in group:
                key = (r["room"], r["user"])
                now = number(r, "freezes")
                period += max(0.0, now - last_freezes.get(key, 0.0))
                last_freezes[key] = now
            self.freezes.append(period)
            self.frame_p50.append(number(first, "run_latency_p50_ms"))
            self.frame_p95.append(number(first, "run_latency_p95_ms"))
            self.frame_p99.append(number(first, "run_latency_p99_ms"))


def svg_plot(title, ylabel, lines):
    """One plot as inline SVG; `lines` holds (id, label, xs, ys)."""
    fig, ax = plt.subplots(figsize=(7.5, 2.8), dpi=96)
    for gid, label, xs, ys in lines:
        (line,) = ax.plot(xs, ys, label=label, linewidth=1.4, marker=".", markersize=3)
        line.set_gid(gid)
    ax.set_title(title)
    ax.set_xlabel("time since start (s)")
    ax.set_ylabel(ylabel)
    ax.grid(True, alpha=0.3)
    # A series of zeros (no NACKs, no delay) gets a plain 0..1 axis.
    top = max((max(ys) for _, _, _, ys in lines if ys), default=0)
    ax.set_ylim(bottom=0, top=None if top > 0 else 1)
    if len(lines) > 1:
        ax.legend(loc="best")
    fig.tight_layout()
    out = io.StringIO()
    fig.savefig(out, format="svg", metadata={"Date": None})
    plt.close(fig)
    text = out.getvalue()
    return text[text.index("<svg"):]


def plots(series, svg_dir=None, summary=None):
    t = series.times
    figures = [
        ("users-joined", "Users joined", "users", [("users-joined", "joined", t, series.users_joined),
                                   ("users-target", "target", t, series.users_target)]),
        ("bitrate", "Bit rate, all users", "kbit/s", [("bitrate-sent", "sent", t, series.sent_kbps),
                                           ("bitrate-received", "received", t, series.recv_kbps)]),
        ("nacks", "NACKs per period", "NACKs", [("nacks", "NACKs", t, series.nacks)]),
        ("latency", "Latency of received media", "ms", [("latency-mean", "mean", t, series.latency_mean),
                                             ("latency-max", "max", t, series.latency_max)]),
        ("video", "Received video, all users", "frames/s, freezes",
         [("video-fps", "frames per second", t, series.fps),
          ("video-freezes", "freezes per period", t, series.freezes)]),
        ("frame-latency", "Video frame latency, all users", "ms",
         [("frame-latency-p50", "p50", t, series.frame_p50),
          ("frame-latency-p95", "p95", t, series.frame_p95),
          ("frame-latency-p99", "p99", t, series.frame_p99)]),
        ("cpu", "lumobench CPU", "% of one core", [("cpu", "CPU", t, series.cpu)]),
        ("failures", "Failures so far", "failures",
         [("failures-" + label, label, t, [f[i] for f in series.failures])
          for i, (_, label) in enumerate(FAILURE_COLUMNS)]),
    ]
    if summary and (summary.get("join_ms") or {}).get("samples"):
        join = summary["join_ms"]
        at = join.get("sample_at_s") or list(range(len(join["samples"])))
        figures.insert(1, ("join-times", "Join times", "ms",
                           [("join-ms", "join", at, join["samples"])]))
    parts = []
    for name, title, ylabel, lines in figures:
        svg = svg_plot(title, ylabel, lines)
        if svg_dir:
            with open(os.path.join(svg_dir, name + ".svg"), "w", encoding="utf-8") as f:
                f.write(svg)
        parts.append('<figure class="plot" data-points="%d">%s<figcaption>%s</figcaption></figure>'
                     % (len(t), svg, html.escape(title)))
    return "\n".join(parts)


SEEN_HEADER = ("<th>frames</th><th>key frames</th><th>fps</th><th>freezes</th>"
               "<th>freeze ratio</th><th>jitter ms</th><th>missed %</th><th>lost %</th>"
               "<th>first frame ms</th><th>join ms</th><th>frame latency p50/p95/p99 ms</th>"
               "<th>decoded / errors</th>")


def seen_cells(last):
    """What a user saw of its video, from its last row."""
    decoded = ("%d / %d" % (number(last, "frames_decoded"), number(last, "decode_errors"))
               if last.get("frames_decoded") else "")
    return ("<td>%d</td><td>%d</td><td>%.1f</td><td>%d</td><td>%.4f</td><td>%.2f</td>"
            "<td>%.2f</td><td>%.2f</td><td>%d</td><td>%d</td><td>%.1f / %.1f / %.1f</td>"
            "<td>%s</td>" % (
                number(last, "frames_received"), number(last, "key_frames"),
                number(last, "fps"), number(last, "freezes"), number(last, "freeze_ratio"),
                number(last, "jitter_ms"), number(last, "missed_pct"), number(last, "loss_pct"),
                number(last, "first_frame_ms", -1), number(last, "join_ms", -1),
                number(last, "latency_p50_ms"), number(last, "latency_p95_ms"),
                number(last, "latency_p99_ms"), decoded))


def room_tables(rows):
    users = collections.OrderedDict()
    for row in rows:
        if not row["user"]:
            continue  # a period without users: the run's figures only
        users.setdefault((int(number(row, "room")), row["user"]), []).append(row)
    rooms = collections.OrderedDict()
    for (room, user) in sorted(users, key=lambda k: (k[0], number(users[k][0], "user_index"))):
        rooms.setdefault(room, []).append((user, users[(room, user)]))

    def mean(values):
        return sum(values) / len(values) if values else 0.0

    parts = []
    for room, members in rooms.items():
        body = []
        for user, history in members:
            last = history[-1]
            body.append("<tr><td>%s</td><td>%.1f</td><td>%.1f</td><td>%d</td><td>%d</td>"
                        "<td>%d</td><td>%d</td><td>%d</td><td>%.0f</td><td>%d</td>%s</tr>" % (
                            html.escape(user),
                            mean([number(r, "video_sent_kbps") + number(r, "audio_sent_kbps")
                                  for r in history]),
                            mean([number(r, "video_recv_kbps") + number(r, "audio_recv_kbps")
                                  for r in history]),
                            number(last, "video_sent_bytes"), number(last, "video_recv_bytes"),
                            number(last, "audio_sent_bytes"), number(last, "audio_recv_bytes"),
                            number(last, "nacks"),
                            mean([number(r, "latency_ms") for r in history]),
                            len(history), seen_cells(last)))
        parts.append(
            '<h3>Room %d</h3><table class="room"><thead><tr><th>user</th>'
            "<th>mean send kbit/s</th><th>mean receive kbit/s</th><th>video sent B</th>"
            "<th>video received B</th><th>audio sent B</th><th>audio received B</th>"
            "<th>NACKs</th><th>mean latency ms</th><th>samples</th>" % room + SEEN_HEADER +
            "</tr></thead><tbody>" + "".join(body) + "</tbody></table>")
    return "\n".join(parts)


STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
figure.plot { margin: 0 0 1em 0; }
figure.plot svg { max-width: 100%; height: auto; }
figcaption { display: none; }
table.room { border-collapse: collapse; margin-bottom: 1em; font-size: 0.9em; }
table.room th, table.room td { border: 1px solid #ccc; padding: 2px 8px; text-align: right; }
table.room td:first-child, table.room th:first-child { text-align: left; }
section.verdict h2 { padding: 4px 8px; color: #fff; }
section.verdict-pass h2 { background: #2a7d2a; }
section.verdict-fail h2 { background: #b22222; }
table.summary th { text-align: left; padding-right: 1em; font-weight: normal; color: #555; }
"""


def figure_text(value, unit=""):
    if value is None:
        return "n/a"
    return ("%.3f" % value if isinstance(value, float) else str(value)) + unit


def verdict_section(summary):
    """The verdict and the end figures, first on the page."""
    if not summary:
        return ""
    passed = summary.get("verdict") == "pass"
    join = summary.get("join_ms") or {}
    failures = summary.get("failures") or {}
    quality = summary.get("quality") or {}
    latency = quality.get("latency_ms") or {}
    rows = [
        ("rooms", "%s of %s" % (summary.get("rooms_created"), summary.get("rooms_target"))),
        ("users", "%s of %s joined" % (summary.get("users_joined"), summary.get("users_target"))),
        ("join ms", "p50 %s, p95 %s, p99 %s, max %s" % tuple(
            figure_text(join.get(k)) for k in ("p50", "p95", "p99", "max"))),
    ]
    for medium in ("video", "audio"):
        m = summary.get(medium) or {}
        rows.append((medium, "sent %s kbit/s (%s B), received %s kbit/s (%s B)" % (
            figure_text(m.get("sent_kbps")), m.get("sent_bytes"), figure_text(m.get("recv_kbps")),
            m.get("recv_bytes"))))
    rows.append(("recv_ratio", figure_text(summary.get("recv_ratio"))))
    rows.append(("failures", "%s (%s)" % (failures.get("total", 0), ", ".join(
        "%s %s" % (k, v) for k, v in failures.items() if k != "total"))))
    rows.append(("quality", "p95 latency %s ms, freeze_ratio %s, loss_pct %s" % (
        figure_text(latency.get("p95")), figure_text(quality.get("freeze_ratio")),
        figure_text(quality.get("loss_pct")))))
    for check in summary.get("checks") or []:
        rows.append(("check " + check.get("expr", ""), "%s (%s)" % (
            "passed" if check.get("passed") else "FAILED", figure_text(check.get("value")))))
    heading = "PASS" if passed else "FAIL: " + summary.get("reason", "")
    cells = "".join("<tr><th>%s</th><td>%s</td></tr>" % (html.escape(k), html.escape(str(v)))
                    for k, v in rows)
    return ('<section class="verdict verdict-%s"><h2>%s</h2><table class="summary">%s</table>'
            "</section>\n" % ("pass" if passed else "fail", html.escape(heading), cells))


def page(title, rows, svg_dir=None, summary=None):
    series = Series(rows)
    duration = series.times[-1] if series.times else 0.0
    users = len({(r["room"], r["user"]) for r in rows if r["user"]})
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>%s</title><style>%s</style></head><body>\n<h1>%s</h1>\n%s"
            "<p>%d samples of %d users over %.1f s.</p>\n<h2>Over time</h2>\n%s\n"
            "<h2>Rooms</h2>\n%s\n</body></html>\n" % (
                html.escape(title), STYLE, html.escape(title), verdict_section(summary),
                len(series.times), users, duration, plots(series, svg_dir, summary),
                room_tables(rows)))


def main(argv):
    parser = argparse.ArgumentParser(description="HTML page of a lumobench run's time series")
    parser.add_argument("csv", help="the run's time series (.csv beside its report)")
    parser.add_argument("--output", help="page to write (default: the CSV's name with .html)")
    parser.add_argument("--title", help="page title (default: the CSV's file name)")
    parser.add_argument("--svg-dir", help="also write each plot as an SVG file into this folder")
    parser.add_argument("--summary", help="the run's end summary (default: the CSV's stem with "
                        ".summary.json, when there is one)")
    args = parser.parse_args(argv)
    summary_path = args.summary or os.path.splitext(args.csv)[0] + ".summary.json"
    summary = None
    if args.summary or os.path.exists(summary_path):
        try:
            with open(summary_path, encoding="utf-8") as f:
                summary = json.load(f)
        except (OSError, ValueError) as error:
            print("lumo_html_report: %s: %s" % (summary_path, error), file=sys.stderr)
            return 1
    output = args.output or os.path.splitext(args.csv)[0] + ".html"
    title = args.title or "lumobench run " + os.path.basename(os.path.splitext(args.csv)[0])
    try:
        rows = read_rows(args.csv)
    except (OSError, ValueError, csv.Error) as error:
        print("lumo_html_report: %s" % error, file=sys.stderr)
        return 1
    if not rows:
        print("lumo_html_report: %s holds no samples" % args.csv, file=sys.stderr)
        return 1
    if args.svg_dir:
        os.makedirs(args.svg_dir, exist_ok=True)
    text = page(title, rows, args.svg_dir, summary)
    temporary = output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, output)
    print("lumo_html_report: wrote %s" % output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
