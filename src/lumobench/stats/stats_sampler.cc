/*
 * Turns cumulative per-user readings into rows with rates, and into run totals, once per period. A
 * task that reschedules itself calls sampleOnce, which fetches the readings, builds a row per user
 * through rowFor, adds the rows up and passes the sample to the sinks. The rates depend on state
 * carried from one sample to the next: each user's last reading, the last sample time and the last
 * CPU reading. Periodic sampling needs start before stop, and stop can take one closing sample on
 * its caller's thread.
 */
#include "lumobench/stats/stats_sampler.h"

#include <utility>

namespace {

// 25000 bytes in 0.2 s are 200 kilobits, so 1000 kbps; an interval of zero or less gives 0 instead
// of a division.
double kbps(int64_t bytes, double seconds) {
  return seconds > 0 ? bytes * 8.0 / 1000.0 / seconds : 0;
}

// A user whose counters went backwards was joined anew: its counts start
// from zero again.
bool countersRestarted(const UserStatsReading& now, const UserStatsReading& before) {
  // One of the four byte counts going down is enough. Equal counts are no restart, so an idle user
  // keeps its history.
  return now.video.bytes_sent < before.video.bytes_sent ||
         now.video.bytes_received < before.video.bytes_received ||
         now.audio.bytes_sent < before.audio.bytes_sent ||
         now.audio.bytes_received < before.audio.bytes_received;
}

}  // namespace

StatsSampler::StatsSampler(std::chrono::milliseconds period, int64_t usersTarget, Reader reader,
                           const RunCounters& counters, std::vector<IStatsSink*> sinks)
    : m_period(period),
      m_usersTarget(usersTarget),
      m_reader(std::move(reader)),
      m_counters(counters),
      m_sinks(std::move(sinks)),
      m_start(std::chrono::steady_clock::now()),
      m_lastUsage(ProcessUsage::now()),
      // Named, so that its share of the CPU can be told apart.
      m_thread("stats-sampler") {}

// Ends the sampling without a closing sample; has no effect after an earlier stop.
StatsSampler::~StatsSampler() { stop(false); }

void StatsSampler::start() {
  std::lock_guard<std::mutex> lock(m_controlMutex);
  // A period of zero or less disables the sampling: m_started stays false, so stop neither samples
  // nor finishes the sinks.
  if (m_started || m_stopped || m_period.count() <= 0) return;
  m_started = true;
  m_thread.start();
  // Each sample is due at start + k periods, whatever the sampling cost.
  scheduleSample(m_start + m_period);
}

void StatsSampler::stop(bool finalSample) {
  std::lock_guard<std::mutex> lock(m_controlMutex);
  if (m_stopped) return;
  m_stopped = true;
  // Waits for a sample in hand; the next one, not yet due, is dropped.
  m_thread.stop();
  if (!m_started) return;  // nothing was sampled, nothing to finish
  // The sampler thread has stopped by now, so this sample follows the last periodic one and the
  // sinks see them in order.
  if (finalSample) sampleOnce(true);
  for (IStatsSink* sink : m_sinks) sink->onFinish();
}

void StatsSampler::scheduleSample(std::chrono::steady_clock::time_point due) {
  // Refused once stop has begun: the sampling ends with the sample in hand.
  m_thread.postAt(
      [this, due] {
        sampleOnce(false);
        const auto now = std::chrono::steady_clock::now();
        // With a 1 s period, a sample due at 3 s that ends at 5.2 s is followed by one due at 6 s,
        // still on the original grid.
        auto next = due + m_period;
        while (next <= now) next += m_period;  // a late sample skips what it missed
        scheduleSample(next);
      },
      due);
}

