// libclipdeck's audio transcoder through the library interface, as a
// network player drives it: any packets of one codec decoded, resampled,
// converted in channels and re-encoded in another, with the gain processor
// on the way out. The first byte picks the input codec, the second the output
// codec and the gain, the rest is packets (each prefixed by a 16-bit
// big-endian length).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audioutil/audio_codec.h"
#include "audioutil/audio_transcoder.h"

namespace {

zarvo::lumo::AudioCodecInst InputCodec(uint8_t choice) {
  using namespace zarvo::lumo;
  static const AudioCodecInst kCodecs[] = {kTbPcmu,  kTbPcma,  kTbG722,   kTbIlbc, kTbOpus,
                                           kTbAac16, kTbAac48, kTbAac441, kTbPcm16};
  const size_t count = sizeof(kCodecs) / sizeof(kCodecs[0]);
  AudioCodecInst codec = kCodecs[choice % count];
  if (choice & 0x40) zarvo::setAACRaw(codec);
  if (choice & 0x80) codec.channels = 2;
  return codec;
}

zarvo::lumo::AudioCodecInst OutputCodec(uint8_t choice) {
  using namespace zarvo::lumo;
  static const AudioCodecInst kCodecs[] = {kTbPcm16, kTbPcmu, kTbG722, kTbOpus, kTbAac48};
  AudioCodecInst codec = kCodecs[choice % (sizeof(kCodecs) / sizeof(kCodecs[0]))];
  if (choice & 0x80) codec.channels = codec.channels == 1 ? 2 : 1;
  return codec;
}

}  // namespace

// FFmpeg's complaints about broken input only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const zarvo::lumo::AudioCodecInst in = InputCodec(data[0]);
  const zarvo::lumo::AudioCodecInst out = OutputCodec(data[1]);
  std::unique_ptr<zarvo::AudioTranscoder> transcoder(zarvo::AudioTranscoder::Create(in, out));
  if (!transcoder) return 0;
  // Gains outside 0.95..1.05 rebuild the gain processor's own transcoder.
  std::unique_ptr<zarvo::AudioGain> gain(zarvo::AudioGain::Create());
  gain->SetGain(0.5f + (data[1] >> 4) * 0.25f);
  std::vector<uint8_t> gained;
  transcoder->SetListener([&](const uint8_t* packet, uint16_t length, uint32_t) {
    if (packet == nullptr || length == 0) std::abort();
    gained.resize(length);
    uint16_t gainedBytes = length;
    gain->Gain(static_cast<uint16_t>(out.pltype), packet, length, gained.data(), gainedBytes);
    if (gainedBytes > length) std::abort();  // written past the room given
  });
  size_t offset = 2;
  uint32_t timestamp = 0;
  while (offset + 2 <= size) {
    const size_t length = (static_cast<size_t>(data[offset]) << 8) | data[offset + 1];
    offset += 2;
    if (length == 0 || length > size - offset) break;
    transcoder->Transcodec(timestamp, data + offset, static_cast<uint16_t>(length));
    timestamp += 960;
    offset += length;
  }
  return 0;
}
