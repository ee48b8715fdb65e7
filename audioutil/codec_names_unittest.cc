// Codec names, the payload table and which codecs this platform creates.
#include "codec_names.h"

#include <gtest/gtest.h>

#include <memory>

#include "audioutil/audio_codec.h"
#include "audioutil/audio_transcoder.h"
#include "payload_table.h"

namespace zarvo {
namespace {

// Only the name differs from kTbAac48; rate, packet size and channels stay those of the AAC
// record, so a test using this depends on the name alone.
AudioCodecInst Named(const char* name) {
  AudioCodecInst codec = lumo::kTbAac48;
  snprintf(codec.plname, sizeof(codec.plname), "%s", name);
  return codec;
}

TEST(CodecNamesTest, AacAndRawPrefixes) {
  for (const char* name : {"AAC", "aac_raw", "AACfoo"}) EXPECT_TRUE(IsAAC(Named(name))) << name;
  // Shorter than the prefix: its terminator meets the "c" and the comparison fails.
  EXPECT_FALSE(IsAAC(Named("AA")));
  EXPECT_TRUE(isaAACRaw(Named("AAC_RAW")));
  EXPECT_TRUE(isaAACRaw(Named("aac_rax")));  // only six characters count
  EXPECT_FALSE(isaAACRaw(Named("AAC")));
  AudioCodecInst codec = Named("AAC");
  setAACRaw(codec);
  EXPECT_STREQ(codec.plname, "aac_raw");
  EXPECT_TRUE(IsPcmU(Named("pcmu")) && IsPcmA(Named("PcmA")) && IsPcm16B(Named("l16")));
  // Guards the whole-name comparison; a prefix test would accept this name.
  EXPECT_FALSE(IsOpus(Named("opus2")));
}

TEST(CodecNamesTest, ToStringAndDecoderTypes) {
  EXPECT_EQ(toString(lumo::kTbOpus), "ac:opus 48000 960 2");
  using webrtc::NetEqDecoder;
  AudioCodecInst stereo_aac = lumo::kTbAac48;
  // 22050 Hz has no case in the AAC switch, so the default branch decides and only the two
  // channels select the type expected below.
  stereo_aac.plfreq = 22050;
  stereo_aac.channels = 2;
  EXPECT_EQ(CodecInst2CodecType(stereo_aac), NetEqDecoder::kDecoderAAC_44100Hz_2ch);
  EXPECT_EQ(CodecInst2CodecType(lumo::kTbIsac32), NetEqDecoder::kDecoderISACswb);
  EXPECT_EQ(CodecInst2CodecType(lumo::kTbOpus), NetEqDecoder::kDecoderOpus_2ch);
  EXPECT_EQ(CodecInst2CodecType(Named("speex")), NetEqDecoder::kDecoderArbitrary);
}

// Looks up by payload type both through the table function and through AudioGain::codecName, which
// returns an empty string for a type the table lacks.
TEST(CodecNamesTest, PayloadTable) {
  const AudioCodecInst* aac = AudioCodec4Pltype(116);
  ASSERT_NE(aac, nullptr);
  EXPECT_STREQ(aac->plname, "AAC");
  EXPECT_EQ(aac->plfreq, 48000);
  EXPECT_EQ(AudioGain::codecName(0), "PCMU");
  EXPECT_EQ(AudioGain::codecName(999), "");
}

// Creation is checked separately for each direction, since support can be one-sided: iLBC has a
// decoder but no encoder. iSAC has neither, although CodecInst2CodecType still names a type for
// it, so a mapped type does not mean that the codec can be created.
TEST(CodecNamesTest, WhatThisPlatformCreates) {
  const struct {
    AudioCodecInst codec;
    bool encoder;
    bool decoder;
  } cases[] = {
      {lumo::kTbPcmu, true, true},     {lumo::kTbPcma, true, true},
      {lumo::kTbG722, true, true},     {lumo::kTbIlbc, false, true},
      {lumo::kTbIsac16, false, false}, {lumo::kTbIsac32, false, false},
      {lumo::kTbPcm16, true, true},    {lumo::kTbPcm441, true, true},
      {lumo::kTbOpus, true, true},     {lumo::kTbAac16, true, true},
      {lumo::kTbAac441, true, true},   {Named("speex"), false, false},
  };
  for (const auto& c : cases) {
    // Create hands over ownership, so the smart pointers free each codec at the end of its round.
    std::unique_ptr<AudioEncoder> enc(AudioEncoder::Create(c.codec));
    std::unique_ptr<AudioDecoder> dec(AudioDecoder::Create(c.codec));
    // EXPECT lets the loop go on after a mismatch, and the printed record tells which row failed.
    EXPECT_EQ(enc != nullptr, c.encoder) << toString(c.codec);
    EXPECT_EQ(dec != nullptr, c.decoder) << toString(c.codec);
  }
}

}  // namespace
}  // namespace zarvo
