// FFmpeg error texts, log helpers and sane defaults for video parameters.
#ifndef CLIPDECK_SDK_PLAYER_FFMPEG_H_
#define CLIPDECK_SDK_PLAYER_FFMPEG_H_

#include <string>

namespace ffmpeg {

// "FFmpeg: " + FFmpeg's description of code + " err:" + code.
std::string error_string(int code);
// FFmpeg's description of code; the system's description of -code when
// FFmpeg has none.
std::string err2str(int code);

void LogError(int code);                 // error line with error_string(code)
void LogError(const std::string& text);  // "FFmpeg:" + text
void LogWarnn(const std::string& text);
void LogInfos(const std::string& text);

// Replace a width below 1 by 640 (a height below 1 by 480, a negative pixel
// format by YUVJ420P) and log it. Always true.
bool check_valid_resolution_w(int& w);
bool check_valid_resolution_h(int& h);
bool check_valid_format_v(int& f);

}  // namespace ffmpeg

#endif  // CLIPDECK_SDK_PLAYER_FFMPEG_H_
