#!/usr/bin/python3
"""Merges the end summaries of the shards of one lumobench test (runs with
--shard=I/N) into one summary, one time series and one page, and gives the
verdict of the whole test as its exit status.

Usage: lumo_merge SUMMARY.json... --output STEM [--shards N]

Writes STEM.summary.json, STEM.csv and STEM.html. Totals are the sums of the
shards'; percentiles come from the shards' samples taken together; the
thresholds of the test are evaluated on the merged figures. The time series
beside each summary (its stem with .csv) are aligned on wall-clock time from
each shard's start. A shard that is missing (no summary for one of the N
indices) or that failed fails the verdict and is listed.

Exit status: 0 when the merged verdict passes, 1 when it fails, 255 when the
input cannot be merged (a file missing or truncated, summaries of different
tests, a shard given twice).
"""

import argparse
import collections
import csv
import html
import json
import math
import os
import subprocess
import sys

SUMMARY_ENDING = ".summary.json"
EXIT_PASS, EXIT_FAIL, EXIT_INPUT = 0, 1, 255

# Columns of the time series that hold a shard's run-wide figures (the same
# on each of its rows): in the merged series, their sums over the shards.
RUN_COLUMNS = ["rooms_created", "rooms_failed", "users_joined", "users_target",
               "joins_failed", "publish_failed", "subscribe_failed", "reconnects", "drops",
               "cpu_percent", "rss_bytes"]

# Summary keys that are worked out again from the merged figures instead of
# being summed.
RECOMPUTED = {"verdict", "reason", "checks", "join_ms", "recv_ratio", "join_success", "shard",
              "test", "started_at_ms", "ended_at_ms", "run_s", "quality", "shards",
              "shard_count", "failed_shards", "missing_shards", "start_spread_ms",
              "series_rows"}

THRESHOLD_OPERATORS = {
    "<=": lambda a, b: a <= b,
    ">=": lambda a, b: a >= b,
    "<": lambda a, b: a < b,
    ">": lambda a, b: a > b,
}

# The buckets of the SDK's latency histogram (zarvo::lumo::LatencyHistogram):
# one per microsecond below 16, then 16 per power of two.
HISTOGRAM_SUB_BUCKETS = 16


class MergeError(Exception):
    """Input that cannot be merged; the message names the file and why."""


# --- reading ---------------------------------------------------------------

