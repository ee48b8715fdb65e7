/*
 * Turns result codes into text, writes log lines with an FFmpeg prefix and replaces unusable video
 * parameters. LogError(int) logs what error_string builds, and the check functions report through
 * LogError(text) before they change the caller's value. err2str also knows the library's own
 * codes, which error_string hands straight to FFmpeg.
 */
#include "ffmpeg.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixfmt.h>
}

#include "rtc_base/logging.h"

namespace ffmpeg {

std::string error_string(int code) {
  char buf[64] = {0};
  av_strerror(code, buf, sizeof(buf));
  return std::string("FFmpeg: ") + buf + " err:" + std::to_string(code);
}

namespace {

// The library's own result codes: FFmpeg and the system know them not.
const char* libraryResultText(int code) {
  switch (code) {
    case 1001:
      return "the open or reconnect failed";
    case 1006:
      return "the codec refused its settings";
    case 1007:
      return "the input context cannot be allocated";
    case 1008:
      return "an argument is out of range";
    case 1009:
      return "no playable audio or video";
    case 1014:
      return "the open timed out";
    case 1015:
      return "stopped while opening, or not ready";
    case 1016:
      return "the input stopped sending (no data for 5 s)";
    case 1017:
      return "reconnecting";
    default:
      return nullptr;
  }
}

}  // namespace

// The library's own positive codes are tried first: 1017 gives "reconnecting" without asking
// FFmpeg, whose error codes are negative.
std::string err2str(int code) {
  if (const char* text = libraryResultText(code)) return text;
  char buf[128] = {0};
  // A negative result means that FFmpeg has no text. System errors are stored negated, so -code
  // gives strerror_r the errno value.
  if (av_strerror(code, buf, sizeof(buf)) < 0) {
    char sys[128] = {0};
    // The GNU strerror_r returns the text, which may not be in sys.
    return strerror_r(-code, sys, sizeof(sys));
  }
  return buf;
}

void LogError(int code) { RTC_LOG(LS_ERROR) << error_string(code); }
void LogError(const std::string& text) { RTC_LOG(LS_ERROR) << "FFmpeg:" << text; }
void LogWarnn(const std::string& text) { RTC_LOG(LS_WARNING) << "FFmpeg:" << text; }
void LogInfos(const std::string& text) { RTC_LOG(LS_INFO) << "FFmpeg:" << text; }

bool check_valid_resolution_w(int& w) {
  if (w < 1) {
    LogError("resolution width invalid, set to default. w:" + std::to_string(w));
    w = 640;
  }
  return true;
}

bool check_valid_resolution_h(int& h) {
  if (h < 1) {
    LogError("resolution height invalid, set to default. h:" + std::to_string(h));
    h = 480;
  }
  return true;
}

// FFmpeg's AV_PIX_FMT_NONE is -1, so a format that is not known yet is replaced too.
bool check_valid_format_v(int& f) {
  if (f < 0) {
    LogError("video format invalid, set to default. f:" + std::to_string(f));
    f = AV_PIX_FMT_YUVJ420P;
  }
  return true;
}

}  // namespace ffmpeg
