// The gain processor: accepted range, pass-through band, clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audioutil/audio_transcoder.h"
#include "modules/audio_coding/codecs/g711/g711.h"

namespace zarvo {
namespace {

// Each test gets a new processor with gain 1 and no codec pair yet.
class GainTest : public ::testing::Test {
 protected:
  std::unique_ptr<AudioGain> gain_{AudioGain::Create()};
  std::vector<uint8_t> out_ = std::vector<uint8_t>(512);
};

TEST_F(GainTest, AcceptsOnlyTheOpenRange) {
  EXPECT_EQ(gain_->GetGain(), 1.0f);
  // The bounds themselves are refused, and GetGain() keeps the old value after a refusal.
  EXPECT_EQ(gain_->SetGain(0.2f), 1008);
  EXPECT_EQ(gain_->SetGain(5.0f), 1008);
  EXPECT_EQ(gain_->SetGain(NAN), 1008);
  EXPECT_EQ(gain_->SetGain(0.21f), 0);
  EXPECT_EQ(gain_->GetGain(), 0.21f);
  // Setting the current value again returns 0 before the range test.
  EXPECT_EQ(gain_->SetGain(0.21f), 0);
}

TEST_F(GainTest, RefusesBadArguments) {
  const std::vector<uint8_t> in(160, 0x7F);
  uint16_t out_bytes = 512;
  // The gain is still 1 here, so these cases show that arguments are checked even ahead of the
  // plain copy.
  EXPECT_EQ(gain_->Gain(0, in.data(), 0, out_.data(), out_bytes), 1008);
  EXPECT_EQ(gain_->Gain(0, nullptr, 160, out_.data(), out_bytes), 1008);
  EXPECT_EQ(gain_->Gain(0, in.data(), 160, nullptr, out_bytes), 1008);
  out_bytes = 0;
  EXPECT_EQ(gain_->Gain(0, in.data(), 160, out_.data(), out_bytes), 1008);
}

TEST_F(GainTest, UnityCopies) {
  std::vector<uint8_t> in(160);
  // Each byte differs from the others, so a shifted or partial copy would be noticed.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i);
  uint16_t out_bytes = 512;
  ASSERT_EQ(gain_->Gain(0, in.data(), 160, out_.data(), out_bytes), 0);
  ASSERT_EQ(out_bytes, 160);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), out_.begin()));
}

TEST_F(GainTest, DoubleClipsBeyondHalfScale) {
  ASSERT_EQ(gain_->SetGain(2.0f), 0);
  // A 20 ms PCMU packet spanning quiet to full-scale samples of both signs.
  std::vector<uint8_t> in(160);
  std::vector<uint8_t> expected(160);
  for (size_t i = 0; i < in.size(); ++i) {
    const int16_t x = static_cast<int16_t>(std::lrint(30000 * std::sin(i * 0.2)));
    in[i] = webrtc::g711::LinearToUlaw(x);
    // The gain acts on decoded values, so the expectation starts from the mu-law round trip of x
    // and not from x itself.
    const int16_t decoded = webrtc::g711::UlawToLinear(in[i]);
    int16_t gained;
    // 16383 is 32767 / 2 cut to an integer. One step more would double to 32768, which 16 bits
    // cannot hold.
    if (decoded > 16383) {
      gained = 32767;
    } else if (decoded < -16383) {
      gained = -32768;
    } else {
      gained = static_cast<int16_t>(decoded * 2);
    }
    expected[i] = webrtc::g711::LinearToUlaw(gained);
  }
  uint16_t out_bytes = 512;
  ASSERT_EQ(gain_->Gain(0, in.data(), 160, out_.data(), out_bytes), 0);
  ASSERT_EQ(out_bytes, 160);
  EXPECT_EQ(std::vector<uint8_t>(out_.begin(), out_.begin() + 160), expected);
}

// Gains within 0.95 to 1.05 copy the packet without decoding it (so even a
// payload type without a codec passes); just outside they transcode.
TEST_F(GainTest, PassThroughBandEdges) {
  const struct {
    float gain;
    Result result;
  } cases[] = {{0.95f, 0}, {1.05f, 0}, {0.94f, 1015}, {1.06f, 1015}};
  const std::vector<uint8_t> in(160, 0x33);
  for (const auto& c : cases) {
    ASSERT_EQ(gain_->SetGain(c.gain), 0);
    uint16_t out_bytes = 512;
    // Payload type 77 has no codec, so the result tells the routes apart: 0 means the packet was
    // copied, 1015 means a codec was looked for.
    EXPECT_EQ(gain_->Gain(77, in.data(), 160, out_.data(), out_bytes), c.result) << c.gain;
    if (c.result == 0) {
      EXPECT_EQ(out_bytes, 160) << c.gain;
    }
  }
}

// Below 1 every sample is scaled; above 1 the limit is 32767 / gain.
TEST_F(GainTest, ScalesWithTheGainsLimit) {
  // The second gain reuses the codec pair built for the first, as the payload type stays 0. That
  // works for an exact comparison because each 160-byte packet leaves no samples behind.
  for (float g : {0.5f, 3.0f}) {
    ASSERT_EQ(gain_->SetGain(g), 0);
    const int16_t limit = static_cast<int16_t>(std::trunc(32767.0 / g));
    std::vector<uint8_t> in(160), expected(160);
    for (size_t i = 0; i < in.size(); ++i) {
      in[i] =
          webrtc::g711::LinearToUlaw(static_cast<int16_t>(std::lrint(32000 * std::sin(i * 0.1))));
      const int16_t x = webrtc::g711::UlawToLinear(in[i]);
      int16_t y = static_cast<int16_t>(std::trunc(x * g));
      // For a gain of 3 the limit is 10922, which scales to 32766; larger values must come out as
      // full scale.
      if (g >= 1 && x > limit) y = 32767;
      if (g >= 1 && x < -limit) y = -32768;
      expected[i] = webrtc::g711::LinearToUlaw(y);
    }
    uint16_t out_bytes = 512;
    ASSERT_EQ(gain_->Gain(0, in.data(), 160, out_.data(), out_bytes), 0) << g;
    ASSERT_EQ(out_bytes, 160);
    EXPECT_EQ(std::vector<uint8_t>(out_.begin(), out_.begin() + 160), expected) << g;
  }
}

TEST_F(GainTest, PayloadWithoutCodec) {
  ASSERT_EQ(gain_->SetGain(2.0f), 0);
  const std::vector<uint8_t> in(160, 0x7F);
  uint16_t out_bytes = 512;
  // The three calls use different payload types, so each one sets up its codec anew and none
  // inherits the failure before it.
  EXPECT_EQ(gain_->Gain(77, in.data(), 160, out_.data(), out_bytes), 1015);   // unknown type
  EXPECT_EQ(gain_->Gain(103, in.data(), 160, out_.data(), out_bytes), 1015);  // iSAC
  // 80 bytes are one 10 ms block of PCMU. The encoder packs two blocks into a packet, so it keeps
  // this one and nothing is delivered.
  EXPECT_EQ(gain_->Gain(0, in.data(), 80, out_.data(), out_bytes), 1009);     // half a packet
  EXPECT_EQ(out_bytes, 0);
}

}  // namespace
}  // namespace zarvo
