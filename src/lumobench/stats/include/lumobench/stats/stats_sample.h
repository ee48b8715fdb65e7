// What the statistics sampler reads each period and what it hands to its
// outputs (time series, console line, metrics endpoint).
#ifndef LUMOBENCH_STATS_SAMPLE_H_
#define LUMOBENCH_STATS_SAMPLE_H_

#include <zarvo/lumo/stats.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumobench/stats/drop_counts.h"

// One user's SDK statistics at one moment.
struct UserStatsReading {
  unsigned int room = 0;       // room index, 1-based
  unsigned int userIndex = 0;  // user index in its room, 1-based
  std::string userId;
  bool joined = false;
  zarvo::lumo::MediaStats audio;
  zarvo::lumo::MediaStats video;
  // published_video::fedBytes when the statistics were read.
  int64_t fedVideoBytes = 0;
  // Video bytes this user's subscriptions should have carried up to then:
  // what each subscribed publisher sent since the subscription (its bytes
  // sent scaled by the share of its feed that came after). Filled by the
  // room, which knows the publishers; -1 when nothing was subscribed.
  double videoExpectedBytes = -1;
  int32_t joinMs = -1;  // join request to joined; -1 before
  // The decode check of this user, when it has one.
  bool decodeChecked = false;
  int64_t framesDecoded = 0;
  int64_t decodeErrors = 0;
};

// One row of the time series: one user in one period. Byte, packet and
// NACK counts are cumulative; the rates cover the period that ends here.
struct UserStatsRow {
  unsigned int room = 0;
  unsigned int userIndex = 0;
  std::string userId;
  bool joined = false;
  int64_t videoSentBytes = 0;
  int64_t videoRecvBytes = 0;
  int64_t audioSentBytes = 0;
  int64_t audioRecvBytes = 0;
  int64_t videoSentPackets = 0;
  int64_t videoRecvPackets = 0;
  int64_t audioSentPackets = 0;
  int64_t audioRecvPackets = 0;
  int64_t packetsLost = 0;
  int64_t nacks = 0;      // video NACKs sent and received
  int32_t latencyMs = 0;  // video latency while video arrives, else audio
  int32_t audioLatencyMs = 0;
  int32_t videoLatencyMs = 0;
  double videoSentKbps = 0;
  double videoRecvKbps = 0;
  double audioSentKbps = 0;
  double audioRecvKbps = 0;
  // What the user saw of the video it subscribed to, summed over its
  // subscriptions (counts and times cumulative; the frame rate over the
  // SDK's last 2 seconds).
  int64_t framesReceived = 0;
  int64_t keyFramesReceived = 0;
  double framesPerSecond = 0;
  int32_t freezes = 0;
  int64_t freezeMs = 0;
  int64_t watchedMs = 0;
  double jitterMs = 0;
  int64_t packetsMissed = 0;  // before retransmission
  double missedPercent = 0;
  double lostPercent = 0;  // not recovered
  int32_t firstFrameMs = -1;
  int32_t joinMs = -1;
  zarvo::lumo::LatencyHistogram frameLatency;
  bool decodeChecked = false;
  int64_t framesDecoded = 0;
  int64_t decodeErrors = 0;
  // Cumulative, audio and video together.
  DropCounts packetDrops;

  double freezeRatio() const {
    return watchedMs > 0 ? static_cast<double>(freezeMs) / static_cast<double>(watchedMs) : 0;
  }
};

// The run as a whole in one period.
struct RunStatsFigures {
  double timeS = 0;  // since the sampler started
  int64_t roomsCreated = 0;
  int64_t roomsFailed = 0;
  int64_t usersJoined = 0;  // users in a room right now
  int64_t usersTarget = 0;
  int64_t joinsFailed = 0;
  int64_t reconnects = 0;
  int64_t drops = 0;
  int64_t publishFailed = 0;
  int64_t subscribeFailed = 0;
  double cpuPercent = 0;  // of one core, over the period
  int64_t rssBytes = 0;
  double sendKbps = 0;  // every user, audio and video
  double recvKbps = 0;
  // Every user's received video frames together.
  int64_t framesReceived = 0;
  int32_t freezes = 0;
  int64_t freezeMs = 0;
  int64_t watchedMs = 0;
  zarvo::lumo::LatencyHistogram frameLatency;

  int64_t failures() const {
    return roomsFailed + joinsFailed + drops + publishFailed + subscribeFailed;
  }
};

struct StatsSample {
  RunStatsFigures run;
  std::vector<UserStatsRow> users;
  std::vector<UserStatsReading> readings;  // what the rows were made of
};

// Receives every sample, on the sampler's thread (and the final one on the
// thread that stops the sampler).
class IStatsSink {
 public:
  virtual void onSample(const StatsSample& sample) = 0;
  // The run is over: no more samples.
  virtual void onFinish() {}
  virtual ~IStatsSink() = default;
};

#endif  // LUMOBENCH_STATS_SAMPLE_H_
