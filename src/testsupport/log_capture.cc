#include "testsupport/log_capture.h"

LogCapture::LogCapture() { google::AddLogSink(this); }

LogCapture::~LogCapture() { google::RemoveLogSink(this); }

void LogCapture::send(google::LogSeverity severity, const char* full_filename,
                      const char* base_filename, int line, const google::LogMessageTime& time,
                      const char* message, size_t message_len) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back({severity, std::string(message, message_len)});
  }
  m_added.notify_all();
}

int LogCapture::count(google::LogSeverity severity, const std::string& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return countLocked(severity, text);
}

bool LogCapture::waitFor(google::LogSeverity severity, const std::string& text, int n,
                         std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_added.wait_for(lock, timeout, [&] { return countLocked(severity, text) >= n; });
}

std::vector<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

int LogCapture::countLocked(google::LogSeverity severity, const std::string& text) const {
  int n = 0;
  for (const Line& line : m_lines) {
    if (line.severity == severity && line.text.find(text) != std::string::npos) {
      ++n;
    }
  }
  return n;
}
