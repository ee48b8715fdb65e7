// Media for the player's tests: files from the shared test data or made by
// the ffmpeg program, the ffmpeg program's own decode of a file, and a
// driver that runs one input stream through an FFStream to its end.
#ifndef CLIPDECK_SDK_PLAYER_PLAYER_MEDIA_TESTUTIL_H_
#define CLIPDECK_SDK_PLAYER_PLAYER_MEDIA_TESTUTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "decode/ff_stream.h"
#include "util/ffmpeg_ptr.h"

namespace playertest {

bool HaveFfmpeg();
// dir/name of the shared test data, or "" when absent.
std::string DataFile(const std::string& name);
// A fresh path in a per-process temporary folder (removed at exit).
std::string TempPath(const std::string& name);
bool RunCommand(const std::string& command);
// The standard output of command; ok tells whether it exited with 0.
std::vector<uint8_t> CommandOutput(const std::string& command, bool* ok = nullptr);
// tmp/name made once per process by "ffmpeg -y <args> tmp/name"; "" when
// ffmpeg fails.
std::string MakeMedia(const std::string& name, const std::string& args);
std::string Quote(const std::string& s);

// An HE-AAC (AAC with SBR) file: ffmpeg's encoder makes only AAC-LC, so its
// 24 kHz core is made and the MP4's AudioSpecificConfig then says, in its
// backward-compatible extension, that SBR doubles the rate to 48 kHz. FFmpeg
// then decodes it as HE-AAC: 48 kHz and, as parametric stereo may follow,
// two channels. "" when ffmpeg fails.
std::string MakeHeAacMedia(const std::string& name);

// The ffmpeg program's decode of the first stream of the type: video as
// packed yuv420p pictures, audio as s16le at rate and channels.
std::vector<uint8_t> FfmpegYuv420p(const std::string& path);
std::vector<int16_t> FfmpegS16(const std::string& path, int rate, int channels);

// What ffprobe says of a file's first video and audio streams.
struct Probe {
  bool ok = false;  // ffprobe read the file
  bool has_video = false;
  bool has_audio = false;
  int width = 0;
  int height = 0;
  int sample_rate = 0;
  int channels = 0;
  int64_t duration_ms = 0;  // the container's
  int video_packets = 0;
};
Probe FfprobeFile(const std::string& path);
// Presentation times in ms of the pictures FfmpegYuv420p gives, in order.
std::vector<int64_t> FfmpegFrameTimesMs(const std::string& path);

// Writes bytes to a fresh temporary file and returns its path.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes);

// PSNR in dB of two pictures of equal size (99 for identical ones).
double Psnr(const uint8_t* a, const uint8_t* b, size_t n);

// An input opened with libavformat, with its best stream of one type.
struct Input {
  bool open(const std::string& path, AVMediaType type);
  ffmpeg::InputContextPtr ctx;
  AVStream* stream = nullptr;
  int index = -1;
};

// Sets the output audio format an FFStream asks its player for.
class FixedOwner : public FFStreamOwner {
 public:
  FixedOwner(int rate, int channels) : rate_(rate), channels_(channels) {}
  int out_sample_rate() const override { return rate_; }
  int out_channels() const override { return channels_; }

 private:
  int rate_;
  int channels_;
};

// What an FFStream with decoding on produced for a whole stream.
struct Decoded {
  std::vector<uint8_t> bytes;  // packed I420 pictures, or interleaved s16
  std::vector<int64_t> times;  // ms of each frame
  int frames = 0;
  int width = 0;
  int height = 0;
  int sample_rate = 0;
  int channels = 0;
};

// Reads every packet of the input's stream into a decoding FFStream (keeping
// to its packet limit), drains it and pops every frame.
Decoded DecodeThroughStream(Input& input, FFStreamOwner& owner);

// Appends the picture of an I420 frame without its line padding.
void AppendI420(const AVFrame* frame, std::vector<uint8_t>& out);

}  // namespace playertest

#endif  // CLIPDECK_SDK_PLAYER_PLAYER_MEDIA_TESTUTIL_H_
