// The kit's resamplers: exactly 10 ms out per 10 ms in, a clean tone at the
// new rate, and a delay that does not drift.
#include <gtest/gtest.h>

#include <vector>

#include "audio_signal_testutil.h"
#include "common_audio/resampler/push_resampler.h"
#include "modules/audio_coding/acm2/acm_resampler.h"
#include "resampler/resampler_engine.h"

namespace webrtc {
namespace {

struct RateCase {
  int in_rate;
  int out_rate;
  int channels;
};

// Each case runs one second of audio through a PushResampler in 100 blocks.
class PushResamplerTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(PushResamplerTest, TenMillisecondsOutCleanToneSteadyDelay) {
  const RateCase c = GetParam();
  PushResampler<int16_t> resampler;
  ASSERT_EQ(resampler.InitializeIfNeeded(c.in_rate, c.out_rate, c.channels), 0);
  std::vector<double> freqs = {1000, 2500};
  // Mono keeps only 1000 Hz, while stereo puts 2500 Hz on its second channel. Different tones make
  // swapped or mixed channels fail the fit.
  freqs.resize(c.channels);
  const auto in = audiotest::Sine(c.in_rate, freqs, 12000, c.in_rate);  // 1 s
  // Fixed block sizes work here because the rates listed below are multiples of 100: 44100 Hz
  // stereo takes 441 * 2 = 882 samples in and gives 480 * 2 = 960 out.
  const size_t in_block = c.in_rate / 100 * c.channels;
  const size_t out_block = c.out_rate / 100 * c.channels;
  std::vector<int16_t> out(c.out_rate * c.channels);
  for (size_t b = 0; b < 100; ++b) {
    ASSERT_EQ(resampler.Resample(in.data() + b * in_block, in_block, out.data() + b * out_block,
                                 out_block),
              static_cast<int>(out_block));
  }
  // One fit over 0.1 s to 1 s fails if the delay moved between blocks.
  for (int ch = 0; ch < c.channels; ++ch) {
    EXPECT_GT(audiotest::ToneSnrDb(out, c.channels, ch, c.out_rate, freqs[ch], c.out_rate / 10), 60)
        << "channel " << ch;
  }
}

// Covers lower, higher and unrelated rates. The equal pair, 32000 to 32000, takes the path that
// copies without an engine.
INSTANTIATE_TEST_SUITE_P(Rates, PushResamplerTest,
                         ::testing::Values(RateCase{48000, 16000, 1}, RateCase{16000, 48000, 1},
                                           RateCase{44100, 48000, 2}, RateCase{16000, 8000, 2},
                                           // 2.5 kHz at 8 -> 48 kHz once exposed an 8-tap
                                           // filter's images (25 dB).
                                           RateCase{8000, 48000, 2}, RateCase{32000, 32000, 1}),
                         [](const auto& info) {
                           // Gives names such as 48000to16000x1; gtest requires them to be unique
                           // and free of punctuation.
                           return std::to_string(info.param.in_rate) + "to" +
                                  std::to_string(info.param.out_rate) + "x" +
                                  std::to_string(info.param.channels);
                         });

TEST(PushResamplerTest, RefusesWrongLengthsAndRates) {
  PushResampler<int16_t> resampler;
  EXPECT_EQ(resampler.InitializeIfNeeded(48000, 22050, 1), -1);  // output off the 10 ms grid
  // Equal rates are copied without an engine, so the source has to be on the 10 ms grid as well.
  EXPECT_EQ(resampler.InitializeIfNeeded(22050, 22050, 1), -1);
  EXPECT_EQ(resampler.InitializeIfNeeded(48000, 16000, 0), -1);
  ASSERT_EQ(resampler.InitializeIfNeeded(48000, 16000, 2), 0);
  std::vector<int16_t> in(960), out(320);
  // 480 samples would be a mono block; at 48000 Hz two channels need 960.
  EXPECT_EQ(resampler.Resample(in.data(), 480, out.data(), out.size()), -1);
  EXPECT_EQ(resampler.Resample(in.data(), 960, out.data(), 319), -1);
  // The same block passes once the output has room for 160 frames of two channels.
  EXPECT_EQ(resampler.Resample(in.data(), 960, out.data(), 320), 320);
}

// 22050 and 11025 Hz have no whole number of frames in 10 ms: the blocks in
// vary by one frame and one second of blocks holds exactly one second.
TEST(PushResamplerTest, SourceOffTheGridCarriesTheFraction) {
  for (const int rate : {22050, 11025}) {
    PushResampler<int16_t> resampler;
    ASSERT_EQ(resampler.InitializeIfNeeded(rate, 16000, 2), 0) << rate;
    const auto in = audiotest::Sine(rate, {1000, 1500}, 12000, rate);
    std::vector<int16_t> out(2 * 16000);
    size_t taken = 0;
    for (size_t b = 0; b < 100; ++b) {
      // Has to be asked anew before each block: 22050 Hz stereo alternates between 440 and 442
      // samples, since whole frames go 220, 221.
      const size_t len = resampler.src_length_of_next_block();
      ASSERT_EQ(resampler.Resample(in.data() + taken, len, out.data() + b * 320, 320), 320);
      taken += len;
    }
    // No frame is lost or taken twice over the second: 22050 Hz stereo adds up to 44100 samples.
    EXPECT_EQ(taken, 2u * rate);
    // The fit leaves out the first 3200 frames, 0.2 s at 16000 Hz.
    EXPECT_GT(audiotest::ToneSnrDb(out, 2, 0, 16000, 1000, 3200), 50) << rate;
    EXPECT_GT(audiotest::ToneSnrDb(out, 2, 1, 16000, 1500, 3200), 50) << rate;
  }
}

// One object is given new rates on each call, which makes its inner resampler start over.
TEST(ACMResamplerTest, CountsSamplesPerChannel) {
  acm2::ACMResampler resampler;
  std::vector<int16_t> in(960), out(960);
  // The block written is 320 samples, but the result is per channel: 320 / 2 = 160.
  EXPECT_EQ(resampler.Resample10Msec(in.data(), 48000, 16000, 2, out.size(), out.data()), 160);
  EXPECT_EQ(resampler.Resample10Msec(in.data(), 16000, 48000, 1, out.size(), out.data()), 480);
  // Stereo at 48000 Hz needs 960 samples of room, so a capacity of 100 is refused.
  EXPECT_EQ(resampler.Resample10Msec(in.data(), 16000, 48000, 2, 100, out.data()), -1);
}

// Drives BlockResampler directly, because PushResampler can reach only the default kind. At 44100
// -> 16000 Hz each block is 441 frames in and 160 out.
TEST(BlockResamplerTest, EveryEngineGivesWholeBlocks) {
  for (auto kind : {internal::ResamplerKind::kSwresample, internal::ResamplerKind::kSwresample16,
                    internal::ResamplerKind::kSwresample8}) {
    auto resampler = internal::BlockResampler::Create(kind, 44100, 16000, 1);
    ASSERT_TRUE(resampler) << internal::ResamplerKindName(kind);
    const auto in = audiotest::Sine(44100, {1000}, 12000, 44100);
    std::vector<int16_t> out(16000);
    for (size_t b = 0; b < 100; ++b) {
      ASSERT_TRUE(resampler->Process10Ms(in.data() + b * 441, out.data() + b * 160));
    }
    EXPECT_GT(audiotest::ToneSnrDb(out, 1, 0, 16000, 1000, 3200), 50)
        << internal::ResamplerKindName(kind);
  }
}

}  // namespace
}  // namespace webrtc
