/*
 * Formats trace lines and passes them to a single callback while the trace has users. CreateTrace
 * and ReturnTrace count the users; Add checks two atomics without locking, formats into a stack
 * buffer, and takes the lock only to deliver.
 */
#include "system_wrappers/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"

namespace webrtc {

namespace {

// The callback is called under this lock, so SetTraceCallback(nullptr)
// returns only once no call into the old callback is running.
struct TraceState {
  rtc::Mutex lock;
  int users GUARDED_BY(lock) = 0;
  TraceCallback* callback GUARDED_BY(lock) = nullptr;
};

TraceState& State() {
  static TraceState* state = new TraceState();  // lives to the end of the process
  return *state;
}

std::atomic<int> g_level_filter{kTraceDefault};
// Mirrors users > 0, so that ShouldAdd can turn a message away without the lock.
std::atomic<bool> g_active{false};

const char* LevelName(TraceLevel level) {
  switch (level) {
    case kTraceStateInfo:
      return "STATEINFO";
    case kTraceWarning:
      return "WARNING";
    case kTraceError:
      return "ERROR";
    case kTraceCritical:
      return "CRITICAL";
    case kTraceApiCall:
      return "APICALL";
    case kTraceModuleCall:
      return "MODULECALL";
    case kTraceMemory:
      return "MEMORY";
    case kTraceTimer:
      return "TIMER";
    case kTraceStream:
      return "STREAM";
    case kTraceDebug:
      return "DEBUG";
    case kTraceInfo:
      return "INFO";
    case kTraceTerseInfo:
      return "TERSEINFO";
    default:
      return "UNKNOWN";
  }
}

}  // namespace

void Trace::CreateTrace() {
  TraceState& s = State();
  rtc::MutexLock guard(&s.lock);
  ++s.users;
  g_active.store(true, std::memory_order_relaxed);
}

void Trace::ReturnTrace() {
  TraceState& s = State();
  rtc::MutexLock guard(&s.lock);
  // A surplus ReturnTrace leaves the count at zero, so the next CreateTrace still activates the
  // trace.
  if (s.users > 0) --s.users;
  g_active.store(s.users > 0, std::memory_order_relaxed);
}

void Trace::SetTraceCallback(TraceCallback* callback) {
  TraceState& s = State();
  rtc::MutexLock guard(&s.lock);
  s.callback = callback;
}

void Trace::set_level_filter(int filter) {
  g_level_filter.store(filter, std::memory_order_relaxed);
}

int Trace::level_filter() { return g_level_filter.load(std::memory_order_relaxed); }

// The filter is a bit mask: a level passes when it shares a bit with it, and a filter of 0 stops
// everything.
bool Trace::ShouldAdd(TraceLevel level) {
  return g_active.load(std::memory_order_relaxed) && (level & level_filter()) != 0;
}

void Trace::Add(TraceLevel level, TraceModule module, int32_t id, const char* format, ...) {
  if (!ShouldAdd(level)) return;
  char line[kMaxLineLength];
  int used = snprintf(line, sizeof(line), "(%s:%d:%d) ", LevelName(level), static_cast<int>(module),
                      static_cast<int>(id));
  va_list args;
  va_start(args, format);
  int text = vsnprintf(line + used, sizeof(line) - used, format, args);
  va_end(args);
  // vsnprintf returns the length the full text needs, not what it wrote. With a 100-byte buffer, a
  // line needing 130 is cut to 99 characters plus the terminator.
  int length = text < 0 ? used : used + text;
  if (length >= static_cast<int>(sizeof(line))) length = sizeof(line) - 1;  // cut

  TraceState& s = State();
  rtc::MutexLock guard(&s.lock);
  // Users are checked again because the last ReturnTrace may have run since ShouldAdd. Print must
  // not call back into Add or SetTraceCallback, which could block on the lock held here, and line
  // lives only until Add returns.
  if (s.callback && s.users > 0) s.callback->Print(level, line, length);
}

}  // namespace webrtc
