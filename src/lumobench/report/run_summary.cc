/*
 * Turns the raw figures of a run into totals, a pass or fail verdict and several renderings of
 * both. RunSummary::of copies the inputs, addUp sums them over users, and judge compares each
 * threshold with the value metric() finds for its name. The renderings (verdict line, JSON,
 * Prometheus gauges, table) read that finished state and change nothing. A figure that was not
 * measured travels as an empty optional, so it shows as null or n/a, or is left out, and never
 * passes for a zero. A separate helper masks secrets in addresses.
 */
#include "lumobench/report/run_summary.h"

#include <algorithm>
#include <cstdio>

#include "common/url_text.h"
#include "lumobench/report/json_text.h"

namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// A JSON number, or null for a figure that was not measured.
std::string jsonNumber(const std::optional<double>& value, int decimals = 3) {
  return value ? fixed(*value, decimals) : "null";
}

// Kilobits of 1000 bits: 1,000,000 bytes in 10 s give 800. A run of no length gives 0 instead of a
// division by zero.
double kbps(int64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) * 8.0 / 1000.0 / seconds : 0;
}

// Builds one JSON object a member at a time.
class JsonObject {
 public:
  // The key is quoted here but the value goes in as it stands, so text must pass through
  // jsonString first. That is also how ready-made arrays, objects and null are nested. Keys are
  // not checked for duplicates.
  JsonObject& add(const std::string& key, const std::string& jsonValue) {
    m_text += (m_text.empty() ? "" : ",") + jsonString(key) + ":" + jsonValue;
    return *this;
  }
  JsonObject& add(const std::string& key, int64_t value) { return add(key, std::to_string(value)); }
  std::string text() const { return "{" + m_text + "}"; }

 private:
  std::string m_text;
};

std::string mediumJson(const MediumFigures& m) {
  return JsonObject()
      .add("sent_bytes", m.sentBytes)
      .add("recv_bytes", m.recvBytes)
      .add("sent_kbps", fixed(m.sentKbps, 2))
      .add("recv_kbps", fixed(m.recvKbps, 2))
      .text();
}

std::string failingText(const CheckResult& check) {
  if (!check.value) return check.threshold.metric + " not measured";
  return check.threshold.metric + " " + fixed(*check.value, 2) + " " +
         negatedOpText(check.threshold.op) + " " + fixed(check.threshold.limit, 2);
}

}  // namespace

// The order matters: judge asks metric(), which reads the totals from addUp as well as the targets
// in m_in.
RunSummary RunSummary::of(const SummaryInputs& inputs) {
  RunSummary summary;
  summary.m_in = inputs;
  summary.addUp(inputs);
  summary.judge();
  return summary;
}

void RunSummary::addUp(const SummaryInputs& in) {
  // Successful joins can outnumber the users asked for, so the count is capped: 12 joins for 10
  // users count as 10, and join_success cannot exceed 1. With a target of 0 the cap would hide
  // every join, so the plain count is used.
  m_usersJoined = std::min<int64_t>(in.counters.joinsSucceeded, in.usersTarget);
  if (in.usersTarget == 0) m_usersJoined = in.counters.joinsSucceeded;
  for (const JoinTime& join : in.joins) m_joinMs.push_back(join.ms);
  for (const UserStatsReading& user : in.users) {
    m_video.sentBytes += user.video.bytes_sent;
    m_video.recvBytes += user.video.bytes_received;
    m_audio.sentBytes += user.audio.bytes_sent;
    m_audio.recvBytes += user.audio.bytes_received;
    // A negative expectation marks a user without a video subscription. Such a user is left out of
    // both the subscriber count and the expected bytes, while an expectation of 0 still counts as
    // a subscriber.
    if (user.videoExpectedBytes >= 0) {
      ++m_subscribers;
      m_expectedBytes += user.videoExpectedBytes;
      if (user.video.bytes_received == 0) ++m_silentSubscribers;
    }
    const zarvo::lumo::ReceivedVideoStats& seen = user.video.received;
    // Histograms are merged, not percentiles averaged, so a percentile of the run covers the
    // frames of all users with equal weight.
    m_latency.merge(seen.frame_latency);
    m_freezeMs += seen.freeze_ms;
    // Freeze and watch times are summed apart and divided later, which weights each user by the
    // time watched.
    m_watchedMs += seen.watched_ms;
    m_freezes += seen.freezes;
    m_framesReceived += seen.frames_received;
    m_packetDrops += DropCounts::of(user.audio, user.video);
    // Loss is counted per received video stream; audio has no part in it.
    for (const zarvo::lumo::ReceivedStreamStats& stream : user.video.received_streams) {
      m_packetsExpected += stream.packets_expected;
      m_packetsLost += stream.packets_lost;
    }
  }
  // Rates come last because they need the full byte totals. They are means over the whole run, for
  // all users together.
  for (MediumFigures* m : {&m_video, &m_audio}) {
    m->sentKbps = kbps(m->sentBytes, in.runSeconds);
    m->recvKbps = kbps(m->recvBytes, in.runSeconds);
  }
}

