// The end summary of a run: what it reached against what it asked for,
// the join times and the backend's quality figures with their percentiles,
// the bytes and rates per medium, the failures by kind, and the thresholds
// checked against all that, which make the verdict.
//
// Written beside the test report as <stem>.summary.json, shown on the
// console as a short table, and ending the console with the verdict line.
// The JSON also carries what a merge of several processes' summaries needs
// to recompute the figures exactly: the join-time samples, the merged
// latency histogram's bucket counts, the received and expected byte counts,
// the test's identity and the wall-clock start.
#ifndef LUMOBENCH_RUN_SUMMARY_H_
#define LUMOBENCH_RUN_SUMMARY_H_

#include <zarvo/lumo/latency_histogram.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lumobench/stats/drop_counts.h"
#include "lumobench/stats/join_times.h"
#include "lumobench/stats/run_counters.h"
#include "lumobench/stats/stats_sample.h"
#include "lumobench/stats/thresholds.h"

struct SummaryInputs {
  // The flags that define the test, as "name" → JSON value text, in order.
  std::vector<std::pair<std::string, std::string>> test;
  int shardIndex = 0;
  int shardCount = 1;
  int64_t startedAtMs = 0;  // wall clock, ms since the epoch
  int64_t endedAtMs = 0;
  double runSeconds = 0;  // from the start to the report
  int64_t roomsTarget = 0;
  int64_t usersTarget = 0;
  RunCountersSnapshot counters;
  std::vector<JoinTime> joins;
  std::vector<UserStatsReading> users;  // as the report read them
  std::vector<Threshold> thresholds;
};

struct MediumFigures {
  int64_t sentBytes = 0;
  int64_t recvBytes = 0;
  double sentKbps = 0;
  double recvKbps = 0;
};

struct CheckResult {
  Threshold threshold;
  std::optional<double> value;  // none: not measured
  bool passed = false;
};

class RunSummary {
 public:
  static RunSummary of(const SummaryInputs& inputs);

  bool passed() const { return m_passed; }
  // Why the run failed, e.g. "0 of 6 users joined (join_success 0.00 <
  // 1.00)"; empty when it passed.
  const std::string& reason() const { return m_reason; }
  // "lumobench: PASS: ..." or "lumobench: FAIL: ...", followed by
  // "; warning: " and each warning.
  std::string verdictLine() const;
  // What does not fail the run but casts doubt on its figures: packets
  // lumobench built and could not send itself, so that part of the loss
  // the users saw is the tool's own (a failure only by a threshold on
  // send_dropped).
  const std::vector<std::string>& warnings() const { return m_warnings; }
  std::string json() const;
  // A few lines for the console: targets, joins, rates, failures, checks.
  std::string table() const;
  // The summary's figures as Prometheus gauges (HELP and TYPE for each);
  // figures not measured are left out.
  std::string prometheusGauges() const;
  // A metric a threshold may name; none when the run did not measure it.
  std::optional<double> metric(const std::string& name) const;
  const std::vector<CheckResult>& checks() const { return m_checks; }

 private:
  void addUp(const SummaryInputs& inputs);
  void judge();

  SummaryInputs m_in;
  int64_t m_usersJoined = 0;
  std::vector<double> m_joinMs;
  MediumFigures m_video;
  MediumFigures m_audio;
  double m_expectedBytes = 0;       // what the subscriptions should have carried
  int64_t m_subscribers = 0;        // users with at least one subscription
  int64_t m_silentSubscribers = 0;  // of them, those that received no video
  zarvo::lumo::LatencyHistogram m_latency;
  int64_t m_freezeMs = 0;
  int64_t m_watchedMs = 0;
  int64_t m_freezes = 0;
  int64_t m_framesReceived = 0;
  int64_t m_packetsExpected = 0;
  int64_t m_packetsLost = 0;
  DropCounts m_packetDrops;  // lumobench's own, every user's
  std::vector<CheckResult> m_checks;
  std::vector<std::string> m_warnings;
  bool m_passed = false;
  std::string m_reason;
};

// A server address as the summary shows it: the password of its user part
// hidden (withoutPassword) and the values of password, secret, apisecret
// and token parameters too.
std::string withoutSecrets(const std::string& address);

#endif  // LUMOBENCH_RUN_SUMMARY_H_
