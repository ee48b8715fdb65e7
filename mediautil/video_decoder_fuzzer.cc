// libclipdeck's video decoders through the library interface, without their
// thread: the first byte picks VP8, VP9 or H.264, the rest is frames (each
// prefixed by a 24-bit big-endian length and a key-frame byte).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "mediautil/frame_transport.h"
#include "mediautil/videodecoder.h"

namespace {

class CountingTransport : public YUVFrameTransport {
 public:
  void frameTransport(unsigned char*, int, int, int, int, unsigned int, long long) override {
    ++pictures;
  }
  void frameTransport(cricket::VideoFrame*, bool) override { ++pictures; }
  size_t pictures = 0;
};

}  // namespace

// FFmpeg's complaints about broken input only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const zarvo::lumo::VideoCodec kCodecs[] = {zarvo::lumo::codec_vp8, zarvo::lumo::codec_vp9,
                                                    zarvo::lumo::codec_h264};
  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(kCodecs[data[0] % 3], false));
  CountingTransport sink;
  decoder->setTransport(&sink);
  size_t offset = 1;
  long long timestamp = 0;
  std::vector<unsigned char> frame;
  while (offset + 4 <= size) {
    const size_t length = (static_cast<size_t>(data[offset]) << 16) |
                          (static_cast<size_t>(data[offset + 1]) << 8) | data[offset + 2];
    const bool key = data[offset + 3] & 1;
    offset += 4;
    if (length == 0 || length > size - offset) break;
    frame.assign(data + offset, data + offset + length);
    decoder->decode(frame.data(), static_cast<int>(length), key, timestamp, 0);
    timestamp += 40;
    offset += length;
  }
  decoder->decode(nullptr, 0, false, timestamp, 0);  // the end of the stream
  return 0;
}
