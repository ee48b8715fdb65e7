#include "comm/ffmpeg_log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

#include "comm/url_password.h"
#include "rtc_base/logging.h"
#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"

int g_avlog_level = AV_LOG_INFO;

namespace {

constexpr size_t kBufferSize = 2048;

// The buffer and the pending line are shared by every FFmpeg thread.
struct Bridge {
  rtc::Mutex lock;
  char szbuf[kBufferSize] GUARDED_BY(lock);
  std::string logcache GUARDED_BY(lock);  // the start of a line not yet ended
};

Bridge& TheBridge() {
  static Bridge* bridge = new Bridge();  // FFmpeg may log until the process ends
  return *bridge;
}

rtc::LoggingSeverity severityOf(int level) {
  if (level >= 25) return rtc::LS_INFO;
  if (level >= 17) return rtc::LS_WARNING;
  return rtc::LS_ERROR;
}

// FFmpeg lines enter the log like the player's own FFmpeg messages, with
// the passwords of the URLs FFmpeg names hidden.
void logFFmpegLine(rtc::LoggingSeverity severity, const std::string& text) {
  RTC_LOG_V(severity) << "FFmpeg:" << hideUrlPasswords(text);
}

// Formats one message into the bridge. True with *line set when the message
// ends a line (the pieces before it come first); the line is then logged by
// the caller.
bool takeLine(Bridge& b, const char* format, va_list args, std::string* line) REQUIRES(b.lock) {
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(b.szbuf, sizeof(b.szbuf), format, args);
  if (length < 0) {
    va_end(copy);
    return false;
  }
  if (static_cast<size_t>(length) >= sizeof(b.szbuf)) {
    // Too long for the buffer: shown whole, not logged.
    std::string whole(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(&whole[0], whole.size(), format, copy);
    whole.resize(static_cast<size_t>(length));
    fputs(hideUrlPasswords(whole).c_str(), stdout);
    va_end(copy);
    return false;
  }
  va_end(copy);

  if (length > 0 && b.szbuf[length - 1] == '\n') {
    b.szbuf[length - 1] = '\0';
    b.logcache += b.szbuf;
    *line = std::move(b.logcache);
    b.logcache.clear();
    return true;
  }
  b.logcache += b.szbuf;
  return false;
}

}  // namespace

void FFmpegLogFunc(void* /*context*/, int level, const char* format, va_list args) {
  if (level > g_avlog_level || format == nullptr) return;
  Bridge& b = TheBridge();
  std::string line;
  {
    rtc::MutexLock guard(&b.lock);
    if (!takeLine(b, format, args, &line)) return;
  }
  // Outside the lock: the log's sinks may call back into FFmpeg.
  logFFmpegLine(severityOf(level), line);
}

void installFFmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_callback(FFmpegLogFunc);
    av_log_set_level(g_avlog_level);
  });
}
