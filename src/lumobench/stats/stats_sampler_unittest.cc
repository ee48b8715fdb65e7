/*
 * Tests the sampler in two ways. The rate and figure tests call sampleOnce directly on the test's
 * thread, with a reader that returns a local vector, so the test controls what each sample
 * contains. The thread tests go through start and stop and check the timing, the thread name, the
 * closing sample and how often the sink is finished. Results are read back through a sink that
 * copies the samples. Locals that a reader captures by reference are declared before the sampler,
 * so they outlive its thread.
 */
#include "lumobench/stats/stats_sampler.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keeps every sample it is given.
class RecordingSink : public IStatsSink {
 public:
  void onSample(const StatsSample& sample) override {
    // Samples may arrive on the sampler thread and the closing one on the thread that calls stop,
    // so the list is locked and samples() returns a copy.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.push_back(sample);
  }
  void onFinish() override { ++m_finished; }
  std::vector<StatsSample> samples() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
  }
  int finished() const { return m_finished; }

 private:
  std::mutex m_mutex;
  std::vector<StatsSample> m_samples;
  std::atomic<int> m_finished{0};
};

// Marks the user as joined and sets one byte count per medium, video sent and audio received; the
// remaining statistics keep their defaults.
UserStatsReading reading(unsigned room, unsigned user, int64_t videoSent, int64_t audioRecv) {
  UserStatsReading r;
  r.room = room;
  r.userIndex = user;
  r.userId = "u" + std::to_string(room) + "-" + std::to_string(user);
  r.joined = true;
  r.video.bytes_sent = videoSent;
  r.audio.bytes_received = audioRecv;
  return r;
}

struct RateCase {
  const char* name;
  int64_t before;       // cumulative video bytes at the first sample (-1: user absent)
  int64_t after;        // at the second
  int64_t periodBytes;  // what the second sample's rate must stand for
};

class StatsSamplerRateTest : public ::testing::TestWithParam<RateCase> {};

