// Collects the glog lines of a test, to check what the code logged.
#ifndef TESTSUPPORT_LOG_CAPTURE_H_
#define TESTSUPPORT_LOG_CAPTURE_H_

#include <glog/logging.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Records every glog line from construction to destruction.
class LogCapture : public google::LogSink {
 public:
  struct Line {
    google::LogSeverity severity;
    std::string text;
  };

  LogCapture();
  ~LogCapture() override;

  void send(google::LogSeverity severity, const char* full_filename, const char* base_filename,
            int line, const google::LogMessageTime& time, const char* message,
            size_t message_len) override;

  // Lines at `severity` that contain `text`.
  int count(google::LogSeverity severity, const std::string& text) const;
  bool has(google::LogSeverity severity, const std::string& text) const {
    return count(severity, text) > 0;
  }
  // Waits until `n` lines at `severity` contain `text`.
  bool waitFor(google::LogSeverity severity, const std::string& text, int n = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::vector<Line> lines() const;

 private:
  int countLocked(google::LogSeverity severity, const std::string& text) const;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_added;
  std::vector<Line> m_lines;
};

#endif  // TESTSUPPORT_LOG_CAPTURE_H_
