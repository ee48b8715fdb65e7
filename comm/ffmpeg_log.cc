#include "comm/ffmpeg_log.h"

#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "comm/url_password.h"
#include "rtc_base/logging.h"

int g_avlog_level = AV_LOG_INFO;

namespace {

constexpr size_t kBufferSize = 2048;

// The buffer and the pending line are shared by every FFmpeg thread.
struct Bridge {
  std::mutex lock;
  char szbuf[kBufferSize];
  std::string logcache;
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

}  // namespace

void FFmpegLogFunc(void* /*context*/, int level, const char* format, va_list args) {
  if (level > g_avlog_level || format == nullptr) return;
  Bridge& b = TheBridge();
  std::lock_guard<std::mutex> guard(b.lock);

  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(b.szbuf, sizeof(b.szbuf), format, args);
  if (length < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<size_t>(length) >= sizeof(b.szbuf)) {
    // Too long for the buffer: shown whole, not logged.
    std::string whole(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(&whole[0], whole.size(), format, copy);
    whole.resize(static_cast<size_t>(length));
    fputs(hideUrlPasswords(whole).c_str(), stdout);
    va_end(copy);
    return;
  }
  va_end(copy);

  if (length > 0 && b.szbuf[length - 1] == '\n') {
    b.szbuf[length - 1] = '\0';
    b.logcache += b.szbuf;
    logFFmpegLine(severityOf(level), b.logcache);
    b.logcache.clear();
  } else {
    b.logcache += b.szbuf;
  }
}

void installFFmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_callback(FFmpegLogFunc);
    av_log_set_level(g_avlog_level);
  });
}
