// A looped PCM stream is replayed once the encoder repeats its packets
// exactly, and sends what encoding it would; a stream that does not repeat
// is encoded throughout.
#include "audio/looping_opus_encoder.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <random>
#include <vector>

namespace lumo {
namespace {

constexpr int kRate = 16000;
constexpr size_t kBlock = 320;  // 20 ms at 16 kHz mono

// One pass of the "file": a tone that is not periodic on the block grid.
std::vector<int16_t> tonePass(double hz, size_t blocks) {
  std::vector<int16_t> pcm(kBlock * blocks);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] =
        static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * hz / kRate + 0.001 * i * i / kRate));
  }
  return pcm;
}

std::vector<int16_t> noisePass(size_t blocks, unsigned seed) {
  std::minstd_rand random(seed);
  std::uniform_int_distribution<int> sample(-8000, 8000);
  std::vector<int16_t> pcm(kBlock * blocks);
  for (int16_t& s : pcm) s = static_cast<int16_t>(sample(random));
  return pcm;
}

struct Pass {
  std::vector<std::vector<uint8_t>> packets;
  size_t replayed = 0;
};

// Every block of pcm through the looping encoder and a plain one alike.
Pass run(LoopingOpusEncoder& looping, OpusPacketEncoder& plain, const std::vector<int16_t>& pcm,
         std::vector<std::vector<uint8_t>>* plainPackets) {
  Pass pass;
  for (size_t at = 0; at + kBlock <= pcm.size(); at += kBlock) {
    const bool wasReplaying = looping.replaying();
    LoopingOpusEncoder::Packet packet = looping.encode(&pcm[at]);
    EXPECT_TRUE(packet);
    if (!packet) return pass;
    pass.packets.push_back(*packet);
    if (wasReplaying && looping.replaying()) ++pass.replayed;
    plainPackets->push_back(plain.encode(&pcm[at]));
  }
  return pass;
}

TEST(LoopingOpusEncoderTest, ALoopedFileIsReplayedAsItWouldBeEncoded) {
  auto looping = LoopingOpusEncoder::create(kRate, 1);
  auto plain = OpusPacketEncoder::create(kRate, 1);
  ASSERT_TRUE(looping && plain);
  const std::vector<int16_t> file = tonePass(440, 250);  // 5 s
  size_t replayed = 0;
  for (int pass = 0; pass < 6; ++pass) {
    SCOPED_TRACE(pass);
    std::vector<std::vector<uint8_t>> expected;
    const Pass got = run(*looping, *plain, file, &expected);
    size_t bytes = 0, expectedBytes = 0;
    for (size_t i = 0; i < got.packets.size(); ++i) {
      bytes += got.packets[i].size();
      expectedBytes += expected[i].size();
    }
    EXPECT_EQ(bytes, expectedBytes);
    if (pass >= 3) {
      EXPECT_EQ(got.replayed, got.packets.size());
      EXPECT_EQ(got.packets, expected);
    }
    replayed += got.replayed;
  }
  EXPECT_GT(replayed, 0u);
}

// Once the second pass has settled, the replay goes on to the end of the run
// without a break: neither the rest of the second pass nor the blocks whose
// second encoding differed from the cold first one end it. Every packet of
// the whole run is the plain encoder's.
TEST(LoopingOpusEncoderTest, OnceSettledTheReplayRunsOnThroughEveryLaterPass) {
  auto looping = LoopingOpusEncoder::create(kRate, 1);
  auto plain = OpusPacketEncoder::create(kRate, 1);
  ASSERT_TRUE(looping && plain);
  const std::vector<int16_t> file = tonePass(440, 250);  // 5 s
  std::vector<std::vector<uint8_t>> expected;
  std::vector<std::vector<uint8_t>> got;
  size_t startedAt = 0;
  bool stopped = false;
  for (int pass = 0; pass < 5; ++pass) {
    for (size_t at = 0; at + kBlock <= file.size(); at += kBlock) {
      const bool wasReplaying = looping->replaying();
      LoopingOpusEncoder::Packet packet = looping->encode(&file[at]);
      ASSERT_TRUE(packet);
      got.push_back(*packet);
      expected.push_back(plain->encode(&file[at]));
      if (!wasReplaying && looping->replaying() && startedAt == 0) startedAt = got.size();
      if (wasReplaying && !looping->replaying()) stopped = true;
    }
  }
  EXPECT_GT(startedAt, 250u);
  EXPECT_LT(startedAt, 500u);  // within the second pass
  EXPECT_FALSE(stopped);
  EXPECT_EQ(got, expected);
}

