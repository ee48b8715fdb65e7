#include "lumobench/report/time_series_writer.h"

#include <glog/logging.h>

#include <cstring>
#include <utility>

#include "lumobench/report/json_text.h"

namespace {

std::string integer(int64_t value) { return std::to_string(value); }

std::string real(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, value);
  return buffer;
}

// A CSV field is quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

TimeSeriesWriter::TimeSeriesWriter(std::string csvPath, std::string jsonlPath, StatsRows rows)
    : m_csvPath(std::move(csvPath)), m_jsonlPath(std::move(jsonlPath)), m_rows(rows) {}

std::vector<TimeSeriesWriter::Field> TimeSeriesWriter::fields(const RunStatsFigures& run,
                                                              const UserStatsRow& u) {
  return {
      {"time_s", real(run.timeS, 3), false},
      {"room", integer(u.room), false},
      {"user", u.userId, true},
      {"user_index", integer(u.userIndex), false},
      {"joined", u.joined ? "1" : "0", false},
      {"video_sent_bytes", integer(u.videoSentBytes), false},
      {"video_recv_bytes", integer(u.videoRecvBytes), false},
      {"audio_sent_bytes", integer(u.audioSentBytes), false},
      {"audio_recv_bytes", integer(u.audioRecvBytes), false},
      {"nacks", integer(u.nacks), false},
      {"latency_ms", integer(u.latencyMs), false},
      {"video_sent_kbps", real(u.videoSentKbps, 2), false},
      {"video_recv_kbps", real(u.videoRecvKbps, 2), false},
      {"audio_sent_kbps", real(u.audioSentKbps, 2), false},
      {"audio_recv_kbps", real(u.audioRecvKbps, 2), false},
      {"audio_latency_ms", integer(u.audioLatencyMs), false},
      {"video_latency_ms", integer(u.videoLatencyMs), false},
      {"video_sent_packets", integer(u.videoSentPackets), false},
      {"video_recv_packets", integer(u.videoRecvPackets), false},
      {"audio_sent_packets", integer(u.audioSentPackets), false},
      {"audio_recv_packets", integer(u.audioRecvPackets), false},
      {"packets_lost", integer(u.packetsLost), false},
      {"rooms_created", integer(run.roomsCreated), false},
      {"rooms_failed", integer(run.roomsFailed), false},
      {"users_joined", integer(run.usersJoined), false},
      {"users_target", integer(run.usersTarget), false},
      {"joins_failed", integer(run.joinsFailed), false},
      {"reconnects", integer(run.reconnects), false},
      {"drops", integer(run.drops), false},
      {"cpu_percent", real(run.cpuPercent, 1), false},
      {"rss_bytes", integer(run.rssBytes), false},
      {"publish_failed", integer(run.publishFailed), false},
      {"subscribe_failed", integer(run.subscribeFailed), false},
      {"frames_received", integer(u.framesReceived), false},
      {"key_frames", integer(u.keyFramesReceived), false},
      {"fps", real(u.framesPerSecond, 2), false},
      {"freezes", integer(u.freezes), false},
      {"freeze_ms", integer(u.freezeMs), false},
      {"watched_ms", integer(u.watchedMs), false},
      {"freeze_ratio", real(u.freezeRatio(), 4), false},
      {"jitter_ms", real(u.jitterMs, 2), false},
      {"packets_missed", integer(u.packetsMissed), false},
      {"missed_pct", real(u.missedPercent, 3), false},
      {"loss_pct", real(u.lostPercent, 3), false},
      {"first_frame_ms", integer(u.firstFrameMs), false},
      {"join_ms", integer(u.joinMs), false},
      {"latency_p50_ms", real(u.frameLatency.percentileMs(50), 2), false},
      {"latency_p95_ms", real(u.frameLatency.percentileMs(95), 2), false},
      {"latency_p99_ms", real(u.frameLatency.percentileMs(99), 2), false},
      {"frames_decoded", u.decodeChecked ? integer(u.framesDecoded) : "", false},
      {"decode_errors", u.decodeChecked ? integer(u.decodeErrors) : "", false},
      {"run_latency_p50_ms", real(run.frameLatency.percentileMs(50), 2), false},
      {"run_latency_p95_ms", real(run.frameLatency.percentileMs(95), 2), false},
      {"run_latency_p99_ms", real(run.frameLatency.percentileMs(99), 2), false},
      // Added after the columns above, which stay where readers find them.
      {"packets_send_dropped", integer(u.packetDrops.sendDropped), false},
      {"packets_receive_dropped", integer(u.packetDrops.receiveDropped), false},
      {"plis_sent", integer(u.packetDrops.plisSent), false},
  };
}

std::string TimeSeriesWriter::csvHeader() {
  std::string header;
  for (const Field& f : fields(RunStatsFigures(), UserStatsRow())) {
    if (!header.empty()) header += ',';
    header += f.name;
  }
  return header + "\n";
}

std::string TimeSeriesWriter::csvLine(const std::vector<Field>& row) {
  std::string line;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) line += ',';
    line += csvField(row[i].value);
  }
  return line + "\n";
}

std::string TimeSeriesWriter::jsonLine(const std::vector<Field>& row) {
  std::string line = "{";
  line.reserve(1024);
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) line += ',';
    // Column names are plain identifiers: quoted as they are.
    line += '"';
    line += row[i].name;
    line += "\":";
    // A number without a value (a figure this user has not) is null.
    line += row[i].text ? jsonString(row[i].value) : row[i].value.empty() ? "null" : row[i].value;
  }
  return line + "}\n";
}

bool TimeSeriesWriter::open() {
  if (m_csv && m_jsonl) return true;
  if (m_failed) return false;
  m_csv.reset(std::fopen(m_csvPath.c_str(), "w"));
  m_jsonl.reset(std::fopen(m_jsonlPath.c_str(), "w"));
  if (!m_csv || !m_jsonl) {
    LOG(ERROR) << "[Stats] cannot write the time series " << m_csvPath << " / " << m_jsonlPath
               << ": " << std::strerror(errno);
    m_csv.reset();
    m_jsonl.reset();
    m_failed = true;
    return false;
  }
  const std::string header = csvHeader();
  std::fwrite(header.data(), 1, header.size(), m_csv.get());
  LOG(INFO) << "[Stats] time series in " << m_csvPath << " and " << m_jsonlPath;
  return true;
}

void TimeSeriesWriter::onSample(const StatsSample& sample) {
  if (!open()) return;
  // A period without users still records the run's figures, in one row of
  // room 0 and no user.
  static const std::vector<UserStatsRow> kNoUser(1);
  const std::vector<UserStatsRow> rows = rowsOf(sample.users, m_rows);
  const std::vector<UserStatsRow>& users = rows.empty() ? kNoUser : rows;
  for (const UserStatsRow& user : users) {
    const std::vector<Field> row = fields(sample.run, user);
    const std::string csv = csvLine(row);
    const std::string json = jsonLine(row);
    std::fwrite(csv.data(), 1, csv.size(), m_csv.get());
    std::fwrite(json.data(), 1, json.size(), m_jsonl.get());
  }
  std::fflush(m_csv.get());
  std::fflush(m_jsonl.get());
}

void TimeSeriesWriter::onFinish() {
  m_csv.reset();
  m_jsonl.reset();
}