double StatsSampler::secondsSinceStart() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void StatsSampler::sampleOnce(bool reported) {
  const std::vector<UserStatsReading> readings = m_reader(reported);
  const RunCountersSnapshot counters = m_counters.snapshot();
  std::lock_guard<std::mutex> lock(m_sampleMutex);
  StatsSample sample;
  RunStatsFigures& run = sample.run;
  run.timeS = secondsSinceStart();
  const ProcessUsage usage = ProcessUsage::now();
  // For the first sample the interval starts at construction, when m_lastUsage was read and
  // m_lastTimeS was 0.
  run.cpuPercent = cpuPercent(m_lastUsage, usage, run.timeS - m_lastTimeS);
  run.rssBytes = usage.rssBytes;
  run.roomsCreated = counters.roomsCreated;
  run.roomsFailed = counters.roomsFailed;
  run.joinsFailed = counters.joinsFailed;
  run.reconnects = counters.reconnects;
  run.drops = counters.drops;
  run.publishFailed = counters.publishFailed;
  run.subscribeFailed = counters.subscribeFailed;
  run.usersTarget = m_usersTarget;
  sample.users.reserve(readings.size());
  for (const UserStatsReading& reading : readings) {
    sample.users.push_back(rowFor(reading, run.timeS));
    const UserStatsRow& row = sample.users.back();
    if (row.joined) ++run.usersJoined;
    run.sendKbps += row.videoSentKbps + row.audioSentKbps;
    run.recvKbps += row.videoRecvKbps + row.audioRecvKbps;
    run.framesReceived += row.framesReceived;
    run.freezes += row.freezes;
    run.freezeMs += row.freezeMs;
    run.watchedMs += row.watchedMs;
    run.frameLatency.merge(row.frameLatency);
  }
  sample.readings = readings;
  // Updated only after the rows are built, because rowFor takes the old m_lastTimeS as the start
  // of the interval for users without a usable previous reading.
  m_lastUsage = usage;
  m_lastTimeS = run.timeS;
  // The sinks run with m_sampleMutex held, so onSample must not call sampleOnce; a slow sink also
  // delays the next sample.
  for (IStatsSink* sink : m_sinks) sink->onSample(sample);
}

// Must run under m_sampleMutex, as it reads and then replaces this user's entry in m_previous.
UserStatsRow StatsSampler::rowFor(const UserStatsReading& reading, double timeS) {
  UserStatsRow row;
  row.room = reading.room;
  row.userIndex = reading.userIndex;
  row.userId = reading.userId;
  row.joined = reading.joined;
  const zarvo::lumo::MediaStats& a = reading.audio;
  const zarvo::lumo::MediaStats& v = reading.video;
  row.videoSentBytes = v.bytes_sent;
  row.videoRecvBytes = v.bytes_received;
  row.audioSentBytes = a.bytes_sent;
  row.audioRecvBytes = a.bytes_received;
  row.videoSentPackets = v.packets_sent;
  row.videoRecvPackets = v.packets_received;
  row.audioSentPackets = a.packets_sent;
  row.audioRecvPackets = a.packets_received;
  row.packetsLost = a.packets_lost + v.packets_lost;
  row.nacks = static_cast<int64_t>(v.nack_sent) + v.nack_received;
  row.audioLatencyMs = a.latency;
  row.videoLatencyMs = v.latency;
  row.latencyMs = v.packets_received > 0 ? v.latency : a.latency;
  const zarvo::lumo::ReceivedVideoStats& seen = v.received;
  row.framesReceived = seen.frames_received;
  row.keyFramesReceived = seen.key_frames_received;
  row.framesPerSecond = seen.frames_per_second;
  row.freezes = seen.freezes;
  row.freezeMs = seen.freeze_ms;
  row.watchedMs = seen.watched_ms;
  row.jitterMs = seen.jitter_ms;
  row.packetsMissed = seen.packets_missed;
  row.missedPercent = seen.missed_percent;
  row.lostPercent = seen.lost_percent;
  row.firstFrameMs = seen.first_frame_ms;
  row.joinMs = reading.joinMs;
  row.frameLatency = seen.frame_latency;
  row.decodeChecked = reading.decodeChecked;
  row.framesDecoded = reading.framesDecoded;
  row.decodeErrors = reading.decodeErrors;
  row.packetDrops = DropCounts::of(a, v);

  // The rates come from the difference to this user's previous sample; a
  // user seen for the first time counts from zero since the last sample.
  const UserKey key{reading.room, reading.userIndex, reading.userId};
  Previous before;
  before.timeS = m_lastTimeS;
  auto it = m_previous.find(key);
  // After a restart from 90000 to 3000 bytes the old reading is ignored, so the rate stands for
  // 3000 bytes rather than for a negative difference.
  if (it != m_previous.end() && !countersRestarted(reading, it->second.reading)) {
    before = it->second;
  }
  const double seconds = timeS - before.timeS;
  const zarvo::lumo::MediaStats& pa = before.reading.audio;
  const zarvo::lumo::MediaStats& pv = before.reading.video;
  row.videoSentKbps = kbps(v.bytes_sent - pv.bytes_sent, seconds);
  row.videoRecvKbps = kbps(v.bytes_received - pv.bytes_received, seconds);
  row.audioSentKbps = kbps(a.bytes_sent - pa.bytes_sent, seconds);
  row.audioRecvKbps = kbps(a.bytes_received - pa.bytes_received, seconds);
  // Stored after a restart too, so the next period is measured from the new counts.
  m_previous[key] = Previous{reading, timeS};
  return row;
}
