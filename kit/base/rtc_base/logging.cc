/*
 * Turns log messages into text lines and hands them to stderr and to the registered sinks whose
 * thresholds let them through. A LogMessage collects its text in a stream; its destructor builds
 * the prefix, adds the newline and delivers the line under the state's lock. The functions that
 * change thresholds hold the same lock and then refresh g_min_loggable, the lowest threshold among
 * the outputs, which can be read without locking. The prefix switches are atomics because the
 * prefix is built before the lock is taken.
 */
#include "rtc_base/logging.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"
#include "rtc_base/timeutils.h"

namespace rtc {

namespace internal {
// Lowest severity that some output accepts, kept by UpdateMinLoggable; LS_NONE while stderr output
// is off and there are no sinks.
std::atomic<int> g_min_loggable{LS_NONE};
}  // namespace internal

namespace {

struct SinkEntry {
  LogSink* sink;
  LoggingSeverity min_severity;
};

// The outputs, behind one lock: delivery to the sinks is serialised, so a
// sink sees whole lines one at a time. The line prefixes are read without
// the lock, as each message is formatted before delivery.
struct LogState {
  rtc::Mutex lock;
  std::vector<SinkEntry> sinks GUARDED_BY(lock);
  LoggingSeverity debug_min GUARDED_BY(lock) = LS_NONE;
  std::atomic<bool> timestamps{false};
  std::atomic<bool> real_timestamps{false};
  std::atomic<bool> threads{false};
  // TimeMillis of the first message with an elapsed stamp; -1 until there is one.
  std::atomic<int64_t> first_message_ms{-1};
};

// Never deleted, so a message logged from a static destructor at exit still finds a live state.
LogState& State() {
  static LogState* state = new LogState();  // lives to the end of the process
  return *state;
}

// Set while this thread hands a line to the sinks, so a sink that logs does
// not recurse into itself.
thread_local bool t_in_sink = false;

// Has to run after each change to debug_min or to a sink's threshold, or g_min_loggable goes
// stale. With debug_min at LS_NONE and one sink at LS_INFO the result is LS_INFO.
void UpdateMinLoggable(LogState& s) REQUIRES(s.lock) {
  int min = s.debug_min;
  for (const SinkEntry& e : s.sinks) {
    if (e.min_severity < min) min = e.min_severity;
  }
  internal::g_min_loggable.store(min, std::memory_order_relaxed);
}

void AppendRealTimestamp(std::string* prefix) {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm;
  localtime_r(&secs, &tm);
  char buf[48];
  snprintf(buf, sizeof(buf), "%02d-%02d %02d:%02d:%02d.%03d ", tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  *prefix += buf;
}

// "[seconds:milliseconds] " since the first message that carried a stamp.
void AppendElapsedTimestamp(LogState& s, std::string* prefix) {
  int64_t now = TimeMillis();
  int64_t first = -1;
  // A failed exchange loads the stored start into first. If the first message comes at 5000 it
  // prints [000:000]; one at 6234 then reads 5000 back and prints [001:234].
  s.first_message_ms.compare_exchange_strong(first, now);  // keeps -1 when this is the first
  int64_t start = first < 0 ? now : first;
  // Another thread may have stored a start later than this thread's now, which was read before the
  // exchange; such a message counts as zero.
  int64_t elapsed = now > start ? now - start : 0;
  char buf[48];
  snprintf(buf, sizeof(buf), "[%03d:%03d] ", static_cast<int>(elapsed / 1000),
           static_cast<int>(elapsed % 1000));
  *prefix += buf;
}

void AppendThreadId(std::string* prefix) {
  // Cached per thread, so the system call is made once for each thread that logs with ids on.
  thread_local const unsigned long tid = static_cast<unsigned long>(syscall(SYS_gettid));
  char buf[24];
  snprintf(buf, sizeof(buf), "[%lx] ", tid);
  *prefix += buf;
}

std::string Prefix(LogState& s) {
  std::string prefix;
  // Wall-clock time wins when both kinds of stamp are switched on.
  if (s.real_timestamps.load(std::memory_order_relaxed)) {
    AppendRealTimestamp(&prefix);
  } else if (s.timestamps.load(std::memory_order_relaxed)) {
    AppendElapsedTimestamp(s, &prefix);
  }
  if (s.threads.load(std::memory_order_relaxed)) AppendThreadId(&prefix);
  return prefix;
}

// Compares the token with the name of each severity, case included. Without a match it returns
// false and leaves *severity unset.
bool ParseSeverity(const std::string& token, LoggingSeverity* severity) {
  for (int s = LS_SENSITIVE; s <= LS_NONE; ++s) {
    if (token == SeverityName(static_cast<LoggingSeverity>(s))) {
      *severity = static_cast<LoggingSeverity>(s);
      return true;
    }
  }
  return false;
}

}  // namespace

const char* SeverityName(LoggingSeverity severity) {
  switch (severity) {
    case LS_SENSITIVE:
      return "sensitive";
    case LS_VERBOSE:
      return "verbose";
    case LS_INFO:
      return "info";
    case LS_WARNING:
      return "warning";
    case LS_ERROR:
      return "error";
    // Covers LS_NONE, so ParseSeverity can read "none" back as that value.
    default:
      return "none";
  }
}

LogMessage::LogMessage(const char* /*file*/, int /*line*/, LoggingSeverity severity)
    : severity_(severity) {}

LogMessage::~LogMessage() {
  // Must come before the lock: this thread already holds it during delivery, and the mutex is not
  // recursive, so locking again would hang.
  if (t_in_sink) return;
  LogState& s = State();
  std::string line = Prefix(s);
  line += stream_.str();
  line += '\n';

  rtc::MutexLock guard(&s.lock);
  if (severity_ >= s.debug_min) fputs(line.c_str(), stderr);
  t_in_sink = true;
  // Sinks run with the lock held, so OnLogMessage must not call AddLogToStream, LogToDebug or
  // others that take it. In return, when RemoveLogToStream comes back, no other thread is still
  // inside that sink.
  for (const SinkEntry& e : s.sinks) {
    if (severity_ >= e.min_severity) e.sink->OnLogMessage(line);
  }
  t_in_sink = false;
}

// Adding a sink that is already registered only changes its threshold, so it does not get lines
// twice.
void LogMessage::AddLogToStream(LogSink* sink, LoggingSeverity min_severity) {
  LogState& s = State();
  rtc::MutexLock guard(&s.lock);
  bool found = false;
  for (SinkEntry& e : s.sinks) {
    if (e.sink == sink) {
      e.min_severity = min_severity;
      found = true;
    }
  }
  if (!found) s.sinks.push_back({sink, min_severity});
  UpdateMinLoggable(s);
}

void LogMessage::RemoveLogToStream(LogSink* sink) {
  LogState& s = State();
  rtc::MutexLock guard(&s.lock);
  for (auto it = s.sinks.begin(); it != s.sinks.end();) {
    it = it->sink == sink ? s.sinks.erase(it) : it + 1;
  }
  UpdateMinLoggable(s);
}

// A null sink asks for the lowest threshold among the sinks; a sink that is not registered gives
// LS_NONE.
LoggingSeverity LogMessage::GetLogToStream(LogSink* sink) {
  LogState& s = State();
  rtc::MutexLock guard(&s.lock);
  LoggingSeverity lowest = LS_NONE;
  for (const SinkEntry& e : s.sinks) {
    if (sink == nullptr && e.min_severity < lowest) lowest = e.min_severity;
    if (sink != nullptr && e.sink == sink) return e.min_severity;
  }
  return lowest;
}

void LogMessage::LogToDebug(LoggingSeverity min_severity) {
  LogState& s = State();
  rtc::MutexLock guard(&s.lock);
  s.debug_min = min_severity;
  UpdateMinLoggable(s);
}

LoggingSeverity LogMessage::GetLogToDebug() {
  LogState& s = State();
  rtc::MutexLock guard(&s.lock);
  return s.debug_min;
}

void LogMessage::LogTimestamps(bool on) { State().timestamps.store(on); }

void LogMessage::LogRealTimestamps(bool on) { State().real_timestamps.store(on); }

void LogMessage::LogThreads(bool on) { State().threads.store(on); }

// Reads words from left to right; a severity applies to the "debug" and "file" words after it. So
// "tstamp info debug warning file" turns on elapsed stamps, sets stderr to LS_INFO and the sinks
// to LS_WARNING. An output word before any severity gets LS_NONE, and unknown words are skipped.
void LogMessage::ConfigureLogging(const std::string& params) {
  LogState& s = State();
  rtc::MutexLock guard(&s.lock);
  LoggingSeverity current = LS_NONE;
  std::istringstream tokens(params);
  std::string token;
  while (tokens >> token) {
    LoggingSeverity parsed;
    if (ParseSeverity(token, &parsed)) {
      current = parsed;
    } else if (token == "debug") {
      s.debug_min = current;
    } else if (token == "file") {
      // Reaches only the sinks registered at this moment; later ones bring their own threshold.
      for (SinkEntry& e : s.sinks) e.min_severity = current;
    } else if (token == "tstamp") {
      s.timestamps.store(true);
    } else if (token == "realtstamp") {
      s.real_timestamps.store(true);
    } else if (token == "thread") {
      s.threads.store(true);
    }
  }
  UpdateMinLoggable(s);
}

void LogMessage::LogToDebugOutput(LoggingSeverity severity, const std::string& text) {
  // GetLogToDebug takes and releases the lock itself, so this must not be called with it held.
  if (severity < GetLogToDebug()) return;
  fputs(text.c_str(), stderr);
}

void LogMessage::ResetForTesting() {
  LogState& s = State();
  rtc::MutexLock guard(&s.lock);
  s.sinks.clear();
  s.debug_min = LS_NONE;
  s.timestamps.store(false);
  s.real_timestamps.store(false);
  s.threads.store(false);
  // Makes the next message with an elapsed stamp start again from zero.
  s.first_message_ms.store(-1);
  UpdateMinLoggable(s);
}

}  // namespace rtc
