#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "rtc_base/logging.h"

namespace clipdeck_test {

// Collects the kit log lines of at least `min_severity` written while it
// lives. Lines may arrive from any thread.
class LogCapture : public rtc::LogSink {
 public:
  explicit LogCapture(rtc::LoggingSeverity min_severity = rtc::LS_VERBOSE) {
    rtc::LogMessage::AddLogToStream(this, min_severity);
  }
  ~LogCapture() override { rtc::LogMessage::RemoveLogToStream(this); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void OnLogMessage(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message);
  }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // How many lines contain `text`.
  int Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace clipdeck_test
