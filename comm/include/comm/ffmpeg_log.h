// The bridge from FFmpeg's log callback into the library's log. The first
// player creation installs it:
//
//   av_log_set_callback(FFmpegLogFunc);
//   av_log_set_level(g_avlog_level);
#ifndef CLIPDECK_COMM_FFMPEG_LOG_H_
#define CLIPDECK_COMM_FFMPEG_LOG_H_

#include <cstdarg>

// Messages above this FFmpeg level are dropped; 32 (AV_LOG_INFO).
extern int g_avlog_level;

// Collects message pieces until a newline, then logs the whole line: at info
// for FFmpeg levels 25 and above, warning for 17 to 24, error for 16 and
// below. Safe to call from any thread.
void FFmpegLogFunc(void* context, int level, const char* format, va_list args);

// Installs FFmpegLogFunc and g_avlog_level once per process.
void installFFmpegLog();

#endif  // CLIPDECK_COMM_FFMPEG_LOG_H_