TEST(LoopingOpusEncoderTest, AStreamThatChangesIsEncodedAgain) {
  auto looping = LoopingOpusEncoder::create(kRate, 1);
  auto plain = OpusPacketEncoder::create(kRate, 1);
  ASSERT_TRUE(looping && plain);
  const std::vector<int16_t> file = tonePass(440, 100);
  std::vector<std::vector<uint8_t>> ignored;
  for (int pass = 0; pass < 5; ++pass) run(*looping, *plain, file, &ignored);
  ASSERT_TRUE(looping->replaying());
  // Something else comes, then the loop again.
  const Pass other = run(*looping, *plain, tonePass(300, 100), &ignored);
  EXPECT_FALSE(looping->replaying());
  EXPECT_EQ(other.replayed, 0u);
  const Pass back = run(*looping, *plain, file, &ignored);
  EXPECT_LT(back.replayed, back.packets.size());  // the seam and a settling second are encoded
}

// A tone periodic on the block grid (1 kHz at 16 kHz: 20 ms is 20 periods)
// is one block again and again, whose packets never repeat: once the block
// has repeated for long enough, it is replayed with a packet the encoder
// made for it, each packet one that decodes (an independent decoder).
TEST(LoopingOpusEncoderTest, ABlockThatRepeatsIsReplayedWhenPacketsNeverSettle) {
  auto looping = LoopingOpusEncoder::create(kRate, 1);
  auto plain = OpusPacketEncoder::create(kRate, 1);
  ASSERT_TRUE(looping && plain);
  std::vector<int16_t> tone(kBlock * 1000);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 1000 / kRate));
  }
  std::vector<std::vector<uint8_t>> plainPackets;
  const Pass pass = run(*looping, *plain, tone, &plainPackets);
  EXPECT_TRUE(looping->replaying());
  EXPECT_GT(pass.replayed, 1000u - LoopingOpusEncoder::kRepeatedBlocks - 10);
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(kRate, 1, &error);
  ASSERT_EQ(error, OPUS_OK);
  std::vector<int16_t> out(kBlock);
  for (size_t i = 0; i < pass.packets.size(); ++i) {
    const std::vector<uint8_t>& packet = pass.packets[i];
    ASSERT_EQ(opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()),
                          out.data(), static_cast<int>(kBlock), 0),
              static_cast<int>(kBlock))
        << i;
    // What was encoded before the replay is what a plain encoder gives.
    if (i < LoopingOpusEncoder::kRepeatedBlocks) EXPECT_EQ(packet, plainPackets[i]) << i;
  }
  opus_decoder_destroy(decoder);
  // Another block ends the replay at once.
  const Pass other = run(*looping, *plain, tonePass(300, 10), &plainPackets);
  EXPECT_FALSE(looping->replaying());
  EXPECT_EQ(other.replayed, 0u);
}

TEST(LoopingOpusEncoderTest, NeverReplaysWhatDoesNotRepeat) {
  auto looping = LoopingOpusEncoder::create(kRate, 1);
  auto plain = OpusPacketEncoder::create(kRate, 1);
  ASSERT_TRUE(looping && plain);
  std::vector<std::vector<uint8_t>> expected;
  std::vector<std::vector<uint8_t>> got;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const Pass pass = run(*looping, *plain, noisePass(100, seed), &expected);
    EXPECT_EQ(pass.replayed, 0u);
    got.insert(got.end(), pass.packets.begin(), pass.packets.end());
  }
  EXPECT_EQ(got, expected);  // encoded exactly as by a plain encoder
}

TEST(LoopingOpusEncoderTest, KeepsAtMostItsBound) {
  auto looping = LoopingOpusEncoder::create(kRate, 1);
  auto plain = OpusPacketEncoder::create(kRate, 1);
  ASSERT_TRUE(looping && plain);
  const size_t fits = LoopingOpusEncoder::kMaxBytes / (kBlock * sizeof(int16_t));
  std::vector<std::vector<uint8_t>> ignored;
  run(*looping, *plain, noisePass(fits + 200, 7), &ignored);
  EXPECT_LT(looping->blocksKept(), fits);
  EXPECT_GT(looping->blocksKept(), fits / 2);
}

}  // namespace
}  // namespace lumo
