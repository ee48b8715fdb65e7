#include "lumobench/report/run_summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using ::testing::HasSubstr;

UserStatsReading user(unsigned int index, int64_t sent, int64_t received, double expected) {
  UserStatsReading reading;
  reading.room = 1;
  reading.userIndex = index;
  reading.joined = true;
  reading.video.bytes_sent = sent;
  reading.video.bytes_received = received;
  reading.videoExpectedBytes = expected;
  return reading;
}

// Two users of one room: the first publishes, the second should have
// received 1000 bytes of it and got 900; ten joins of 10 to 100 ms.
SummaryInputs twoUsers(const std::vector<std::string>& thresholds) {
  SummaryInputs in;
  in.test = {{"confnum", "1"}, {"user_count", "2"}};
  in.roomsTarget = 1;
  in.usersTarget = 2;
  in.runSeconds = 2;
  in.counters.roomsCreated = 1;
  in.counters.joinsSucceeded = 2;
  in.counters.joinsFailed = 1;
  in.counters.subscribeFailed = 2;
  for (int i = 10; i >= 1; --i) in.joins.push_back(JoinTime{i * 0.1, i * 10.0});
  in.users = {user(1, 1000, 0, -1), user(2, 0, 900, 1000)};
  in.users[1].video.received.frame_latency.add(40000, 99);
  in.users[1].video.received.frame_latency.add(200000, 1);
  in.users[1].video.received.freeze_ms = 50;
  in.users[1].video.received.watched_ms = 1000;
  std::string error;
  EXPECT_TRUE(parseThresholds(thresholds, &in.thresholds, &error)) << error;
  return in;
}

TEST(RunSummaryTest, FiguresComeFromTheReadingsAndTheJoins) {
  const RunSummary summary = RunSummary::of(twoUsers({}));
  EXPECT_DOUBLE_EQ(*summary.metric("join_success"), 1.0);
  EXPECT_DOUBLE_EQ(*summary.metric("recv_ratio"), 0.9);
  // Nearest rank over 10, 20, ... 100.
  EXPECT_DOUBLE_EQ(*summary.metric("p50_join_ms"), 50);
  EXPECT_DOUBLE_EQ(*summary.metric("p95_join_ms"), 100);
  EXPECT_DOUBLE_EQ(*summary.metric("failures"), 3);
  EXPECT_NEAR(*summary.metric("p95_latency_ms"), 40, 40 / 16.0);
  EXPECT_DOUBLE_EQ(*summary.metric("freeze_ratio"), 0.05);
  EXPECT_FALSE(summary.metric("loss_pct")) << "no stream counted packets";
}

TEST(RunSummaryTest, BrokenDefaultMakesTheVerdictWithItsReason) {
  const RunSummary summary = RunSummary::of(twoUsers({}));
  EXPECT_FALSE(summary.passed());
  EXPECT_EQ(summary.verdictLine(), "lumobench: FAIL: recv_ratio 0.90 < 0.95");
  EXPECT_TRUE(RunSummary::of(twoUsers({"recv_ratio>=0.9"})).passed());
}

TEST(RunSummaryTest, NothingToMeasureFailsOnlyAGivenThreshold) {
  SummaryInputs in = twoUsers({});
  in.users[1].videoExpectedBytes = -1;  // nobody subscribed
  EXPECT_TRUE(RunSummary::of(in).passed());
  std::string error;
  ASSERT_TRUE(parseThresholds({"recv_ratio>=0.5"}, &in.thresholds, &error));
  const RunSummary given = RunSummary::of(in);
  EXPECT_FALSE(given.passed());
  EXPECT_EQ(given.reason(), "recv_ratio not measured");
}

TEST(RunSummaryTest, NoRoomAndNoJoinLeadTheReason) {
  SummaryInputs in = twoUsers({});
  in.counters = RunCountersSnapshot();
  in.counters.roomsFailed = 6;
  in.joins.clear();
  in.users.clear();
  const RunSummary summary = RunSummary::of(in);
  EXPECT_EQ(summary.verdictLine(),
            "lumobench: FAIL: 0 of 1 rooms created; 0 of 2 users joined (join_success 0.00 < "
            "1.00)");
}

