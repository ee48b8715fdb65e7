/*
 * Opens a media input through FFmpeg and, when the https protocol is missing, tries the same
 * address once over http. The context's settings are copied out before the first open, because a
 * failed open frees the context, and go into a fresh one for the second. The open function is a
 * parameter, so the retry logic runs equally with avformat_open_input or a substitute.
 */
#include "http_fallback.h"

#include <exception>
#include <string>

#include "ffmpplayer.h"
#include "rtc_base/logging.h"
#include "util/ffmpeg.h"

bool FFmpegPlayer::change2http(std::string& url) {
  if (url.compare(0, 5, "https") != 0) return false;
  url.replace(0, 5, "http");
  return true;
}

int openInputWithHttpFallback(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                              AVDictionary** options, const OpenInputFn& open) {
  AVIOInterruptCB interrupt = {nullptr, nullptr};
  int flags = 0;
  decltype(AVFormatContext::io_open) io_open = nullptr;
  bool had_context = ps && *ps;
  if (had_context) {
    interrupt = (*ps)->interrupt_callback;
    flags = (*ps)->flags;
    io_open = (*ps)->io_open;
  }
  int rc = open(ps, url, fmt, options);
  // The null check also protects the std::string built from url below.
  if (rc != AVERROR_PROTOCOL_NOT_FOUND || !url) return rc;
  try {
    std::string http(url);
    if (!FFmpegPlayer::change2http(http)) return rc;
    RTC_LOG_F(LS_WARNING) << "change2http! avformat_open_input failed. err:" << ffmpeg::err2str(rc);
    // Without a caller's context, *ps stays null and open allocates its own.
    if (had_context) {
      *ps = avformat_alloc_context();
      if (!*ps) return AVERROR(ENOMEM);
      (*ps)->interrupt_callback = interrupt;
      (*ps)->flags = flags;
      if (io_open) (*ps)->io_open = io_open;  // keeps the TLS checks
    }
    return open(ps, http.c_str(), fmt, options);
  } catch (const std::exception& e) {
    ffmpeg::LogError(e.what());
    return rc;
  }
}

int zarvo_avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                              AVDictionary** options, bool http_fallback) {
  if (!http_fallback) return avformat_open_input(ps, url, fmt, options);
  return openInputWithHttpFallback(ps, url, fmt, options, avformat_open_input);
}
