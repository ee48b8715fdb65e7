/*
 * Turns each 20 ms block of PCM into one Opus packet, reporting failure as null from create() and
 * as an empty vector from encode(). The libopus encoder carries state between calls, so blocks
 * must be passed in stream order.
 */
#include "audio/opus_encoder.h"

#include <opus/opus.h>

namespace lumo {

std::unique_ptr<OpusPacketEncoder> OpusPacketEncoder::create(int sampleRate, int channels) {
  int error = OPUS_OK;
  OpusEncoder* encoder = opus_encoder_create(sampleRate, channels, OPUS_APPLICATION_VOIP, &error);
  if (error != OPUS_OK || !encoder) return nullptr;
  // 32 kbit/s for each channel, so stereo asks for 64000.
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(channels * 32000));
  return std::unique_ptr<OpusPacketEncoder>(new OpusPacketEncoder(encoder, sampleRate, channels));
}

OpusPacketEncoder::OpusPacketEncoder(OpusEncoder* encoder, int sampleRate, int channels)
    : encoder_(encoder), sampleRate_(sampleRate), channels_(channels) {}

OpusPacketEncoder::~OpusPacketEncoder() { opus_encoder_destroy(encoder_); }

std::vector<uint8_t> OpusPacketEncoder::encode(const int16_t* pcm) {
  // The size is the limit given to libopus; the vector is cut to the bytes written.
  std::vector<uint8_t> packet(1500);
  const opus_int32 size = opus_encode(encoder_, pcm, static_cast<int>(samplesPerPacket()),
                                      packet.data(), static_cast<opus_int32>(packet.size()));
  if (size <= 0) return {};
  packet.resize(static_cast<size_t>(size));
  return packet;
}

}  // namespace lumo