// Looks up a figure by the name used in thresholds. Empty means there was nothing to measure, and
// each ratio checks its divisor first, so no caller sees infinity or NaN from a zero divisor.
std::optional<double> RunSummary::metric(const std::string& name) const {
  if (name == "join_success") {
    if (m_in.usersTarget <= 0) return std::nullopt;
    return static_cast<double>(m_usersJoined) / static_cast<double>(m_in.usersTarget);
  }
  if (name == "recv_ratio") {
    if (m_expectedBytes <= 0) return std::nullopt;
    return static_cast<double>(m_video.recvBytes) / m_expectedBytes;
  }
  if (name == "p50_join_ms" || name == "p95_join_ms" || name == "p99_join_ms") {
    if (m_joinMs.empty()) return std::nullopt;
    // The two digits after the "p" are the percentile: "p95_join_ms" gives 95. The fixed list of
    // names above guarantees that they are digits.
    return nearestRankPercentile(m_joinMs, std::stod(name.substr(1, 2)));
  }
  // Counters are always measured: 0 failures is a real value that a threshold can judge.
  if (name == "failures") return static_cast<double>(m_in.counters.failures());
  if (name == "send_dropped") return static_cast<double>(m_packetDrops.sendDropped);
  if (name == "p95_latency_ms") {
    if (m_latency.empty()) return std::nullopt;
    return m_latency.percentileMs(95);
  }
  if (name == "freeze_ratio") {
    if (m_watchedMs <= 0) return std::nullopt;
    return static_cast<double>(m_freezeMs) / static_cast<double>(m_watchedMs);
  }
  if (name == "loss_pct") {
    if (m_packetsExpected <= 0) return std::nullopt;
    // A percentage, not a share: 5 lost of 200 expected gives 2.5.
    return 100.0 * static_cast<double>(m_packetsLost) / static_cast<double>(m_packetsExpected);
  }
  // An unknown name looks like an unmeasured figure, so a given threshold on it fails and a
  // default one passes.
  return std::nullopt;
}

