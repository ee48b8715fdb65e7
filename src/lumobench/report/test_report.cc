#include "lumobench/report/test_report.h"

#include <glog/logging.h>

#include <cstdio>
#include <memory>

namespace report {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool appendStatusdata(const std::string& path, const char* data, int len) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "a+"));
  if (!file) {
    LOG(ERROR) << "open test report file failed. file=" << path;
    return false;
  }
  if (len > 0) {
    std::fwrite(data, 1, static_cast<size_t>(len), file.get());
  }
  return true;
}

std::string beginMarker(const std::string& time, const std::string& roomId) {
  return "==============[begin:" + time + "]=============== ,roomid=" + roomId + "\r\n";
}

std::string createRoomRecord(const std::string& roomId, int result, unsigned int callId) {
  char numbers[32];
  std::snprintf(numbers, sizeof(numbers), "%d,%d", result, static_cast<int>(callId));
  return "[create room] roomId:" + roomId + ",result: " + numbers + "\r\n";
}

std::string failureLines(const RunCountersSnapshot& c) {
  const std::pair<const char*, int64_t> kinds[] = {
      {"rooms", c.roomsFailed},     {"joins", c.joinsFailed},         {"drops", c.drops},
      {"publish", c.publishFailed}, {"subscribe", c.subscribeFailed}, {"reconnects", c.reconnects},
  };
  std::string lines;
  for (const auto& [kind, count] : kinds) {
    lines += std::string("[failures] ") + kind + "=" + std::to_string(count) + "\r\n";
  }
  return lines;
}

std::string receivedVideoLine(const std::vector<UserStatsReading>& users) {
  if (users.empty()) return "";
  zarvo::lumo::LatencyHistogram latency;
  int64_t frames = 0;
  int64_t freezes = 0;
  int64_t freezeMs = 0;
  int64_t watchedMs = 0;
  for (const UserStatsReading& user : users) {
    const zarvo::lumo::ReceivedVideoStats& seen = user.video.received;
    latency.merge(seen.frame_latency);
    frames += seen.frames_received;
    freezes += seen.freezes;
    freezeMs += seen.freeze_ms;
    watchedMs += seen.watched_ms;
  }
  char line[256];
  std::snprintf(line, sizeof(line),
                "[run] video frames:%lld,freezes:%lld,freeze ratio:%.4f,"
                "latency p50:%.1fms,p95:%.1fms,p99:%.1fms\r\n",
                static_cast<long long>(frames), static_cast<long long>(freezes),
                watchedMs > 0 ? static_cast<double>(freezeMs) / watchedMs : 0.0,
                latency.percentileMs(50), latency.percentileMs(95), latency.percentileMs(99));
  return line;
}

std::string packetsLine(const std::vector<UserStatsReading>& users) {
  if (users.empty()) return "";
  DropCounts drops;
  for (const UserStatsReading& user : users) drops += DropCounts::of(user.audio, user.video);
  return "[packets] " + drops.text() + "\r\n";
}

std::string endMarker(const std::string& time) {
  return "==============[end:" + time + "]===============\r\n\r\n";
}

}  // namespace report
