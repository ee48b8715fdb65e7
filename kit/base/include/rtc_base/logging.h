// The platform log: a message stream with severities, registered sinks with a
// minimum severity each, and a configuration string.
//
//   RTC_LOG(LS_INFO) << "opened " << name;
//   RTC_LOG_F(LS_WARNING) << "queue full";          // "<function>: queue full"
//   RTC_LOG_V(rtc::logicLogLevel()) << "frame " << ts;  // severity as a value
//
// A statement whose severity no output accepts costs one relaxed atomic load:
// the stream operands are not evaluated at all.
//
// Not exported from libclipdeck: hosts log through zarvo::AvmLogMessage.
#ifndef KIT_RTC_BASE_LOGGING_H_
#define KIT_RTC_BASE_LOGGING_H_

#include <atomic>
#include <sstream>
#include <string>

namespace rtc {

enum LoggingSeverity {
  LS_SENSITIVE = 0,
  LS_VERBOSE = 1,
  LS_INFO = 2,
  LS_WARNING = 3,
  LS_ERROR = 4,
  LS_NONE = 5,
};

// Receives every finished line (ending with a newline) at or above the
// severity it was registered with. Called on the logging thread; a sink must
// not log from inside OnLogMessage (such nested lines are dropped).
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void OnLogMessage(const std::string& message) = 0;
};

namespace internal {
// The lowest severity any output accepts; LS_NONE until configured.
extern std::atomic<int> g_min_loggable;
}  // namespace internal

class LogMessage {
 public:
  // The source position is accepted for the callers' convention; lines do
  // not show it.
  LogMessage(const char* file, int line, LoggingSeverity severity);
  ~LogMessage();  // emits the line
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

  static bool Loggable(LoggingSeverity severity) {
    return severity >= internal::g_min_loggable.load(std::memory_order_relaxed);
  }

  // Registers a sink, or changes the severity of one already registered.
  static void AddLogToStream(LogSink* sink, LoggingSeverity min_severity);
  static void RemoveLogToStream(LogSink* sink);
  // The severity of a registered sink, or of the lowest one for null.
  static LoggingSeverity GetLogToStream(LogSink* sink = nullptr);

  // Standard error output ("debug" output); LS_NONE until configured.
  static void LogToDebug(LoggingSeverity min_severity);
  static LoggingSeverity GetLogToDebug();

  static void LogTimestamps(bool on);
  static void LogRealTimestamps(bool on);
  static void LogThreads(bool on);

  // Blank-separated tokens, applied left to right: a level name
  // ("sensitive", "verbose", "info", "warning", "error", "none") sets the
  // current level; "debug" gives standard error the current level; "file"
  // gives every registered sink the current level; "tstamp", "realtstamp"
  // and "thread" switch the line prefixes on. Unknown tokens are ignored.
  static void ConfigureLogging(const std::string& params);

  // Writes text straight to standard error when severity passes the debug
  // output's minimum (not to sinks, no prefix).
  static void LogToDebugOutput(LoggingSeverity severity, const std::string& text);

  // Resets every setting and registration to the start-up state. For tests.
  static void ResetForTesting();

 private:
  LoggingSeverity severity_;
  std::ostringstream stream_;
};

// Turns the stream expression into void so it fits the ?: of RTC_LOG_V.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

// The severities of the library's per-frame processing messages and of its
// periodic statistics messages. Fixed; inline so a filtered per-frame
// statement stays one load and one compare.
inline constexpr LoggingSeverity loglevel_logic_ = LS_VERBOSE;
inline constexpr LoggingSeverity loglevel_stats_ = LS_INFO;
inline LoggingSeverity logicLogLevel() { return loglevel_logic_; }
inline LoggingSeverity statsLogLevel() { return loglevel_stats_; }

// Severity name as used in configuration strings.
const char* SeverityName(LoggingSeverity severity);

}  // namespace rtc

#define RTC_LOG_V(sev)                                               \
  !rtc::LogMessage::Loggable(static_cast<rtc::LoggingSeverity>(sev)) \
      ? (void)0                                                      \
      : rtc::LogMessageVoidify() &                                   \
            rtc::LogMessage(__FILE__, __LINE__, static_cast<rtc::LoggingSeverity>(sev)).stream()

#define RTC_LOG(sev) RTC_LOG_V(rtc::sev)
#define RTC_LOG_F(sev) RTC_LOG(sev) << __func__ << ": "
#define RTC_LOG_FV(sev) RTC_LOG_V(sev) << __func__ << ": "

#endif  // KIT_RTC_BASE_LOGGING_H_