void RunSummary::judge() {
  // Headlines are plain failures that fail the run whatever the thresholds say.
  std::vector<std::string> headlines;
  if (m_in.roomsTarget > 0 && m_in.counters.roomsCreated == 0) {
    headlines.push_back("0 of " + std::to_string(m_in.roomsTarget) + " rooms created");
  }
  if (m_usersJoined == 0) {
    headlines.push_back("0 of " + std::to_string(m_in.usersTarget) + " users joined");
  }
  // Holds only if every subscriber stayed without video; one that received a single byte is enough
  // to avoid it. The first test keeps a run without subscribers from matching 0 with 0.
  if (m_subscribers > 0 && m_silentSubscribers == m_subscribers) {
    headlines.push_back("no subscriber received any video");
  }
  std::vector<std::string> broken;
  for (const Threshold& threshold : m_in.thresholds) {
    CheckResult check;
    check.threshold = threshold;
    check.value = metric(threshold.metric);
    // A default has nothing to judge when the run had nothing to measure
    // (no subscription, no user asked for); a given threshold must be met.
    check.passed = check.value ? threshold.holds(*check.value) : threshold.isDefault;
    if (!check.passed) broken.push_back(failingText(check));
    // Passed checks are kept too, since the JSON, the gauges and the table list them all.
    m_checks.push_back(check);
  }
  // This only warns. The packets tried are those sent plus those refused, so 990 sent and 10
  // dropped read "10 of 1000".
  if (m_packetDrops.sendDropped > 0) {
    m_warnings.push_back("lumobench dropped " + std::to_string(m_packetDrops.sendDropped) + " of " +
                         std::to_string(m_packetDrops.sent + m_packetDrops.sendDropped) +
                         " packets it tried to send (" +
                         fixed(m_packetDrops.sendDroppedPercent(), 2) +
                         "%): its host refused them, so part of the loss is its own");
  }
  // Warnings have no say in the verdict.
  m_passed = headlines.empty() && broken.empty();
  std::string checks;
  for (const std::string& text : broken) checks += (checks.empty() ? "" : ", ") + text;
  for (const std::string& text : headlines) m_reason += (m_reason.empty() ? "" : "; ") + text;
  // Headlines lead and the broken checks follow in brackets, as in "0 of 2 rooms created
  // (join_success 0.00 < 0.95)". Without a headline the checks stand alone, and a passing run
  // leaves the reason empty.
  if (m_reason.empty()) {
    m_reason = checks;
  } else if (!checks.empty()) {
    m_reason += " (" + checks + ")";
  }
}

std::string RunSummary::verdictLine() const {
  // The number of passed checks includes defaults that had nothing to judge. Warnings are added to
  // either verdict.
  std::string line = m_passed ? "lumobench: PASS: " + std::to_string(m_usersJoined) + " of " +
                                    std::to_string(m_in.usersTarget) + " users joined, " +
                                    std::to_string(m_checks.size()) + " checks passed"
                              : "lumobench: FAIL: " + m_reason;
  for (const std::string& warning : m_warnings) line += "; warning: " + warning;
  return line;
}

