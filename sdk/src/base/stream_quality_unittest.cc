#include "base/stream_quality.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumo {
namespace {

constexpr int64_t kMs = 1000;

zarvo::lumo::ReceivedStreamStats read(const StreamQuality& quality, int64_t nowUs) {
  zarvo::lumo::ReceivedStreamStats stats;
  quality.fill(&stats, nowUs);
  return stats;
}

// Frames at the given arrival times (ms), the first one a key frame.
std::unique_ptr<StreamQuality> framesAt(const std::vector<int64_t>& arrivalsMs) {
  auto quality = std::make_unique<StreamQuality>("cam", 0);
  for (size_t i = 0; i < arrivalsMs.size(); ++i) {
    quality->frameComplete(arrivalsMs[i] * kMs, i == 0, 50 * kMs);
  }
  return quality;
}

std::vector<int64_t> evenly(int64_t fromMs, int64_t stepMs, int count) {
  std::vector<int64_t> times;
  for (int i = 0; i < count; ++i) times.push_back(fromMs + i * stepMs);
  return times;
}

TEST(StreamQualityTest, FreezesAreGapsOfThreeMeanGapsOrTheMeanPlus150Ms) {
  struct Case {
    const char* name;
    std::vector<int64_t> arrivalsMs;
    int freezes;
    int64_t freezeMs;
  };
  auto paused = [](int64_t stepMs, int64_t pauseMs) {
    std::vector<int64_t> times = evenly(0, stepMs, 40);
    for (int64_t t : evenly(times.back() + pauseMs, stepMs, 40)) times.push_back(t);
    return times;
  };
  const Case cases[] = {
      {"steady 25 fps", evenly(0, 40, 80), 0, 0},
      {"189 ms at 25 fps is below 40 + 150", paused(40, 189), 0, 0},
      {"190 ms at 25 fps", paused(40, 190), 1, 190},
      {"2 s pause", paused(40, 2000), 1, 2000},
      {"at 2 fps 3 x 500 ms counts", paused(500, 1500), 1, 1500},
      {"at 2 fps 1499 ms does not", paused(500, 1499), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto quality = framesAt(c.arrivalsMs);
    const auto stats = read(*quality, c.arrivalsMs.back() * kMs);
    EXPECT_EQ(stats.freezes, c.freezes);
    EXPECT_EQ(stats.freeze_ms, c.freezeMs);
    EXPECT_EQ(stats.watched_ms, c.arrivalsMs.back() - c.arrivalsMs.front());
    EXPECT_EQ(stats.frames_received, static_cast<int64_t>(c.arrivalsMs.size()));
    EXPECT_EQ(stats.key_frames_received, 1);
  }
}

TEST(StreamQualityTest, FrameRateCoversTheLastTwoSeconds) {
  const auto quality = framesAt(evenly(0, 40, 250));  // 10 s at 25 fps
  EXPECT_DOUBLE_EQ(read(*quality, 9960 * kMs).frames_per_second, 25);
  EXPECT_DOUBLE_EQ(read(*quality, 10960 * kMs).frames_per_second, 12.5);  // half the window
  EXPECT_DOUBLE_EQ(read(*quality, 20000 * kMs).frames_per_second, 0);
}

TEST(StreamQualityTest, JitterFollowsRfc3550) {
  // 90 kHz timestamps 20 ms apart; arrivals alternately on time and 10 ms
  // late: every transit change is 10 ms, so the jitter tends to 10 ms.
  StreamQuality quality("cam", 0);
  for (int i = 0; i < 400; ++i) {
    const uint32_t timestamp = 4'294'000'000u + static_cast<uint32_t>(i) * 1800;  // wraps
    quality.packetInOrder(timestamp, (i * 20 + (i % 2) * 10) * kMs, 90000);
  }
  EXPECT_NEAR(read(quality, 0).jitter_ms, 10, 0.1);
  // Steady arrivals bring it back down.
  StreamQuality steady("cam", 0);
  for (int i = 0; i < 400; ++i) steady.packetInOrder(i * 1800, (i * 20 + 7) * kMs, 90000);
  EXPECT_EQ(read(steady, 0).jitter_ms, 0);
}

// A whole frame's arrival in one call counts what its three steps count:
// jitter, packets, frames, key frames, freezes, rate and latency alike.
TEST(StreamQualityTest, WholeFrameArrivalEqualsItsThreeSteps) {
  StreamQuality steps("cam", 0);
  StreamQuality whole("cam", 0);
  // Uneven arrivals with a freeze, key frames now and then, frames of 1 to
  // 9 packets, one of no packets and one of unknown latency.
  for (int i = 0; i < 120; ++i) {
    const uint32_t timestamp = static_cast<uint32_t>(i) * 3600;
    const int64_t at = (i * 40 + (i % 3) * 7 + (i >= 60 ? 900 : 0)) * kMs;
    const int64_t packets = i == 17 ? 0 : 1 + i % 9;
    const bool key = i % 25 == 0;
    const int64_t latency = i == 5 ? -1 : (30 + i % 11) * kMs;
    steps.packetsInOrder(timestamp, at, 90000, packets);
    steps.packetsReceived(packets);
    steps.frameComplete(at, key, latency);
    whole.wholeFrameArrived(timestamp, at, 90000, packets, key, latency);
  }
  const int64_t now = 6000 * kMs;
  const zarvo::lumo::ReceivedStreamStats a = read(steps, now);
  const zarvo::lumo::ReceivedStreamStats b = read(whole, now);
  EXPECT_EQ(a.frames_received, b.frames_received);
  EXPECT_EQ(a.key_frames_received, b.key_frames_received);
  EXPECT_EQ(a.frames_per_second, b.frames_per_second);
  EXPECT_EQ(a.freezes, b.freezes);
  EXPECT_GT(b.freezes, 0);
  EXPECT_EQ(a.freeze_ms, b.freeze_ms);
  EXPECT_EQ(a.watched_ms, b.watched_ms);
  EXPECT_EQ(a.jitter_ms, b.jitter_ms);
  EXPECT_EQ(a.packets_received, b.packets_received);
  EXPECT_EQ(a.packets_expected, b.packets_expected);
  EXPECT_EQ(a.frame_latency.counts(), b.frame_latency.counts());
  EXPECT_EQ(a.frame_latency.count(), 119);
}

TEST(StreamQualityTest, LossFirstFrameAndLatencyAreSummedPerUser) {
  StreamQuality a("a", 1000 * kMs);
  StreamQuality b("b", 1000 * kMs);
  a.packetsInOrder(0, 0, 90000, 90);
  a.packetsMissed(10);
  a.packetsLost(2);
  a.packetsReceived(98);
  b.packetsInOrder(0, 0, 90000, 100);
  b.packetsReceived(100);
  a.frameComplete(1100 * kMs, true, 40 * kMs);
  b.frameComplete(1300 * kMs, true, 80 * kMs);
  zarvo::lumo::MediaStats stats;
  stats.received_streams.resize(2);
  a.fill(&stats.received_streams[0], 2000 * kMs);
  b.fill(&stats.received_streams[1], 2000 * kMs);
  EXPECT_DOUBLE_EQ(stats.received_streams[0].missed_percent, 10);
  EXPECT_DOUBLE_EQ(stats.received_streams[0].lost_percent, 2);
  EXPECT_EQ(stats.received_streams[0].first_frame_ms, 100);
  sumReceivedStreams(&stats);
  EXPECT_EQ(stats.received.packets_missed, 10);
  EXPECT_DOUBLE_EQ(stats.received.missed_percent, 5);
  EXPECT_DOUBLE_EQ(stats.received.lost_percent, 1);
  EXPECT_EQ(stats.received.first_frame_ms, 300);  // the slowest stream's
  EXPECT_EQ(stats.received.frame_latency.count(), 2);
  EXPECT_NEAR(stats.received.latencyPercentileMs(100), 80, 2.5);
}

}  // namespace
}  // namespace lumo
