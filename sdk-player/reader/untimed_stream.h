// Raw elementary streams (.h264, .hevc, .m4v...) carry no timestamps: their
// pictures are timed by the frame rate, and their length is found by
// reading them.
#ifndef CLIPDECK_SDK_PLAYER_UNTIMED_STREAM_H_
#define CLIPDECK_SDK_PLAYER_UNTIMED_STREAM_H_

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// The stream's frame rate (FFmpeg's r_frame_rate, else the average, else 25).
AVRational streamFrameRate(const AVStream* st);
// The length in ms of the first video stream of a file whose header tells
// none, from reading it: from its first to its last timestamp, or for an
// untimed stream its pictures counted at frame_rate; -1 when it cannot be
// read or is larger than what is worth reading (256 MiB).
int64_t scannedDurationMs(const std::string& path, AVRational frame_rate);

#endif  // CLIPDECK_SDK_PLAYER_UNTIMED_STREAM_H_
