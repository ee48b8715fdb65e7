// libclipdeck's audio decoders through the library interface: the first
// byte picks the codec, the rest is packets (each prefixed by a 16-bit
// big-endian length) decoded one after another.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audioutil/audio_codec.h"

namespace {

zarvo::lumo::AudioCodecInst CodecFor(uint8_t choice) {
  using namespace zarvo::lumo;
  static const AudioCodecInst kCodecs[] = {kTbPcmu,  kTbPcma,   kTbG722,  kTbIlbc,
                                           kTbOpus,  kTbAac16,  kTbAac48, kTbAac441,
                                           kTbPcm16, kTbPcm441, kTbAac16};
  const size_t count = sizeof(kCodecs) / sizeof(kCodecs[0]);
  AudioCodecInst codec = kCodecs[choice % count];
  if (choice % count == count - 1) zarvo::setAACRaw(codec);  // raw AAC: rate from the record
  if (choice & 0x80) codec.channels = 2;
  return codec;
}

}  // namespace

// FFmpeg's complaints about broken input only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const zarvo::lumo::AudioCodecInst codec = CodecFor(data[0]);
  std::unique_ptr<zarvo::AudioDecoder> decoder(zarvo::AudioDecoder::Create(codec));
  if (!decoder) return 0;
  std::vector<int16_t> out(2 * 48000 / 10);  // 100 ms of stereo at 48 kHz
  size_t offset = 1;
  while (offset + 2 <= size) {
    const size_t length = (static_cast<size_t>(data[offset]) << 8) | data[offset + 1];
    offset += 2;
    if (length == 0 || length > size - offset) break;
    uint16_t decoded_bytes = static_cast<uint16_t>(out.size() * sizeof(int16_t));
    decoder->Decode(data + offset, static_cast<uint16_t>(length),
                    static_cast<uint16_t>(codec.plfreq), decoded_bytes, out.data());
    offset += length;
  }
  return 0;
}
