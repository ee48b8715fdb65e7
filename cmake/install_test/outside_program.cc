// A program outside the tree, built against an installed lumo: it encodes a
// tone with libclipdeck's G.711 codec and decodes it again, and asks
// libzarvo_lumo for a result text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audioutil/audio_codec.h"
#include "zarvo/lumo/engine.h"

// The exit code tells which step failed: 1 for creating the codecs, 2 for encoding, 3 for the
// decoded length, 4 for the sound itself.
int main() {
  std::unique_ptr<zarvo::AudioEncoder> encoder(zarvo::AudioEncoder::Create(zarvo::lumo::kTbPcmu));
  std::unique_ptr<zarvo::AudioDecoder> decoder(zarvo::AudioDecoder::Create(zarvo::lumo::kTbPcmu));
  if (!encoder || !decoder) return 1;
  std::vector<int16_t> pcm(160);
  for (size_t i = 0; i < pcm.size(); ++i) {
    // 400 Hz at 8000 samples a second gives 20 samples per period, so 160 samples hold eight whole
    // periods.
    pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 400 * i / 8000.0));
  }
  std::vector<uint8_t> packet(encoder->MaxEncodedBytes());
  uint16_t bytes = static_cast<uint16_t>(packet.size());
  uint32_t timestamp = 0;
  if (encoder->Encode(0, pcm.data(), 80, bytes, packet.data(), timestamp) != 0) return 2;
  // `bytes` went in as the room and came back as the bytes written, possibly zero. The second
  // block is written behind them with the room that remains.
  uint16_t more = static_cast<uint16_t>(packet.size() - bytes);
  if (encoder->Encode(80, pcm.data() + 80, 80, more, packet.data() + bytes, timestamp) != 0) {
    return 2;
  }
  bytes = static_cast<uint16_t>(bytes + more);
  std::vector<int16_t> decoded(320);
  uint16_t decoded_bytes = static_cast<uint16_t>(decoded.size() * 2);
  decoder->Decode(packet.data(), bytes, 8000, decoded_bytes, decoded.data());
  // 160 samples of two bytes must come back as 320 bytes.
  if (decoded_bytes != pcm.size() * 2) return 3;
  for (size_t i = 0; i < pcm.size(); ++i) {
    // G.711 loses precision, so samples are compared within a margin.
    if (std::abs(decoded[i] - pcm[i]) > 400) return 4;
  }
  std::printf("clipdeck: %u bytes of PCMU decode to the tone\n", static_cast<unsigned>(bytes));
  std::printf("zarvo_lumo: %s\n", zarvo::lumo::ILumoEngine::getErrorMessage(0).c_str());
  return 0;
}
