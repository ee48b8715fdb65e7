#include "lumobench/test_report.h"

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

std::string endMarker(const std::string& time) {
  return "==============[end:" + time + "]===============\r\n\r\n";
}

}  // namespace report
