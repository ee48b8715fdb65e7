// The outputs of the statistics: time series rows, the console line and the
// Prometheus text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lumobench/report/metrics_endpoint.h"
#include "lumobench/report/progress_line.h"
#include "lumobench/report/report_sibling.h"
#include "lumobench/report/time_series_writer.h"

namespace {

using ::testing::HasSubstr;

StatsSample oneUser(const std::string& userId) {
  StatsSample sample;
  sample.run.timeS = 2.5;
  sample.run.roomsCreated = 3;
  sample.run.usersJoined = 5;
  sample.run.usersTarget = 6;
  sample.run.joinsFailed = 1;
  sample.run.drops = 1;
  sample.run.sendKbps = 1234.56;
  sample.run.recvKbps = 99.9;
  UserStatsRow u;
  u.room = 2;
  u.userIndex = 1;
  u.userId = userId;
  u.videoSentBytes = 4711;
  u.videoSentKbps = 12.5;
  sample.users.push_back(u);
  return sample;
}

// A user id with a separator, a quote and a backslash comes back unchanged
// from both files.
TEST(TimeSeriesWriterTest, CsvAndJsonRowsQuoteTextFields) {
  const StatsSample sample = oneUser("a,b\"c\\d");
  const auto fields = TimeSeriesWriter::fields(sample.run, sample.users[0]);
  const std::string csv = TimeSeriesWriter::csvLine(fields);
  const std::string json = TimeSeriesWriter::jsonLine(fields);
  EXPECT_THAT(TimeSeriesWriter::csvHeader(),
              HasSubstr("time_s,room,user,user_index,joined,video_sent_bytes,video_recv_bytes,"
                        "audio_sent_bytes,audio_recv_bytes,nacks,latency_ms,video_sent_kbps"));
  EXPECT_THAT(csv, HasSubstr("2.500,2,\"a,b\"\"c\\d\",1,0,4711,"));
  EXPECT_THAT(json, HasSubstr("{\"time_s\":2.500,\"room\":2,\"user\":\"a,b\\\"c\\\\d\","));
  EXPECT_THAT(json, HasSubstr("\"video_sent_kbps\":12.50,"));
  EXPECT_EQ(json.back(), '\n');
}

// What a user saw gets columns of its own; a figure it has not (no decode
// check) is empty in the CSV and null in the JSON.
TEST(TimeSeriesWriterTest, ReceivedVideoColumns) {
  StatsSample sample = oneUser("u");
  UserStatsRow& u = sample.users[0];
  u.framesReceived = 250;
  u.freezes = 2;
  u.freezeMs = 600;
  u.watchedMs = 10000;
  u.lostPercent = 0.25;
  u.joinMs = 42;
  for (int i = 0; i < 10; ++i) u.frameLatency.add(80'000);
  sample.run.frameLatency = u.frameLatency;
  const auto fields = TimeSeriesWriter::fields(sample.run, u);
  const std::string json = TimeSeriesWriter::jsonLine(fields);
  EXPECT_THAT(json, HasSubstr("\"frames_received\":250,"));
  EXPECT_THAT(json, HasSubstr("\"freezes\":2,\"freeze_ms\":600,\"watched_ms\":10000,"
                              "\"freeze_ratio\":0.0600,"));
  EXPECT_THAT(json, HasSubstr("\"loss_pct\":0.250,"));
  EXPECT_THAT(json, HasSubstr("\"join_ms\":42,"));
  EXPECT_THAT(json, HasSubstr("\"latency_p50_ms\":79.87,"));
  EXPECT_THAT(json, HasSubstr("\"frames_decoded\":null,\"decode_errors\":null,"));
  EXPECT_THAT(json, HasSubstr("\"run_latency_p99_ms\":79.87,"));
  const std::string csv = TimeSeriesWriter::csvLine(fields);
  EXPECT_THAT(csv, HasSubstr(",42,79.87,79.87,79.87,,,79.87,79.87,79.87,"));
  u.decodeChecked = true;
  u.framesDecoded = 249;
  EXPECT_THAT(TimeSeriesWriter::jsonLine(TimeSeriesWriter::fields(sample.run, u)),
              HasSubstr("\"frames_decoded\":249,\"decode_errors\":0,"));
}

// The drop counts follow every earlier column, so that the columns before
// them stay where readers find them; the JSON has the same keys.
TEST(TimeSeriesWriterTest, DropCountsAreTheLastColumns) {
  StatsSample sample = oneUser("u");
  UserStatsRow& u = sample.users[0];
  u.packetDrops.sendDropped = 12;
  u.packetDrops.receiveDropped = 3;
  u.packetDrops.plisSent = 2;
  const std::string header = TimeSeriesWriter::csvHeader();
  EXPECT_THAT(header, ::testing::EndsWith(",run_latency_p99_ms,packets_send_dropped,"
                                          "packets_receive_dropped,plis_sent\n"));
  const auto fields = TimeSeriesWriter::fields(sample.run, u);
  EXPECT_THAT(TimeSeriesWriter::csvLine(fields), ::testing::EndsWith(",12,3,2\n"));
  EXPECT_THAT(TimeSeriesWriter::jsonLine(fields),
              HasSubstr(",\"packets_send_dropped\":12,\"packets_receive_dropped\":3,"
                        "\"plis_sent\":2}"));
}

// Per user, Prometheus counters of the drops and the PLIs.
TEST(MetricsTextTest, DropCountsArePerUserCounters) {
  StatsSample sample = oneUser("u");
  sample.users[0].packetDrops.sendDropped = 12;
  sample.users[0].packetDrops.plisSent = 2;
  const std::string text = MetricsEndpoint::text(sample);
  EXPECT_THAT(text, HasSubstr("# TYPE lumobench_user_packets_send_dropped_total counter\n"
                              "lumobench_user_packets_send_dropped_total{room=\"2\",user=\"u\"} "
                              "12\n"));
  EXPECT_THAT(text, HasSubstr("lumobench_user_packets_receive_dropped_total{room=\"2\",user="
                              "\"u\"} 0\n"));
  EXPECT_THAT(text, HasSubstr("lumobench_user_plis_sent_total{room=\"2\",user=\"u\"} 2\n"));
}

struct LineCase {
  const char* name;
  bool terminal;
  const char* afterTwoSamples;
  const char* afterFinish;
};

class ProgressLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, OverwritesOnATerminalAndPrintsLinesOtherwise) {
  const LineCase& c = GetParam();
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  ProgressLine line(out, c.terminal);
  const std::string one = ProgressLine::text(oneUser("u").run);
  line.onSample(oneUser("u"));
  line.onSample(oneUser("u"));
  std::fflush(out);
  std::string written(text, size);
  std::string expected = c.afterTwoSamples;
  for (size_t at; (at = expected.find('L')) != std::string::npos;) expected.replace(at, 1, one);
  EXPECT_EQ(written, expected);
  line.onFinish();
  std::fflush(out);
  EXPECT_EQ(std::string(text + written.size(), size - written.size()), c.afterFinish);
  std::fclose(out);
  std::free(text);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ProgressLineTest,
                         ::testing::Values(LineCase{"Terminal", true, "\rL\x1b[K\rL\x1b[K", "\n"},
                                           LineCase{"PipeOrFile", false, "L\nL\n", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressLineTextTest, ShowsRoomsUsersRatesAndFailures) {
  EXPECT_EQ(ProgressLine::text(oneUser("u").run),
            "[stats]     2.5s rooms 3 users 5/6 send 1234.6 kbit/s recv 99.9 kbit/s failures 2 "
            "(rooms 0, joins 1, drops 1) reconnects 0");
}

TEST(ReportSiblingTest, TakesTheReportsStem) {
  EXPECT_EQ(reportSibling("./report_file_1_09-08-07-006.txt", ".csv"),
            "./report_file_1_09-08-07-006.csv");
  EXPECT_EQ(reportSibling("dir.txt/report", ".html"), "dir.txt/report.html");
}

}  // namespace