def load_summary(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise MergeError("%s: cannot be read (%s)" % (path, e.strerror or e))
    try:
        summary = json.loads(text)
    except ValueError as e:
        raise MergeError("%s: not a complete JSON summary, truncated or damaged (%s)" % (path, e))
    if not isinstance(summary, dict):
        raise MergeError("%s: not a lumobench summary (not a JSON object)" % path)
    missing = [k for k in ("verdict", "users_joined", "users_target", "test")
               if k not in summary]
    if missing:
        raise MergeError("%s: not a lumobench summary (missing %s)" % (path, ", ".join(missing)))
    return summary


def shard_of(summary):
    shard = summary.get("shard") or {}
    return int(shard.get("index", 0)), int(shard.get("count", 1))


def identity(summary):
    """What makes two summaries parts of one test: the test's settings
    without the shard."""
    return json.dumps(summary.get("test"), sort_keys=True)


def check_one_test(paths, summaries):
    first = identity(summaries[0])
    for path, summary in zip(paths[1:], summaries[1:]):
        if identity(summary) != first:
            raise MergeError("%s and %s are summaries of different tests:\n  %s\n  %s"
                             % (paths[0], path, first, identity(summary)))
    counts = {shard_of(s)[1] for s in summaries}
    if len(counts) > 1:
        raise MergeError("the summaries disagree on the number of shards: %s"
                         % ", ".join(str(c) for c in sorted(counts)))
    seen = {}
    for path, summary in zip(paths, summaries):
        index = shard_of(summary)[0]
        if index in seen:
            raise MergeError("%s and %s are both shard %d" % (seen[index], path, index))
        seen[index] = path


# --- figures ----------------------------------------------------------------

def percentile(samples, p):
    """Nearest rank: the ceil(p/100 * n)-th smallest sample; None for none."""
    if not samples:
        return None
    ordered = sorted(samples)
    rank = max(1, int(math.ceil(p / 100.0 * len(ordered))))
    return ordered[min(rank, len(ordered)) - 1]


def bucket_lower_us(bucket):
    if bucket < HISTOGRAM_SUB_BUCKETS:
        return bucket
    octave, sub = divmod(bucket - HISTOGRAM_SUB_BUCKETS, HISTOGRAM_SUB_BUCKETS)
    return (HISTOGRAM_SUB_BUCKETS + sub) << octave


def bucket_width_us(bucket):
    if bucket < HISTOGRAM_SUB_BUCKETS:
        return 1
    return 1 << ((bucket - HISTOGRAM_SUB_BUCKETS) // HISTOGRAM_SUB_BUCKETS)


def histogram_percentile_ms(counts, p):
    """As the SDK's histogram: the middle of the bucket holding the
    nearest-rank value, in ms; None when empty."""
    total = sum(counts)
    if total == 0:
        return None
    rank = max(1, int(math.ceil(min(100.0, max(0.0, p)) / 100.0 * total)))
    seen = 0
    for bucket, count in enumerate(counts):
        seen += count
        if seen >= rank:
            return (bucket_lower_us(bucket) + (bucket_width_us(bucket) - 1) / 2.0) / 1000.0
    return None


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def sum_values(values, key=""):
    """Sums numbers and merges objects key by key; booleans are or-ed, lists
    joined, other values kept from the first shard."""
    present = [v for v in values if v is not None]
    if not present:
        return None
    if all(is_number(v) for v in present):
        total = sum(present)
        return total if any(isinstance(v, float) for v in present) else int(total)
    if all(isinstance(v, bool) for v in present):
        return any(present)
    if all(isinstance(v, dict) for v in present):
        keys = []
        for v in present:
            keys += [k for k in v if k not in keys]
        return collections.OrderedDict((k, sum_values([v.get(k) for v in present], k))
                                       for k in keys)
    if all(isinstance(v, list) for v in present):
        return [x for v in present for x in v]
    return present[0]


def ratio(numerator, denominator):
    if not is_number(numerator) or not is_number(denominator) or denominator <= 0:
        return None
    return float(numerator) / denominator


def merged_joins(summaries, origin_ms):
    """Every shard's join samples, their times counted from the earliest
    start, and the percentiles of them all."""
    samples, times = [], []
    for s in summaries:
        join = s.get("join_ms") or {}
        offset = ((s.get("started_at_ms") or origin_ms) - origin_ms) / 1000.0
        samples += [float(v) for v in join.get("samples") or []]
        times += [round(float(t) + offset, 3) for t in join.get("sample_at_s") or []]
    join = collections.OrderedDict([("count", len(samples))])
    for name, p in (("p50", 50), ("p95", 95), ("p99", 99), ("max", 100)):
        join[name] = percentile(samples, p)
    join["samples"] = samples
    join["sample_at_s"] = times
    return join


def merged_quality(summaries):
    parts = [s.get("quality") or {} for s in summaries]
    quality = sum_values(parts) or collections.OrderedDict()
    counts = [0] * max([len((q.get("latency_histogram") or {}).get("bucket_counts") or [])
                        for q in parts] + [0])
    for q in parts:
        for bucket, count in enumerate((q.get("latency_histogram") or {}).get("bucket_counts")
                                       or []):
            counts[bucket] += count
    latency = collections.OrderedDict([("count", sum(counts))])
    for name, p in (("p50", 50), ("p95", 95), ("p99", 99), ("max", 100)):
        latency[name] = histogram_percentile_ms(counts, p)
    quality["latency_ms"] = latency
    quality["latency_histogram"] = {"bucket_counts": counts}
    quality["freeze_ratio"] = ratio(quality.get("freeze_ms"), quality.get("watched_ms"))
    lost = ratio(quality.get("packets_lost"), quality.get("packets_expected"))
    quality["loss_pct"] = None if lost is None else 100.0 * lost
    return quality


def merged_figures(summaries, origin_ms):
    merged = collections.OrderedDict()
    keys = []
    for s in summaries:
        keys += [k for k in s if k not in keys]
    for key in keys:
        if key not in RECOMPUTED:
            merged[key] = sum_values([s.get(key) for s in summaries], key)
    merged["join_success"] = ratio(merged.get("users_joined"), merged.get("users_target"))
    merged["join_ms"] = merged_joins(summaries, origin_ms)
    merged["recv_ratio"] = ratio(merged.get("recv_bytes"), merged.get("recv_expected_bytes"))
    merged["quality"] = merged_quality(summaries)
    return merged


def failures_total(failures):
    if is_number(failures):
        return failures
    if isinstance(failures, dict):
        if is_number(failures.get("total")):
            return failures["total"]
        return sum(failures_total(v) for v in failures.values())
    return 0


def metric_values(merged):
    """What a threshold may name, from the merged figures; None where no
    shard measured it."""
    join = merged["join_ms"]
    quality = merged["quality"]
    return {
        "join_success": merged["join_success"],
        "recv_ratio": merged["recv_ratio"],
        "p50_join_ms": join["p50"],
        "p95_join_ms": join["p95"],
        "p99_join_ms": join["p99"],
        "failures": failures_total(merged.get("failures", 0)),
        "p95_latency_ms": quality["latency_ms"]["p95"],
        "freeze_ratio": quality["freeze_ratio"],
        "loss_pct": quality["loss_pct"],
        "send_dropped": (merged.get("packets") or {}).get("send_dropped"),
    }


def parse_threshold(expr):
    text = expr.replace(" ", "")
    for op in ("<=", ">=", "<", ">"):
        at = text.find(op)
        if at > 0:
            try:
                return text[:at], op, float(text[at + len(op):])
            except ValueError:
                break
    raise MergeError("threshold %r is not METRIC OP NUMBER" % expr)


def evaluate_checks(summaries, values):
    """The test's thresholds on the merged figures. One that nothing
    measured passes when it passed in every shard (a default with nothing to
    judge), as each shard decided."""
    exprs = list((summaries[0].get("test") or {}).get("thresholds") or [])
    for s in summaries:
        exprs += [c["expr"] for c in s.get("checks") or [] if c.get("expr") not in exprs]
    checks = []
    for expr in exprs:
        name, op, limit = parse_threshold(expr)
        if name not in values:
            raise MergeError("threshold %r names a metric lumo_merge does not know" % expr)
        value = values[name]
        if value is None:
            passed = all(c.get("passed") for s in summaries for c in s.get("checks") or []
                         if c.get("expr") == expr)
        else:
            passed = THRESHOLD_OPERATORS[op](value, limit)
        checks.append(collections.OrderedDict([("name", name), ("expr", expr),
                                               ("value", value), ("passed", passed)]))
    return checks


def shard_failure(summary):
    """Why a shard failed on its own, or None. A shard that failed only a
    threshold is judged with the others, on the merged figures."""
    if summary.get("verdict") == "pass":
        return None
    checks = summary.get("checks") or []
    if checks and not all(c.get("passed") for c in checks) \
            and summary.get("users_joined", 0) > 0:
        return None
    return summary.get("reason") or "failed"


def verdict(merged, checks, missing, failed):
    reasons = []
    if missing:
        reasons.append("shard%s %s missing" % ("s" if len(missing) > 1 else "",
                                              ", ".join(str(i) for i in missing)))
    for index, why in failed:
        reasons.append("shard %d failed (%s)" % (index, why))
    if (merged.get("rooms_target") or 0) > 0 and not merged.get("rooms_created"):
        reasons.append("0 of %d rooms created" % merged["rooms_target"])
    if not merged.get("users_joined"):
        reasons.append("0 of %d users joined" % (merged.get("users_target") or 0))
    if (merged.get("recv_expected_bytes") or 0) > 0 and not merged.get("recv_bytes"):
        reasons.append("no subscriber received any video")
    broken = ["%s (%s)" % (c["expr"], "n/a" if c["value"] is None else "%.2f" % c["value"])
              for c in checks if not c["passed"]]
    if broken:
        reasons.append("broken: " + ", ".join(broken))
    return ("fail" if reasons else "pass"), "; ".join(reasons)


# --- time series --------------------------------------------------------------

def series_path(summary_path):
    stem = summary_path[:-len(SUMMARY_ENDING)] if summary_path.endswith(SUMMARY_ENDING) \
        else os.path.splitext(summary_path)[0]
    return stem + ".csv"


def read_series(path):
    if not os.path.exists(path):
        return None, None
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        if not reader.fieldnames or "time_s" not in reader.fieldnames:
            raise MergeError("%s: not a lumobench time series (no time_s column)" % path)
        return reader.fieldnames, list(reader)


def sample_period(rows):
    times = sorted({float(r["time_s"]) for r in rows})
    steps = sorted(b - a for a, b in zip(times, times[1:]) if b - a > 1e-6)
    return steps[len(steps) // 2] if steps else 1.0


def to_number(text):
    try:
        return float(text or 0)
    except ValueError:
        return 0.0


def number_text(value, like):
    return ("%.1f" % value) if "." in (like or "") else str(int(round(value)))


def merge_series(shards, output):
    """`shards`: (index, started_at_ms, fieldnames, rows) of each shard with a
    series. Rows are put on a common clock from the earliest start, in bins
    of the sampling period; the run columns become the shards' sums."""
    shards = [s for s in shards if s[3]]
    if not shards:
        return 0
    fieldnames = list(shards[0][2])
    for _, _, names, _ in shards[1:]:
        fieldnames += [n for n in names if n not in fieldnames]
    fieldnames.append("shard")
    period = min(sample_period(rows) for _, _, _, rows in shards)
    origin = min(start for _, start, _, _ in shards)
    # bin -> shard -> user key -> row (the later sample of a bin wins)
    bins = collections.defaultdict(lambda: collections.defaultdict(collections.OrderedDict))
    for index, start, _, rows in shards:
        for row in rows:
            wall_s = (start - origin) / 1000.0 + to_number(row["time_s"])
            at = int(round(wall_s / period))
            bins[at][index][(row.get("room"), row.get("user"))] = row
    latest = {}  # shard -> its run figures so far
    written = 0
    with open(output, "w", newline="", encoding="utf-8") as f:
        writer = csv.DictWriter(f, fieldnames=fieldnames, extrasaction="ignore")
        writer.writeheader()
        for at in sorted(bins):
            for index, users in bins[at].items():
                last = list(users.values())[-1]
                latest[index] = {c: last.get(c) for c in RUN_COLUMNS if c in last}
            sums = {c: sum(to_number(figures.get(c)) for figures in latest.values())
                    for c in RUN_COLUMNS}
            for index in sorted(bins[at]):
                for row in bins[at][index].values():
                    out = dict(row)
                    out["time_s"] = "%.3f" % (at * period)
                    for c in RUN_COLUMNS:
                        if c in out:
                            out[c] = number_text(sums[c], row.get(c))
                    out["shard"] = index
                    writer.writerow(out)
                    written += 1
    return written


# --- page -----------------------------------------------------------------------

def shards_block(summary):
    rows = [("shards", "%d of %d merged" % (len(summary["shards"]), summary["shard_count"])),
            ("start spread", "%d ms" % summary["start_spread_ms"])]
    if summary["missing_shards"]:
        rows.append(("missing shards", ", ".join(str(i) for i in summary["missing_shards"])))
    for failed in summary["failed_shards"]:
        rows.append(("failed shard %d" % failed["index"], failed["reason"]))
    cells = "".join("<tr><th>%s</th><td>%s</td></tr>" % (html.escape(k), html.escape(str(v)))
                    for k, v in rows)
    return '<table class="summary shards">%s</table>\n' % cells


def verdict_heading(summary):
    text = summary["verdict"].upper() + ((": " + summary["reason"]) if summary["reason"] else "")
    return '<h2 class="verdict-%s">%s</h2>\n' % (summary["verdict"], html.escape(text))


def write_page(summary, summary_path, csv_path, html_path):
    """The page of lumo_html_report.py beside this tool (the verdict and the
    figures of the merged summary, then the plots of the merged series), with
    the shards' table after its heading; that table and the verdict alone
    when the page cannot be made."""
    title = "lumobench: %d shards merged" % summary["shard_count"]
    tool = os.path.join(os.path.dirname(os.path.realpath(__file__)), "lumo_html_report.py")
    block = shards_block(summary)
    page = None
    if os.path.exists(tool) and summary["series_rows"]:
        command = ["/usr/bin/python3", tool, csv_path, "--output", html_path, "--title", title]
        done = subprocess.run(command + ["--summary", summary_path], capture_output=True,
                              text=True)
        if done.returncode != 0 and "--summary" in done.stderr:
            # A plotting tool that does not show summaries: the verdict here.
            done = subprocess.run(command, capture_output=True, text=True)
            block = verdict_heading(summary) + block
        if done.returncode == 0:
            with open(html_path, encoding="utf-8") as f:
                page = f.read()
            heading_end = page.find("</h1>")
            if heading_end >= 0:
                at = heading_end + len("</h1>")
                page = page[:at] + "\n" + block + page[at:]
        else:
            last = (done.stderr.strip().splitlines() or ["failed"])[-1]
            sys.stderr.write("lumo_merge: no plots in the page (%s)\n" % last)
    if page is None:
        page = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>"
                "<body>\n<h1>%s</h1>\n%s%s</body></html>\n"
                % (html.escape(title), html.escape(title), verdict_heading(summary), block))
    with open(html_path, "w", encoding="utf-8") as f:
        f.write(page)


# --- main ---------------------------------------------------------------------------

def merge(paths, stem, expected_shards=None):
    summaries = [load_summary(p) for p in paths]
    check_one_test(paths, summaries)
    count = expected_shards or shard_of(summaries[0])[1]
    present = sorted(shard_of(s)[0] for s in summaries)
    stray = [i for i in present if i >= count]
    if stray:
        raise MergeError("shard %d is outside the %d shards of the test" % (stray[0], count))
    missing = [i for i in range(count) if i not in present]
    failed = [(shard_of(s)[0], why) for s in summaries for why in [shard_failure(s)] if why]
    series = []
    for path, s in zip(paths, summaries):
        names, rows = read_series(series_path(path))
        if rows is not None:
            series.append((shard_of(s)[0], int(s.get("started_at_ms") or 0), names, rows))

    starts = [s["started_at_ms"] for s in summaries if s.get("started_at_ms")]
    ends = [s["ended_at_ms"] for s in summaries if s.get("ended_at_ms")]
    origin = min(starts) if starts else 0
    merged = merged_figures(summaries, origin)
    values = metric_values(merged)
    checks = evaluate_checks(summaries, values)
    result, reason = verdict(merged, checks, missing, failed)

    summary = collections.OrderedDict()
    summary["verdict"] = result
    summary["reason"] = reason
    summary["test"] = summaries[0].get("test")
    summary["shard_count"] = count
    summary["shards"] = [collections.OrderedDict([
        ("index", shard_of(s)[0]), ("summary", os.path.abspath(p)),
        ("verdict", s.get("verdict")), ("reason", s.get("reason")),
        ("started_at_ms", s.get("started_at_ms")), ("users_joined", s.get("users_joined"))])
        for p, s in sorted(zip(paths, summaries), key=lambda e: shard_of(e[1])[0])]
    summary["missing_shards"] = missing
    summary["failed_shards"] = [{"index": i, "reason": why} for i, why in failed]
    summary["started_at_ms"] = origin
    summary["ended_at_ms"] = max(ends) if ends else 0
    summary["run_s"] = round((summary["ended_at_ms"] - origin) / 1000.0, 3) if ends else 0
    summary["start_spread_ms"] = (max(starts) - min(starts)) if starts else 0
    summary.update(merged)
    summary["checks"] = checks
    csv_path, html_path = stem + ".csv", stem + ".html"
    summary["series_rows"] = merge_series(series, csv_path)
    with open(stem + SUMMARY_ENDING, "w", encoding="utf-8") as f:
        json.dump(summary, f, indent=2)
        f.write("\n")
    write_page(summary, stem + SUMMARY_ENDING, csv_path, html_path)
    return summary


def main(argv):
    parser = argparse.ArgumentParser(prog="lumo_merge", description=__doc__.split("\n\n")[0])
    parser.add_argument("summaries", nargs="+", metavar="SUMMARY.json")
    parser.add_argument("--output", required=True, metavar="STEM")
    parser.add_argument("--shards", type=int, metavar="N",
                        help="the test's number of shards (default: what the summaries say)")
    args = parser.parse_args(argv)
    if args.shards is not None and args.shards < 1:
        sys.stderr.write("lumo_merge: --shards must be at least 1\n")
        return EXIT_INPUT
    try:
        summary = merge(args.summaries, args.output, args.shards)
    except MergeError as e:
        sys.stderr.write("lumo_merge: %s\n" % e)
        return EXIT_INPUT
    print("lumo_merge: %s: %d of %d shards, %s of %s users joined%s -> %s%s"
          % (summary["verdict"].upper(), len(summary["shards"]), summary["shard_count"],
             summary.get("users_joined", 0), summary.get("users_target", 0),
             (" (" + summary["reason"] + ")") if summary["reason"] else "",
             args.output, SUMMARY_ENDING))
    return EXIT_PASS if summary["verdict"] == "pass" else EXIT_FAIL


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
