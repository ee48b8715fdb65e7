// Raw clips made by the ffmpeg program, H.264 access units written with their
// pictures' timestamps, and FFmpeg's PSNR of such a stream against its clip:
// what the H.264 tests and the quality benchmark measure encoders with.
#ifndef KIT_VIDEO_H264_STREAM_TESTUTIL_H_
#define KIT_VIDEO_H264_STREAM_TESTUTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace webrtc {
namespace test {

// yuv420p pictures at a constant rate, in memory and in a file (removed with
// the clip) for the ffmpeg program to compare against.
class RawClip {
 public:
  RawClip() = default;
  RawClip(const RawClip&) = delete;
  RawClip& operator=(const RawClip&) = delete;
  ~RawClip();

  // Decodes input with the ffmpeg program through filter (which must give
  // width x height at fps). False, and an empty clip, when ffmpeg fails.
  bool Make(const std::string& input, const std::string& filter, int width, int height, int fps);

  bool empty() const { return bytes_.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int fps() const { return fps_; }
  const std::string& path() const { return path_; }
  size_t frame_size() const { return static_cast<size_t>(width_) * height_ * 3 / 2; }
  size_t frames() const { return empty() ? 0 : bytes_.size() / frame_size(); }
  double seconds() const { return static_cast<double>(frames()) / fps_; }
  const uint8_t* y(size_t index) const { return bytes_.data() + index * frame_size(); }
  const uint8_t* u(size_t index) const { return y(index) + width_ * height_; }
  const uint8_t* v(size_t index) const { return u(index) + width_ * height_ / 4; }

 private:
  int width_ = 0;
  int height_ = 0;
  int fps_ = 0;
  std::string path_;
  std::vector<uint8_t> bytes_;
};

// One access unit (Annex B) and the index of the clip picture it encodes.
struct TimedAccessUnit {
  std::vector<uint8_t> data;
  int64_t index = 0;
  bool key = false;
};

// A NUT file with each unit at its picture's time (time base 1/fps), so that
// a picture rate control skipped does not shift the later ones.
bool WriteTimedH264(const std::string& path, const RawClip& clip,
                    const std::vector<TimedAccessUnit>& units);

struct Psnr {
  double average = -1;  // all planes, dB; -1 when ffmpeg gave none
  double y = -1;
};

// PSNR of a timed stream against its clip, by the ffmpeg program's psnr
// filter driven by the clip: each source picture against the encoded picture
// shown at its time (the previous one where a picture was skipped).
Psnr FfmpegPsnr(const RawClip& clip, const std::string& stream);

// A path in TMPDIR (or /tmp) that names this process.
std::string TempFile(const std::string& name);

}  // namespace test
}  // namespace webrtc

#endif  // KIT_VIDEO_H264_STREAM_TESTUTIL_H_