TEST(RunSummaryTest, JsonCarriesWhatAMergeNeeds) {
  const nlohmann::json json = nlohmann::json::parse(RunSummary::of(twoUsers({})).json());
  EXPECT_EQ(json["verdict"], "fail");
  EXPECT_EQ(json["users_joined"], 2);
  EXPECT_EQ(json["rooms_target"], 1);
  EXPECT_EQ(json["join_ms"]["samples"].size(), 10u);
  EXPECT_EQ(json["join_ms"]["p99"], 100.0);
  EXPECT_EQ(json["recv_bytes"], 900);
  EXPECT_EQ(json["recv_expected_bytes"], 1000);
  EXPECT_EQ(json["video"]["sent_kbps"], 4.0);
  EXPECT_EQ(json["failures"]["subscribe"], 2);
  EXPECT_EQ(json["failures"]["total"], 3);
  EXPECT_EQ(json["quality"]["latency_histogram"]["bucket_counts"].size(),
            static_cast<size_t>(zarvo::lumo::LatencyHistogram::kBuckets));
  EXPECT_EQ(json["test"]["thresholds"][1], "recv_ratio>=0.95");
  ASSERT_EQ(json["checks"].size(), 2u);
  EXPECT_EQ(json["checks"][1]["name"], "recv_ratio");
  EXPECT_EQ(json["checks"][1]["passed"], false);
}

// Sends lumobench dropped itself warn, in the verdict line of a passing or a
// failing run, without changing the verdict; a threshold on send_dropped
// makes them a failure. The JSON carries the counts a merge adds up.
TEST(RunSummaryTest, OwnDroppedSendsWarnUnlessAThresholdFailsThem) {
  SummaryInputs in = twoUsers({"recv_ratio>=0.9"});
  EXPECT_TRUE(RunSummary::of(in).warnings().empty());
  EXPECT_THAT(RunSummary::of(in).verdictLine(), ::testing::Not(HasSubstr("warning")));
  in.users[0].video.packets_sent = 995;
  in.users[0].video.packets_send_dropped = 4;
  in.users[0].audio.packets_send_dropped = 1;
  in.users[1].video.packets_receive_dropped = 6;
  in.users[1].video.plis_sent = 3;
  const std::string warning =
      "; warning: lumobench dropped 5 of 1000 packets it tried to send (0.50%): its host "
      "refused them, so part of the loss is its own";

  const RunSummary passing = RunSummary::of(in);
  EXPECT_TRUE(passing.passed());
  EXPECT_EQ(passing.verdictLine(),
            "lumobench: PASS: 2 of 2 users joined, 2 checks passed" + warning);
  EXPECT_DOUBLE_EQ(*passing.metric("send_dropped"), 5);
  EXPECT_THAT(passing.table(),
              HasSubstr("  packets      send dropped 5 (0.50%)  receive dropped 6  pli sent 3\n"));
  const nlohmann::json json = nlohmann::json::parse(passing.json());
  EXPECT_EQ(json["verdict"], "pass");
  EXPECT_EQ(json["packets"]["sent"], 995);
  EXPECT_EQ(json["packets"]["send_dropped"], 5);
  EXPECT_EQ(json["packets"]["receive_dropped"], 6);
  EXPECT_EQ(json["packets"]["plis_sent"], 3);
  ASSERT_EQ(json["warnings"].size(), 1u);
  EXPECT_EQ("; warning: " + json["warnings"][0].get<std::string>(), warning);

  EXPECT_EQ(RunSummary::of(twoUsers({})).verdictLine(), "lumobench: FAIL: recv_ratio 0.90 < 0.95")
      << "no drops, no warning";
  SummaryInputs failing = in;
  failing.thresholds.clear();
  std::string error;
  ASSERT_TRUE(parseThresholds({"recv_ratio>=0.9,send_dropped<1"}, &failing.thresholds, &error))
      << error;
  const RunSummary strict = RunSummary::of(failing);
  EXPECT_FALSE(strict.passed());
  EXPECT_EQ(strict.verdictLine(), "lumobench: FAIL: send_dropped 5.00 >= 1.00" + warning);
}

TEST(RunSummaryTest, PasswordsLeaveTheAddress) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"janus://admin:s3cret@10.0.0.1:8088/janus", "janus://admin:***@10.0.0.1:8088/janus"},
      {"janus+ws://host?apisecret=x&password=p&token=t",
       "janus+ws://host?apisecret=***&password=***&token=***"},
      {"embedded://?loss=3", "embedded://?loss=3"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutSecrets(c.address), c.shown);
}

}  // namespace