// Builds the parts as text from the inside out and joins them at the end. Counts and raw samples
// stand beside the derived figures, because results of several shards can be added up from counts
// but not from percentiles.
std::string RunSummary::json() const {
  JsonObject test;
  // Values are not quoted here, so a text value must already be JSON.
  for (const auto& [key, value] : m_in.test) test.add(key, value);
  std::string thresholds;
  for (const CheckResult& check : m_checks) {
    thresholds += (thresholds.empty() ? "" : ",") + jsonString(check.threshold.expr());
  }
  test.add("thresholds", "[" + thresholds + "]");

  std::string samples;
  std::string sampleTimes;
  // The two arrays run in parallel: entry i of each belongs to the same join, one its duration in
  // ms and the other its moment in seconds.
  for (const JoinTime& join : m_in.joins) {
    samples += (samples.empty() ? "" : ",") + fixed(join.ms, 3);
    sampleTimes += (sampleTimes.empty() ? "" : ",") + fixed(join.atS, 3);
  }
  // Percentile 100 by nearest rank is the largest sample, which is how "max" is made. The empty
  // case is caught first and becomes null.
  const auto joinFigure = [this](double p) {
    return jsonNumber(m_joinMs.empty() ? std::nullopt
                                       : std::optional<double>(nearestRankPercentile(m_joinMs, p)));
  };
  const std::string join = JsonObject()
                               .add("count", static_cast<int64_t>(m_joinMs.size()))
                               .add("p50", joinFigure(50))
                               .add("p95", joinFigure(95))
                               .add("p99", joinFigure(99))
                               .add("max", joinFigure(100))
                               .add("samples", "[" + samples + "]")
                               .add("sample_at_s", "[" + sampleTimes + "]")
                               .text();

  const RunCountersSnapshot& c = m_in.counters;
  const std::string failures = JsonObject()
                                   .add("total", c.failures())
                                   .add("rooms", c.roomsFailed)
                                   .add("joins", c.joinsFailed)
                                   .add("drops", c.drops)
                                   .add("publish", c.publishFailed)
                                   .add("subscribe", c.subscribeFailed)
                                   .text();

  std::string buckets;
  // The histogram may hold fewer counts than it has buckets. Missing ones are written as 0, so the
  // array has the same length in every report and can be added entry by entry.
  for (int b = 0; b < zarvo::lumo::LatencyHistogram::kBuckets; ++b) {
    const auto& counts = m_latency.counts();
    const int64_t count = static_cast<size_t>(b) < counts.size() ? counts[b] : 0;
    buckets += (b == 0 ? "" : ",") + std::to_string(count);
  }
  const auto latencyFigure = [this](double p) {
    return jsonNumber(m_latency.empty() ? std::nullopt
                                        : std::optional<double>(m_latency.percentileMs(p)));
  };
  const std::string latency = JsonObject()
                                  .add("count", m_latency.count())
                                  .add("p50", latencyFigure(50))
                                  .add("p95", latencyFigure(95))
                                  .add("p99", latencyFigure(99))
                                  .add("max", latencyFigure(100))
                                  .text();
  // One kind of evidence is enough: a latency, some watched time or an expected packet. It lets a
  // reader tell zero freezes from no received video to judge.
  const bool measured = !m_latency.empty() || m_watchedMs > 0 || m_packetsExpected > 0;
  const std::string quality =
      JsonObject()
          .add("measured", measured ? "true" : "false")
          .add("latency_ms", latency)
          // zarvo::lumo::LatencyHistogram's buckets: add them up to merge.
          .add("latency_histogram", JsonObject().add("bucket_counts", "[" + buckets + "]").text())
          .add("freeze_ratio", jsonNumber(metric("freeze_ratio"), 4))
          .add("freezes", m_freezes)
          .add("freeze_ms", m_freezeMs)
          .add("watched_ms", m_watchedMs)
          .add("frames_received", m_framesReceived)
          .add("loss_pct", jsonNumber(metric("loss_pct"), 3))
          .add("packets_expected", m_packetsExpected)
          .add("packets_lost", m_packetsLost)
          .text();

  // Counts only (a merge adds them up); the share follows from them.
  const std::string packets = JsonObject()
                                  .add("sent", m_packetDrops.sent)
                                  .add("send_dropped", m_packetDrops.sendDropped)
                                  .add("receive_dropped", m_packetDrops.receiveDropped)
                                  .add("plis_sent", m_packetDrops.plisSent)
                                  .text();
  std::string warnings;
  for (const std::string& warning : m_warnings) {
    warnings += (warnings.empty() ? "" : ",") + jsonString(warning);
  }

  std::string checks;
  // An unmeasured check has the value null; "passed" then tells whether it was a default or a
  // given threshold.
  for (const CheckResult& check : m_checks) {
    checks += (checks.empty() ? "" : ",") + JsonObject()
                                                .add("name", jsonString(check.threshold.metric))
                                                .add("expr", jsonString(check.threshold.expr()))
                                                .add("value", jsonNumber(check.value, 4))
                                                .add("passed", check.passed ? "true" : "false")
                                                .text();
  }

  // recv_bytes repeats the video figure so that it stands next to recv_expected_bytes, the two
  // parts of recv_ratio. The closing newline makes the object a complete line of text.
  return JsonObject()
             .add("verdict", jsonString(m_passed ? "pass" : "fail"))
             .add("reason", jsonString(m_reason))
             .add("test", test.text())
             .add("shard", JsonObject()
                               .add("index", static_cast<int64_t>(m_in.shardIndex))
                               .add("count", static_cast<int64_t>(m_in.shardCount))
                               .text())
             .add("started_at_ms", m_in.startedAtMs)
             .add("ended_at_ms", m_in.endedAtMs)
             .add("run_s", fixed(m_in.runSeconds, 3))
             .add("rooms_created", c.roomsCreated)
             .add("rooms_target", m_in.roomsTarget)
             .add("users_joined", m_usersJoined)
             .add("users_target", m_in.usersTarget)
             .add("join_success", jsonNumber(metric("join_success"), 4))
             .add("join_ms", join)
             .add("video", mediumJson(m_video))
             .add("audio", mediumJson(m_audio))
             .add("recv_bytes", m_video.recvBytes)
             .add("recv_expected_bytes", fixed(m_expectedBytes, 0))
             .add("recv_ratio", jsonNumber(metric("recv_ratio"), 4))
             .add("failures", failures)
             .add("reconnects", c.reconnects)
             .add("quality", quality)
             .add("packets", packets)
             .add("checks", "[" + checks + "]")
             .add("warnings", "[" + warnings + "]")
             .text() +
         "\n";
}

