// libclipdeck's video transcoder through the library interface, without its
// thread: any encoded frames decoded, scaled and encoded again, so that
// whatever picture sizes a hostile stream makes the decoder produce reach
// the scaler and the encoders. The first byte picks the input codec (% 3:
// VP8, VP9, H.264) and the target codec (/ 3 % 3); with its top bit the
// second byte is a target size (16 + 8 × its low nibble by 16 + 4 × its high
// one). The rest is frames, each prefixed by a 24-bit big-endian length and a
// key-frame byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "mediautil/frame_transport.h"
#include "mediautil/videotranscoder.h"

namespace {

class CheckingTransport : public EncodedFrameTransport {
 public:
  void frameTransport(zarvo::lumo::VideoCodec, unsigned char* data, int len, int width, int height,
                      int, long long, bool, uint8_t) override {
    if (data == nullptr || len <= 0 || width <= 0 || height <= 0) std::abort();
    ++frames;
  }
  size_t frames = 0;
};

}  // namespace

// FFmpeg's complaints about broken input only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const zarvo::lumo::VideoCodec kCodecs[] = {zarvo::lumo::codec_vp8, zarvo::lumo::codec_vp9,
                                                    zarvo::lumo::codec_h264};
  const zarvo::lumo::VideoCodec input = kCodecs[data[0] % 3];
  CheckingTransport sink;  // outlives the transcoder
  std::unique_ptr<zarvo::VideoTranscoder> transcoder(zarvo::VideoTranscoder::create(false));
  transcoder->setTargetCodec(kCodecs[data[0] / 3 % 3], false);
  if (data[1] & 0x80) {
    transcoder->setTargetResolution(16 + 8 * (data[1] & 0x0f), 16 + 4 * ((data[1] >> 4) & 0x07));
  }
  transcoder->setTransport(&sink);
  size_t offset = 2;
  long long timestamp = 0;
  std::vector<unsigned char> frame;
  // A few frames are enough to reach the encoder; more only slow the run.
  for (int count = 0; count < 16 && offset + 4 <= size; ++count) {
    const size_t length = (static_cast<size_t>(data[offset]) << 16) |
                          (static_cast<size_t>(data[offset + 1]) << 8) | data[offset + 2];
    const bool key = data[offset + 3] & 1;
    offset += 4;
    if (length == 0 || length > size - offset) break;
    frame.assign(data + offset, data + offset + length);
    EncodedFrameTransport& encodedIn = *transcoder;
    encodedIn.frameTransport(input, frame.data(), static_cast<int>(length), 0, 0, 0, timestamp, key,
                             0);
    timestamp += 40;
    offset += length;
  }
  return 0;
}
