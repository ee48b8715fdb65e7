// The SDK's own log: lines at or above the configured level go to the file
// named with ILumoEngine::setLogParams (and to stderr when asked). Filtered
// lines cost one atomic load.
#ifndef SDK_BASE_SDK_LOG_H_
#define SDK_BASE_SDK_LOG_H_

#include <atomic>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>

#include "rtc_base/mutex.h"

namespace lumo {

enum class LogLevel : int { kVerbose = 0, kDebug = 1, kInfo = 2, kWarning = 3, kError = 4 };

class SdkLog {
 public:
  static SdkLog& get();

  // level: words as described at ILumoEngine::setLogParams. False for an
  // unknown word or a file that cannot be opened (the old settings stay).
  bool configure(const std::string& level, const std::string& file, std::string* error);
  void setConsole(bool on);

  bool enabled(LogLevel level) const {
    return static_cast<int>(level) >= threshold_.load(std::memory_order_relaxed);
  }
  void write(LogLevel level, const char* file, int line, const std::string& text);

 private:
  SdkLog() = default;
  void updateThreshold() REQUIRES(mutex_);

  static constexpr int kOff = 100;
  std::atomic<int> threshold_{kOff};  // kOff while there is no sink
  rtc::Mutex mutex_;                  // guards everything below
  int level_ GUARDED_BY(mutex_) = static_cast<int>(LogLevel::kInfo);
  bool wallClock_ GUARDED_BY(mutex_) = false;
  bool console_ GUARDED_BY(mutex_) = false;
  FILE* file_ GUARDED_BY(mutex_) = nullptr;
};

// One line, written when the object dies.
class LogLine {
 public:
  LogLine(LogLevel level, const char* file, int line) : level_(level), file_(file), line_(line) {}
  ~LogLine() { SdkLog::get().write(level_, file_, line_, stream_.str()); }
  std::ostream& stream() { return stream_; }

 private:
  LogLevel level_;
  const char* file_;
  int line_;
  std::ostringstream stream_;
};

}  // namespace lumo

#define LUMO_LOG(sev)                                        \
  if (!::lumo::SdkLog::get().enabled(::lumo::LogLevel::sev)) \
    ;                                                        \
  else                                                       \
    ::lumo::LogLine(::lumo::LogLevel::sev, __FILE__, __LINE__).stream()

#endif  // SDK_BASE_SDK_LOG_H_