// Renders the same summary as metrics text. Every family is a gauge, even the rates and checks,
// since a later summary may give a lower value.
std::string RunSummary::prometheusGauges() const {
  std::string out;
  // Writes one family: HELP and TYPE, then its samples. Unmeasured samples are skipped, and if
  // none is left the header is dropped too, so a family is absent rather than shown as 0.
  const auto gauge =
      [&out](const std::string& name, const std::string& help,
             const std::vector<std::pair<std::string, std::optional<double>>>& samples) {
        std::string lines;
        for (const auto& [labels, value] : samples) {
          if (value) lines += name + labels + " " + fixed(*value, 6) + "\n";
        }
        if (lines.empty()) return;
        out += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n" + lines;
      };
  gauge("lumobench_passing", "1 while the run would pass: every threshold holds.",
        {{"", m_passed ? 1.0 : 0.0}});
  gauge("lumobench_rooms_target", "Rooms the run asks for.",
        {{"", static_cast<double>(m_in.roomsTarget)}});
  gauge("lumobench_join_success_ratio", "Users joined / users asked for.",
        {{"", metric("join_success")}});
  gauge("lumobench_recv_ratio",
        "Video bytes received / what the subscriptions should have carried.",
        {{"", metric("recv_ratio")}});
  // Join times are kept in ms and shown in seconds: 420 ms gives 0.42.
  const auto joinPercentile = [this](double p) {
    return m_joinMs.empty() ? std::nullopt
                            : std::optional<double>(nearestRankPercentile(m_joinMs, p) / 1000.0);
  };
  gauge("lumobench_join_duration_seconds", "Join request to joined, by nearest rank.",
        {{"{quantile=\"0.5\"}", joinPercentile(50)},
         {"{quantile=\"0.95\"}", joinPercentile(95)},
         {"{quantile=\"0.99\"}", joinPercentile(99)},
         {"{quantile=\"1\"}", joinPercentile(100)}});
  gauge("lumobench_freeze_ratio", "Freeze time / watched time of the received video.",
        {{"", metric("freeze_ratio")}});
  // The threshold figure is a percentage but the gauge is a ratio, so 2.5 becomes 0.025. An
  // unmeasured loss stays empty and hides the gauge.
  const std::optional<double> loss = metric("loss_pct");
  gauge("lumobench_loss_ratio", "Video packets lost for good / expected.",
        {{"", loss ? std::optional<double>(*loss / 100.0) : std::nullopt}});
  // 1 kbit/s is 1000 / 8 = 125 bytes per second, so 800 kbit/s are shown as 100000.
  gauge("lumobench_sent_bytes_per_second", "Mean send rate of every user since the start.",
        {{"{medium=\"video\"}", m_video.sentKbps * 125.0},
         {"{medium=\"audio\"}", m_audio.sentKbps * 125.0}});
  gauge("lumobench_received_bytes_per_second", "Mean receive rate of every user since the start.",
        {{"{medium=\"video\"}", m_video.recvKbps * 125.0},
         {"{medium=\"audio\"}", m_audio.recvKbps * 125.0}});
  // One sample per threshold, told apart by its expression. A run without thresholds shows no such
  // family.
  std::vector<std::pair<std::string, std::optional<double>>> checks;
  for (const CheckResult& check : m_checks) {
    checks.push_back({"{expr=\"" + check.threshold.expr() + "\"}", check.passed ? 1.0 : 0.0});
  }
  gauge("lumobench_check_passing", "1 while the threshold holds.", checks);
  return out;
}

