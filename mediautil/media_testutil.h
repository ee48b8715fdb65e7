// Test media for the codec services: clips made by the ffmpeg program from
// its test sources, files in the formats FFmpeg reads, decoding through
// libavcodec, and picture comparison.
#ifndef CLIPDECK_MEDIAUTIL_MEDIA_TESTUTIL_H_
#define CLIPDECK_MEDIAUTIL_MEDIA_TESTUTIL_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "codec_types/codec_types.h"
#include "mediautil/frame_transport.h"

namespace mediatest {

// One I420 picture in one tight buffer (strides width and width / 2).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> data;
  int64_t timestamp = 0;
};

// A raw I420 clip of testsrc2 at 25 frames per second, made once per process
// by the ffmpeg program; empty when ffmpeg is missing.
const std::vector<Picture>& TestClip(int width, int height, int seconds);

// Runs a shell command; true when it exits with 0.
bool RunCommand(const std::string& command);
// A fresh file name in a per-process temporary folder.
std::string TempPath(const std::string& name);
bool HaveFfmpeg();

// One encoded frame as delivered to an EncodedFrameTransport.
struct EncodedFrame {
  zarvo::lumo::VideoCodec format;
  std::vector<uint8_t> data;
  int width = 0;
  int height = 0;
  int rotation = 0;
  int64_t timestamp = 0;
  bool key = false;
  uint8_t temporal_id = 0;
};

class CollectingEncodedTransport : public EncodedFrameTransport {
 public:
  void frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data, int len, int width,
                      int height, int rotation, long long timestamp, bool isKeyFrame,
                      uint8_t temporalId) override;
  std::vector<EncodedFrame> frames;
};

class CollectingYuvTransport : public YUVFrameTransport {
 public:
  void frameTransport(unsigned char* data, int size, int width, int height, int rotation,
                      unsigned int pitch, long long timestamp) override;
  void frameTransport(cricket::VideoFrame* frame, bool copy) override;
  std::vector<Picture> pictures;
};

// Holds a codec thread inside its delivery until opened, so that tests can
// fill the queue in front of a stalled codec. Records the timestamps that
// arrive; safe to use from any thread.
class StallingTransport : public EncodedFrameTransport, public YUVFrameTransport {
 public:
  void frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data, int len, int width,
                      int height, int rotation, long long timestamp, bool isKeyFrame,
                      uint8_t temporalId) override;
  void frameTransport(unsigned char* data, int size, int width, int height, int rotation,
                      unsigned int pitch, long long timestamp) override;
  void frameTransport(cricket::VideoFrame* frame, bool copy) override;

  // Waits (at most 5 s) until count deliveries have arrived.
  bool WaitFor(size_t count);
  // Lets the stalled delivery and all later ones through.
  void Open();
  std::vector<int64_t> Timestamps();

 private:
  void Arrive(int64_t timestamp);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<int64_t> timestamps_;
};

// Writes VP8/VP9 frames as IVF, H.264 frames as an Annex B stream.
bool WriteStream(const std::string& path, zarvo::lumo::VideoCodec codec,
                 const std::vector<EncodedFrame>& frames);
// Decodes an IVF or Annex B file with FFmpeg's own decoders, in order.
std::vector<Picture> DecodeWithLibav(const std::string& path);
// Reads the packets of an IVF or Annex B file with FFmpeg's demuxers.
std::vector<EncodedFrame> ReadPackets(const std::string& path, zarvo::lumo::VideoCodec codec);

// The video packets of any file FFmpeg reads, H.264 turned into Annex B
// access units, in decode order; timestamps are the packets' display times in
// milliseconds.
std::vector<EncodedFrame> ReadVideoPackets(const std::string& path, zarvo::lumo::VideoCodec codec);
// The size of the file's first video stream as ffprobe reads it.
bool ProbeVideoSize(const std::string& path, int* width, int* height);
// The pictures of the file's video stream as the ffmpeg program decodes them
// (I420, display order, none dropped or repeated); empty when it fails.
std::vector<Picture> DecodeWithFfmpegProgram(const std::string& path);

// PSNR over all planes of two pictures of one size, in dB (99 when equal).
double Psnr(const Picture& a, const Picture& b);

}  // namespace mediatest

#endif  // CLIPDECK_MEDIAUTIL_MEDIA_TESTUTIL_H_
