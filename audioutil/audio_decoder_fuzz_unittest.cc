// Mutation fuzzing of every audio decoder: real packets from real encoders
// (and the test media where present) are bit-flipped, overwritten, cut,
// lengthened and spliced, then decoded in sequence on one decoder. A decoder
// must never crash, read or write out of bounds (ASan) or claim more output
// than it was given room for.
//
// CI runs a short, fixed-seed pass. A longer hunt:
//   LUMO_FUZZ_SECONDS=300 audioutil_unittests --gtest_filter='AudioDecoderFuzz*'
// Inputs that once broke a decoder stay in kRegressionPackets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio_signal_testutil.h"
#include "audioutil/audio_codec.h"

namespace zarvo {
namespace {

using Packet = std::vector<uint8_t>;
using Packets = std::vector<Packet>;

struct RegressionPacket {
  const char* what;
  AudioCodecInst codec;
  Packet prefix;  // followed by zeros up to `length`
  size_t length;
};

// An ADTS header FAAD2 refuses at initialisation; decoding on the refused
// handle crashed inside the library.
const RegressionPacket kRegressionPackets[] = {
    {"aac refused adts header", lumo::kTbAac48, {0xff, 0xf1, 0x7c, 0x40, 0x08, 0x1f, 0xfc}, 512},
};

AudioCodecInst AacRaw16k() {
  AudioCodecInst codec = lumo::kTbAac16;
  setAACRaw(codec);
  return codec;
}

AudioCodecInst Stereo(AudioCodecInst codec) {
  codec.channels = 2;
  return codec;
}

// Mono speech at `rate` and `channels`: the test media's WAV when present,
// else two tones.
std::vector<int16_t> Speech(int rate, int channels) {
  std::vector<int16_t> pcm;
  const std::string wav = audiotest::TestDataDir() + "/s16-48k-mono.wav";
  const std::string raw = audiotest::TempPath(".raw");
  if (audiotest::HaveFfmpegProgram() &&
      audiotest::RunFfmpeg("-i " + wav + " -t 3 -ar " + std::to_string(rate) + " -ac " +
                           std::to_string(channels) + " -f s16le " + raw)) {
    const auto bytes = audiotest::ReadFile(raw);
    pcm.resize(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  }
  std::remove(raw.c_str());
  if (pcm.empty()) pcm = audiotest::Sine(rate, std::vector<double>(channels, 440), 8000, rate * 2);
  return pcm;
}

// Packets of `codec` from our own encoder fed with speech.
Packets EncodedSpeech(const AudioCodecInst& codec) {
  std::unique_ptr<AudioEncoder> encoder(AudioEncoder::Create(codec));
  if (!encoder) return {};
  const int channels = encoder->NumChannels();
  const size_t block = encoder->SampleRateHz() / 100 * channels;
  const auto pcm = Speech(encoder->SampleRateHz(), channels);
  Packets packets;
  std::vector<uint8_t> out(encoder->MaxEncodedBytes() + 64);
  for (size_t off = 0; off + block <= pcm.size(); off += block) {
    uint16_t bytes = static_cast<uint16_t>(out.size());
    uint32_t ts = 0;
    encoder->Encode(0, pcm.data() + off, static_cast<uint16_t>(block / channels), bytes, out.data(),
                    ts);
    if (bytes > 0) packets.emplace_back(out.begin(), out.begin() + bytes);
  }
  return packets;
}

struct FuzzTarget {
  const char* name;
  AudioCodecInst codec;
  Packets seeds;
};

std::vector<FuzzTarget> Targets() {
  std::vector<FuzzTarget> targets = {
      {"opus", lumo::kTbOpus, EncodedSpeech(lumo::kTbOpus)},
      {"pcmu", lumo::kTbPcmu, EncodedSpeech(lumo::kTbPcmu)},
      {"pcma", lumo::kTbPcma, EncodedSpeech(lumo::kTbPcma)},
      {"g722", lumo::kTbG722, EncodedSpeech(lumo::kTbG722)},
      {"l16", lumo::kTbPcm16, EncodedSpeech(lumo::kTbPcm16)},
      {"aac adts", lumo::kTbAac48, EncodedSpeech(lumo::kTbAac48)},
      {"aac adts stereo", Stereo(lumo::kTbAac48), EncodedSpeech(Stereo(lumo::kTbAac48))},
      {"aac raw", AacRaw16k(), EncodedSpeech(AacRaw16k())},
      // No iLBC encoder here: frames of the two legal sizes with speech-like bytes.
      {"ilbc", lumo::kTbIlbc, {}},
  };
  std::mt19937 gen(7);
  for (int i = 0; i < 40; ++i) {
    Packet p(i % 2 ? 38 : 50);
    for (auto& b : p) b = static_cast<uint8_t>(gen());
    targets.back().seeds.push_back(p);
  }
  // Real recordings where the test media are present.
  const std::string opus = audiotest::TestDataDir() + "/opus-stereo-48k.opus";
  for (auto& p : audiotest::ReadAudioPackets(opus)) targets[0].seeds.push_back(p);
  const auto g722 = audiotest::ReadFile(audiotest::TestDataDir() + "/hello-world.g722");
  for (size_t off = 0; off + 160 <= g722.size(); off += 160) {
    targets[3].seeds.emplace_back(g722.begin() + off, g722.begin() + off + 160);
  }
  return targets;
}

Packet Mutate(const Packets& seeds, std::mt19937& gen) {
  Packet p = seeds[gen() % seeds.size()];
  const int rounds = 1 + gen() % 4;
  for (int r = 0; r < rounds; ++r) {
    switch (gen() % 7) {
      case 0:  // flip bits
        for (int i = 1 + gen() % 8; i > 0 && !p.empty(); --i)
          p[gen() % p.size()] ^= 1 << (gen() % 8);
        break;
      case 1:  // random bytes
        for (int i = 1 + gen() % 4; i > 0 && !p.empty(); --i) p[gen() % p.size()] = gen();
        break;
      case 2:  // cut
        p.resize(p.empty() ? 0 : gen() % p.size());
        break;
      case 3:  // lengthen with noise
        for (int i = gen() % 300; i > 0; --i) p.push_back(gen());
        break;
      case 4: {  // splice the head of one packet onto the tail of another
        const Packet& other = seeds[gen() % seeds.size()];
        const size_t keep = p.empty() ? 0 : gen() % p.size();
        p.resize(keep);
        p.insert(p.end(), other.begin() + other.size() / 2, other.end());
        break;
      }
      case 5:  // extreme header bytes
        for (size_t i = 0; i < std::min<size_t>(p.size(), 8); ++i) {
          if (gen() % 3 == 0) p[i] = (gen() % 2) ? 0xFF : 0x00;
        }
        break;
      default:  // a seed as it is, so decoders also see good packets after bad
        p = seeds[gen() % seeds.size()];
        break;
    }
  }
  if (p.size() > 6000) p.resize(6000);
  return p;
}

int FuzzSeconds() {
  const char* env = std::getenv("LUMO_FUZZ_SECONDS");
  return env ? std::atoi(env) : 0;
}

// Decodes `packet` and checks the decoder kept inside its room.
void DecodeOne(AudioDecoder& decoder, const Packet& packet, int rate) {
  constexpr uint16_t kRoomBytes = 32000;
  std::vector<int16_t> out(kRoomBytes / 2 + 64, 0x5A5A);
  uint16_t bytes = kRoomBytes;
  decoder.Decode(packet.data(), static_cast<uint16_t>(packet.size()), static_cast<uint16_t>(rate),
                 bytes, out.data());
  ASSERT_LE(bytes, kRoomBytes);
  for (size_t i = kRoomBytes / 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A5A) << "overrun";
}

TEST(AudioDecoderFuzzTest, MutatedRealPacketsNeverBreakADecoder) {
  const int seconds = FuzzSeconds();
  const std::vector<FuzzTarget> targets = Targets();
  for (const FuzzTarget& target : targets) {
    SCOPED_TRACE(target.name);
    // The time is shared out evenly between the decoders.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds) / targets.size();
    ASSERT_FALSE(target.seeds.empty());
    std::unique_ptr<AudioDecoder> decoder(AudioDecoder::Create(target.codec));
    ASSERT_TRUE(decoder);
    const unsigned seed = seconds > 0 ? std::random_device{}() : 1234;
    SCOPED_TRACE("seed " + std::to_string(seed));  // to replay a find
    std::mt19937 gen(seed);
    const int rate = target.codec.plfreq;
    for (int i = 0; i < 400 || (seconds > 0 && std::chrono::steady_clock::now() < deadline); ++i) {
      ASSERT_NO_FATAL_FAILURE(DecodeOne(*decoder, Mutate(target.seeds, gen), rate));
      // A fresh decoder now and then, so first-packet paths are fuzzed too.
      if (gen() % 50 == 0) decoder.reset(AudioDecoder::Create(target.codec));
    }
  }
}

TEST(AudioDecoderFuzzTest, RegressionPackets) {
  for (const RegressionPacket& r : kRegressionPackets) {
    SCOPED_TRACE(r.what);
    std::unique_ptr<AudioDecoder> decoder(AudioDecoder::Create(r.codec));
    ASSERT_TRUE(decoder);
    Packet p = r.prefix;
    p.resize(r.length, 0);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(DecodeOne(*decoder, p, r.codec.plfreq));
  }
}

}  // namespace
}  // namespace zarvo