// The rate of a period comes from the difference to the user's previous
// sample over the time between the samples, never from the total.
TEST_P(StatsSamplerRateTest, RateIsTheDifferenceOverThePeriod) {
  const RateCase& c = GetParam();
  std::vector<UserStatsReading> users;
  RecordingSink sink;
  RunCounters counters;
  // start is not called here, so the period of one second has no effect and no sample is taken in
  // between.
  StatsSampler sampler(std::chrono::seconds(1), 1, [&](bool) { return users; }, counters, {&sink});
  // A negative count leaves the first sample without users, so the second one meets this user for
  // the first time.
  if (c.before >= 0) users = {reading(1, 1, c.before, 0)};
  sampler.sampleOnce(false);
  // Puts a measurable interval between the two samples. The expected rate uses their recorded
  // times, so the exact length of the sleep does not matter.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  users = {reading(1, 1, c.after, 0)};
  sampler.sampleOnce(false);

  const std::vector<StatsSample> samples = sink.samples();
  ASSERT_EQ(samples.size(), 2u);
  const double period = samples[1].run.timeS - samples[0].run.timeS;
  ASSERT_EQ(samples[1].users.size(), 1u);
  const UserStatsRow& row = samples[1].users[0];
  EXPECT_EQ(row.videoSentBytes, c.after);
  // For SteadyUser, 25000 bytes over 0.2 s would be 1000 kbps. A new user's interval also starts
  // at the first sample, whose time the sampler keeps even without users.
  EXPECT_NEAR(row.videoSentKbps, c.periodBytes * 8 / 1000.0 / period, 1e-6);
  // The only user sends no audio, so the run's send rate is its video rate alone.
  EXPECT_DOUBLE_EQ(samples[1].run.sendKbps, row.videoSentKbps);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatsSamplerRateTest,
                         ::testing::Values(RateCase{"SteadyUser", 100000, 125000, 25000},
                                           RateCase{"NewUserCountsFromZero", -1, 4000, 4000},
                                           RateCase{"RejoinedUserRestartsItsCounts", 90000, 3000,
                                                    3000},
                                           RateCase{"IdleUser", 5000, 5000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StatsSamplerTest, RunFiguresComeFromTheCountersAndTheJoinedUsers) {
  std::vector<UserStatsReading> users = {reading(1, 1, 0, 0), reading(1, 2, 0, 0)};
  users[1].joined = false;
  RunCounters counters;
  counters.roomCreated();
  counters.roomFailed();
  counters.joinFailed();
  counters.dropped();
  counters.reconnecting();
  RecordingSink sink;
  StatsSampler sampler(std::chrono::seconds(1), 6, [&](bool) { return users; }, counters, {&sink});
  sampler.sampleOnce(false);
  const RunStatsFigures run = sink.samples().at(0).run;
  EXPECT_EQ(run.roomsCreated, 1);
  EXPECT_EQ(run.usersJoined, 1);
  EXPECT_EQ(run.usersTarget, 6);
  EXPECT_EQ(run.reconnects, 1);
  // The reconnect has a figure of its own and does not count as a failure.
  EXPECT_EQ(run.failures(), 3) << "a failed room, a failed join, a drop";
  EXPECT_GT(run.rssBytes, 0);
}

// Each user's received video becomes its row; the run's latency
// percentiles are those of every user's frames together.
TEST(StatsSamplerTest, ReceivedVideoIsPerUserAndTheLatencyMergesForTheRun) {
  std::vector<UserStatsReading> users = {reading(1, 1, 0, 0), reading(1, 2, 0, 0)};
  zarvo::lumo::ReceivedVideoStats& first = users[0].video.received;
  first.frames_received = 100;
  first.freezes = 1;
  first.freeze_ms = 500;
  first.watched_ms = 4000;
  for (int i = 0; i < 100; ++i) first.frame_latency.add(10'000);  // 10 ms
  zarvo::lumo::ReceivedVideoStats& second = users[1].video.received;
  second.frames_received = 100;
  second.watched_ms = 4000;
  for (int i = 0; i < 100; ++i) second.frame_latency.add(100'000);  // 100 ms
  users[1].joinMs = 35;
  RunCounters counters;
  RecordingSink sink;
  StatsSampler sampler(std::chrono::seconds(1), 2, [&](bool) { return users; }, counters, {&sink});
  sampler.sampleOnce(false);
  const StatsSample sample = sink.samples().at(0);
  EXPECT_EQ(sample.users[0].framesReceived, 100);
  // 500 ms frozen out of 4000 ms watched.
  EXPECT_DOUBLE_EQ(sample.users[0].freezeRatio(), 0.125);
  EXPECT_EQ(sample.users[1].joinMs, 35);
  EXPECT_NEAR(sample.users[0].frameLatency.percentileMs(99), 10, 0.4);
  EXPECT_EQ(sample.run.framesReceived, 200);
  EXPECT_EQ(sample.run.frameLatency.count(), 200);
  // Of the 200 merged frames half took 10 ms and half 100 ms: the median is the 100th, the last
  // fast one, and the 95th percentile is the 190th, a slow one.
  EXPECT_NEAR(sample.run.frameLatency.percentileMs(50), 10, 0.4);
  EXPECT_NEAR(sample.run.frameLatency.percentileMs(95), 100, 4);
}

// Each user's own drops, audio and video together, reach its row: dropped
// sends of both media, receive drops of both, the video's PLIs.
TEST(StatsSamplerTest, DroppedPacketsAndPlisReachTheUsersRow) {
  std::vector<UserStatsReading> users = {reading(1, 1, 0, 0)};
  zarvo::lumo::MediaStats& audio = users[0].audio;
  zarvo::lumo::MediaStats& video = users[0].video;
  audio.packets_sent = 50;
  video.packets_sent = 950;
  audio.packets_send_dropped = 2;
  video.packets_send_dropped = 8;
  audio.packets_receive_dropped = 1;
  video.packets_receive_dropped = 4;
  video.plis_sent = 3;
  RunCounters counters;
  RecordingSink sink;
  StatsSampler sampler(std::chrono::seconds(1), 1, [&](bool) { return users; }, counters, {&sink});
  sampler.sampleOnce(false);
  const DropCounts drops = sink.samples().at(0).users.at(0).packetDrops;
  EXPECT_EQ(drops.sent, 1000);
  EXPECT_EQ(drops.sendDropped, 10);
  EXPECT_EQ(drops.receiveDropped, 5);
  EXPECT_EQ(drops.plisSent, 3);
  // Dropped packets are not part of sent, so the packets tried are 1000 + 10.
  EXPECT_NEAR(drops.sendDroppedPercent(), 100.0 * 10 / 1010, 1e-9) << "of what it tried to send";
  EXPECT_EQ(DropCounts().sendDroppedPercent(), 0);
}

// Samples come every period on the sampler's thread; stop adds the final
// sample from the report's readings and finishes the sinks once.
TEST(StatsSamplerThreadTest, SamplesEveryPeriodThenEndsOnTheReportedReadings) {
  std::atomic<int> fresh{0};
  std::atomic<int> reported{0};
  RunCounters counters;
  RecordingSink sink;
  StatsSampler sampler(
      std::chrono::milliseconds(20), 1,
      [&](bool fromReport) {
        ++(fromReport ? reported : fresh);
        // The sent bytes mark the source, 777 for the report's readings and 1 for fresh ones, so a
        // sample shows which kind it came from.
        return std::vector<UserStatsReading>{reading(1, 1, fromReport ? 777 : 1, 0)};
      },
      counters, {&sink});
  sampler.start();
  while (fresh < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  sampler.stop(true);
  // The second call must change nothing, which the single reported read and single finish below
  // confirm.
  sampler.stop(true);
  const std::vector<StatsSample> samples = sink.samples();
  EXPECT_EQ(reported.load(), 1);
  EXPECT_EQ(sink.finished(), 1);
  // Three fresh reads and the closing one make at least four samples: even if the loop ends while
  // the third is in hand, stop waits until it has reached the sink.
  ASSERT_GE(samples.size(), 4u);
  EXPECT_EQ(samples.back().users.at(0).videoSentBytes, 777);
  for (size_t i = 1; i < samples.size(); ++i) {
    EXPECT_GT(samples[i].run.timeS, samples[i - 1].run.timeS);
  }
}

// The k-th periodic sample is due k periods after the sampler was made,
// never earlier, and is taken on the thread named for it.
TEST(StatsSamplerThreadTest, SamplesAreDueWholePeriodsAfterTheStartOnTheNamedThread) {
  constexpr auto kPeriod = std::chrono::milliseconds(40);
  std::atomic<int> fresh{0};
  std::mutex namesMutex;
  std::vector<std::string> threadNames;
  RunCounters counters;
  RecordingSink sink;
  StatsSampler sampler(kPeriod, 1,
                       [&](bool fromReport) {
                         if (!fromReport) {
                           // A Linux thread name has at most 15 characters and a terminator, so 16
                           // bytes hold it; "stats-sampler" has 13.
                           char name[16] = {};
                           pthread_getname_np(pthread_self(), name, sizeof(name));
                           std::lock_guard<std::mutex> lock(namesMutex);
                           threadNames.emplace_back(name);
                           // Raised after the name is stored, so three fresh reads mean three
                           // stored names.
                           ++fresh;
                         }
                         return std::vector<UserStatsReading>{reading(1, 1, 0, 0)};
                       },
                       counters, {&sink});
  sampler.start();
  while (fresh < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  sampler.stop(false);
  const std::vector<StatsSample> samples = sink.samples();
  ASSERT_GE(samples.size(), 3u);
  EXPECT_EQ(sink.finished(), 1);
  const double periodS = std::chrono::duration<double>(kPeriod).count();
  // With the 40 ms period the first sample must lie at 40 ms or later and the third at 120 ms or
  // later, with a margin of 1 ms.
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    // A late sample skips the periods it missed, so the i-th is at least
    // i + 1 periods in.
    EXPECT_GE(samples[i].run.timeS, (i + 1) * periodS - 1e-3);
  }
  std::lock_guard<std::mutex> lock(namesMutex);
  for (const std::string& name : threadNames) EXPECT_EQ(name, "stats-sampler");
}

// A stop before start is final: the later start is refused, and since nothing was started, neither
// the closing sample nor onFinish takes place, even with stop(true).
TEST(StatsSamplerThreadTest, StopBeforeStartSamplesNothing) {
  RunCounters counters;
  RecordingSink sink;
  StatsSampler sampler(std::chrono::milliseconds(20), 1,
                       [](bool) { return std::vector<UserStatsReading>(); }, counters, {&sink});
  sampler.stop(true);
  sampler.start();
  EXPECT_TRUE(sink.samples().empty());
  EXPECT_EQ(sink.finished(), 0);
}

}  // namespace