// Plain text for people, with the spaces in the labels aligning the columns by hand. Decimals are
// fewer than in the JSON, so a value close to its limit can look equal to it.
std::string RunSummary::table() const {
  // Goes through metric(), so the table and the checks work from the same value.
  const auto figure = [this](const char* name, int decimals) {
    const std::optional<double> value = metric(name);
    return value ? fixed(*value, decimals) : std::string("n/a");
  };
  const RunCountersSnapshot& c = m_in.counters;
  std::string out;
  out += "  rooms        " + std::to_string(c.roomsCreated) + " of " +
         std::to_string(m_in.roomsTarget) + "\n";
  out += "  users        " + std::to_string(m_usersJoined) + " of " +
         std::to_string(m_in.usersTarget) + " joined\n";
  // The largest join is read directly from the samples; max_element needs at least one, hence the
  // test for an empty list.
  out += "  join ms      p50 " + figure("p50_join_ms", 1) + "  p95 " + figure("p95_join_ms", 1) +
         "  p99 " + figure("p99_join_ms", 1) + "  max " +
         (m_joinMs.empty() ? std::string("n/a")
                           : fixed(*std::max_element(m_joinMs.begin(), m_joinMs.end()), 1)) +
         "\n";
  out += "  video        sent " + fixed(m_video.sentKbps, 1) + " kbit/s  recv " +
         fixed(m_video.recvKbps, 1) + " kbit/s  recv_ratio " + figure("recv_ratio", 3) + "\n";
  out += "  audio        sent " + fixed(m_audio.sentKbps, 1) + " kbit/s  recv " +
         fixed(m_audio.recvKbps, 1) + " kbit/s\n";
  out += "  failures     " + std::to_string(c.failures()) + " (rooms " +
         std::to_string(c.roomsFailed) + ", joins " + std::to_string(c.joinsFailed) + ", drops " +
         std::to_string(c.drops) + ", publish " + std::to_string(c.publishFailed) + ", subscribe " +
         std::to_string(c.subscribeFailed) + ") reconnects " + std::to_string(c.reconnects) + "\n";
  out += "  quality      p95 latency " + figure("p95_latency_ms", 1) + " ms  freeze_ratio " +
         figure("freeze_ratio", 3) + "  loss_pct " + figure("loss_pct", 2) + "\n";
  out += "  packets      send dropped " + std::to_string(m_packetDrops.sendDropped) + " (" +
         fixed(m_packetDrops.sendDroppedPercent(), 2) + "%)  receive dropped " +
         std::to_string(m_packetDrops.receiveDropped) + "  pli sent " +
         std::to_string(m_packetDrops.plisSent) + "\n";
  // A check may show "ok" with n/a: that is a default threshold with nothing to judge.
  for (const CheckResult& check : m_checks) {
    out += std::string("  ") + (check.passed ? "ok   " : "FAIL ") + check.threshold.expr() + " (" +
           (check.value ? fixed(*check.value, 3) : std::string("n/a")) + ")\n";
  }
  return out;
}

// Masks a password through lumo::withoutPassword, then the values of known query keys, so the
// address can be printed. The match is case-sensitive and covers only the keys listed.
std::string withoutSecrets(const std::string& address) {
  std::string out = lumo::withoutPassword(address);
  for (const char* key : {"password=", "secret=", "apisecret=", "token=", "pwd="}) {
    size_t at2 = 0;
    while ((at2 = out.find(key, at2)) != std::string::npos) {
      // The key must start the text or follow ? or &. Otherwise "secret=" would also match inside
      // "apisecret=", which has its own entry.
      const bool whole = at2 == 0 || out[at2 - 1] == '?' || out[at2 - 1] == '&';
      const size_t valueStart = at2 + std::string(key).size();
      if (whole) {
        // The value ends at the next parameter, at the fragment or at the end of the text:
        // "?token=abc&room=1" becomes "?token=***&room=1". An empty value gets the stars too.
        const size_t valueEnd = out.find_first_of("&#", valueStart);
        out.replace(valueStart,
                    (valueEnd == std::string::npos ? out.size() : valueEnd) - valueStart, "***");
      }
      // Searching on from the start of the value always moves forward, so the loop ends even when
      // the key occurs several times. The position stays valid because the text before it did not
      // change.
      at2 = valueStart;
    }
  }
  return out;
}
