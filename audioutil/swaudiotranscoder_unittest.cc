// The transcoder: rate and channel conversion in 10 ms blocks, leftovers,
// and the two resampler counts.
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio_resampler_imp.h"
#include "audio_signal_testutil.h"
#include "audioutil/audio_transcoder.h"

namespace zarvo {
namespace {

using Packets = std::vector<std::vector<uint8_t>>;

// An L16 setting with `ms` milliseconds in a packet. The division comes first, so the rate must be
// whole kilohertz: 16000 / 1000 * 10 = 160 samples per channel.
AudioCodecInst L16(int rate, int channels, int ms = 10) {
  AudioCodecInst codec = lumo::kTbPcm16;
  codec.plfreq = rate;
  codec.channels = channels;
  codec.pacsize = rate / 1000 * ms;
  return codec;
}

// Runs a transcoder with a listener that records packets and their timestamps in step, index for
// index. A test calls Make, then Feed, and looks at what has been gathered; output arrives during
// the Transcodec call, so there is nothing to wait for.
class TranscoderTest : public ::testing::Test {
 protected:
  // Replaces the transcoder but keeps packets already gathered, so a test that calls it twice must
  // clear packets_ itself.
  void Make(const AudioCodecInst& in, const AudioCodecInst& out) {
    transcoder_.reset(AudioTranscoder::Create(in, out));
    ASSERT_TRUE(transcoder_);
    ASSERT_EQ(transcoder_->SetListener([this](const uint8_t* data, uint16_t len, uint32_t ts) {
      // The bytes are copied because they lie in the transcoder's own output buffer, which serves
      // the next packet too.
      packets_.emplace_back(data, data + len);
      timestamps_.push_back(ts);
    }),
              0);
  }
  // Sends pcm (L16, machine order) in packets of `samples` interleaved samples.
  void Feed(const std::vector<int16_t>& pcm, size_t samples) {
    // A tail shorter than `samples` is not sent. The count covers all channels, and its double
    // must fit the 16-bit length, so at most 32767.
    for (size_t off = 0; off + samples <= pcm.size(); off += samples) {
      ASSERT_EQ(transcoder_->Transcodec(0, reinterpret_cast<const uint8_t*>(pcm.data() + off),
                                        static_cast<uint16_t>(samples * 2)),
                0);
    }
  }
  // Reads the packets as 16-bit samples, which is meaningful only when the output codec is L16.
  std::vector<int16_t> Joined() const {
    std::vector<int16_t> pcm;
    for (const auto& p : packets_) {
      const int16_t* s = reinterpret_cast<const int16_t*>(p.data());
      pcm.insert(pcm.end(), s, s + p.size() / 2);
    }
    return pcm;
  }

  std::unique_ptr<AudioTranscoder> transcoder_;
  Packets packets_;
  std::vector<uint32_t> timestamps_;
};

TEST_F(TranscoderTest, NoListenerNoWork) {
  // Created directly rather than through Make, since Make would install a listener. The 320 bytes
  // are then accepted with 0, yet nothing may stay in the ring.
  transcoder_.reset(AudioTranscoder::Create(lumo::kTbPcm16, lumo::kTbPcmu));
  std::vector<int16_t> pcm(160, 100);
  EXPECT_EQ(transcoder_->Transcodec(0, reinterpret_cast<const uint8_t*>(pcm.data()), 320), 0);
  EXPECT_FALSE(transcoder_->hasLeftData());
}

TEST_F(TranscoderTest, L16SixteenKilohertzToPcmu) {
  Make(lumo::kTbPcm16, lumo::kTbPcmu);
  EXPECT_EQ(transcoder_->max10MsFramesInAPacket(), 2);
  const auto pcm = audiotest::Sine(16000, {1000}, 12000, 16000);
  for (size_t off = 0; off + 160 <= pcm.size(); off += 160) {
    Feed(std::vector<int16_t>(pcm.begin() + off, pcm.begin() + off + 160), 160);
    // hasLeftData looks only at the ring of decoded PCM. After an odd block the encoder holds half
    // a 20 ms packet, and that does not count as left over.
    ASSERT_FALSE(transcoder_->hasLeftData());  // each 10 ms in is one 10 ms block out
  }
  // One second in 20 ms packets makes 50. Each holds 160 samples at 8 kHz, one byte apiece, and
  // the timestamps advance by the same 160.
  ASSERT_EQ(packets_.size(), 50u);
  EXPECT_EQ(packets_[0].size(), 160u);
  EXPECT_EQ(timestamps_[1] - timestamps_[0], 160u);
  const auto decoded = audiotest::FfmpegDecode(AV_CODEC_ID_PCM_MULAW, 8000, 1, packets_);
  EXPECT_GT(audiotest::ToneSnrDb(decoded, 1, 0, 8000, 1000, 800), 30);
}

TEST_F(TranscoderTest, TwentyFiveMillisecondsLeaveFive) {
  Make(lumo::kTbPcm16, lumo::kTbPcm16);
  // 400 samples at 16 kHz are 25 ms: two blocks of 160 go out and 80 samples stay in the ring. The
  // next 80 complete the third block and empty it.
  Feed(std::vector<int16_t>(400, 7), 400);
  EXPECT_EQ(packets_.size(), 2u);
  EXPECT_TRUE(transcoder_->hasLeftData());
  Feed(std::vector<int16_t>(80, 7), 80);
  EXPECT_EQ(packets_.size(), 3u);
  EXPECT_FALSE(transcoder_->hasLeftData());
}

TEST_F(TranscoderTest, MonoToStereoAtAnotherRate) {
  Make(lumo::kTbPcm16, lumo::kTbOpus);
  const auto pcm = audiotest::Sine(16000, {1000}, 10000, 16000);
  Feed(pcm, 160);
  ASSERT_EQ(packets_.size(), 50u);
  int error = 0;
  OpusDecoder* dec = opus_decoder_create(48000, 2, &error);
  ASSERT_EQ(error, OPUS_OK);
  // 5760 samples per channel are 120 ms at 48 kHz, the longest Opus packet, and the buffer is
  // doubled for stereo.
  std::vector<int16_t> decoded, buf(5760 * 2);
  for (const auto& p : packets_) {
    const int n = opus_decode(dec, p.data(), p.size(), buf.data(), 5760, 0);
    // opus_decode counts samples per channel, so a 20 ms packet gives 960 while 2 * n interleaved
    // values are appended.
    ASSERT_EQ(n, 960);
    decoded.insert(decoded.end(), buf.begin(), buf.begin() + 2 * n);
  }
  opus_decoder_destroy(dec);
  // Both channels are checked, so a tone that reached only the left one would fail.
  EXPECT_GT(audiotest::ToneSnrDb(decoded, 2, 0, 48000, 1000, 9600), 20);
  EXPECT_GT(audiotest::ToneSnrDb(decoded, 2, 1, 48000, 1000, 9600), 20);
}

TEST_F(TranscoderTest, StereoToMonoAveragesPairs) {
  Make(L16(48000, 2), L16(48000, 1));
  std::vector<int16_t> pcm(960 * 3);
  for (size_t i = 0; i < pcm.size(); i += 2) {
    pcm[i] = 1000;
    // The odd sum pins the rounding: (1000 + 3001) / 2 is 2000.5 and must come out as 2000.
    // Picking one channel instead of averaging would give 1000 or 3001.
    pcm[i + 1] = 3001;
  }
  // 960 interleaved samples are 480 pairs, one 10 ms block at 48 kHz.
  Feed(pcm, 960);
  ASSERT_EQ(packets_.size(), 3u);
  const auto mono = Joined();
  ASSERT_EQ(mono.size(), 480u * 3);
  for (int16_t s : mono) ASSERT_EQ(s, 2000);
}

TEST_F(TranscoderTest, MonoToStereoAtTheSameRateDuplicates) {
  Make(L16(16000, 1), L16(16000, 2));
  Feed(std::vector<int16_t>(160, 1234), 160);
  ASSERT_EQ(packets_.size(), 1u);
  const auto stereo = Joined();
  // 160 mono samples become 160 pairs. As the rates are equal the values can be compared exactly.
  ASSERT_EQ(stereo.size(), 320u);
  for (int16_t s : stereo) ASSERT_EQ(s, 1234);
}

// A listener that replaces itself from inside its call keeps running on its
// own captures until it returns; the new listener gets the next packet.
TEST_F(TranscoderTest, ListenerReplacedFromInsideItsCall) {
  Make(lumo::kTbPcm16, lumo::kTbPcm16);
  std::vector<std::string> seen;
  const std::string first_name(64, 'a');  // long enough to live on the heap
  // first_name is captured by value, so it lives inside the listener object. If SetListener
  // destroyed that object while it runs, the push_back after it would read freed memory.
  transcoder_->SetListener([this, &seen, first_name](const uint8_t*, uint16_t, uint32_t) {
    transcoder_->SetListener(
        [&seen](const uint8_t*, uint16_t, uint32_t) { seen.push_back("second"); });
    seen.push_back(first_name);
  });
  // All three blocks leave from a single Transcodec call, so the replacement has to take effect
  // between packets of that call, not merely at the next one.
  Feed(std::vector<int16_t>(480, 5), 480);  // three blocks in one call
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], first_name);
  EXPECT_EQ(seen[1], "second");
  EXPECT_EQ(seen[2], "second");
}

// AAC at rates off the 10 ms grid (220.5 and 110.25 frames per 10 ms) used to
// be taken, reported as success and turned into nothing.
TEST_F(TranscoderTest, AacOffTheTenMillisecondGridReachesPcmu) {
  if (!audiotest::HaveFfmpegProgram()) GTEST_SKIP() << "ffmpeg program not installed";
  for (const int rate : {22050, 11025}) {
    SCOPED_TRACE(rate);
    // The same fixture serves both rates, and packets from the first would spoil the count and the
    // decoded signal of the second.
    packets_.clear();
    const std::string path = audiotest::TempPath(".aac");
    ASSERT_TRUE(
        audiotest::RunFfmpeg("-f lavfi -i sine=frequency=1000:sample_rate=" + std::to_string(rate) +
                             ":duration=3 -ac 2 -c:a aac -b:a 64k "
                             "-f adts " +
                             path));
    const Packets adts = audiotest::ReadAudioPackets(path);
    // FFmpeg's own decode of the same file, mixed and resampled alike, is the
    // reference: AAC at 11025 Hz is itself no cleaner than about 16 dB.
    const std::string ref_path = audiotest::TempPath(".raw");
    // Downmix and 8 kHz resampling match the path under test, so the two signal-to-noise figures
    // can be compared.
    ASSERT_TRUE(audiotest::RunFfmpeg("-i " + path + " -ac 1 -ar 8000 -f s16le " + ref_path));
    const auto ref_bytes = audiotest::ReadFile(ref_path);
    std::remove(ref_path.c_str());
    std::remove(path.c_str());
    std::vector<int16_t> ref(ref_bytes.size() / 2);
    std::memcpy(ref.data(), ref_bytes.data(), ref.size() * 2);
    const double ref_snr = audiotest::ToneSnrDb(ref, 1, 0, 8000, 1000, 1600);
    ASSERT_GT(adts.size(), 30u);
    // 0xFF opens the ADTS sync word, which proves that the packets go in with their headers.
    ASSERT_EQ(adts[0][0], 0xFF);  // ADTS headers kept
    AudioCodecInst aac = lumo::kTbAac48;
    aac.plfreq = rate;
    aac.channels = 2;
    Make(aac, lumo::kTbPcmu);
    for (const auto& p : adts) {
      ASSERT_EQ(transcoder_->Transcodec(0, p.data(), static_cast<uint16_t>(p.size())), 0);
    }
    // 20 ms packets for all but the last frame's worth of audio.
    const size_t expected = adts.size() * 1024 * 50 / rate;
    // 1024 samples per AAC frame and 50 packets a second: 65 frames at 22050 Hz give 65 * 1024 *
    // 50 / 22050 = 150 after truncation. Up to four packets may be missing, for audio still held
    // back in the chain, and one may be extra.
    EXPECT_GE(packets_.size(), expected - 4);
    EXPECT_LE(packets_.size(), expected + 1);
    const auto decoded = audiotest::FfmpegDecode(AV_CODEC_ID_PCM_MULAW, 8000, 1, packets_);
    // The bar follows the reference but stops at 25 dB: a reference of 16 dB asks for more than
    // 13, one of 40 dB for more than 25.
    EXPECT_GT(audiotest::ToneSnrDb(decoded, 1, 0, 8000, 1000, 1600), std::min(ref_snr - 3, 25.0));
  }
}

// Rates above what the 16-bit rate of the codec interface can carry are
// refused instead of producing nothing.
TEST(AudioTranscoderCreateTest, RatesBeyondSixteenBitsAreRefused) {
  AudioCodecInst l16 = lumo::kTbPcm16;
  // 96000 does not fit in 16 bits, whose limit is 65535. The refusal is checked with the rate on
  // the input side, on the output side and on the bare codecs.
  l16.plfreq = 96000;
  l16.pacsize = 960;
  EXPECT_EQ(AudioTranscoder::Create(l16, lumo::kTbPcmu), nullptr);
  EXPECT_EQ(AudioTranscoder::Create(lumo::kTbPcmu, l16), nullptr);
  EXPECT_EQ(AudioDecoder::Create(l16), nullptr);
  EXPECT_EQ(AudioEncoder::Create(l16), nullptr);
}

TEST(AudioResamplerTest, ExportedCountsPerChannelInternalCountsAll) {
  std::unique_ptr<AudioResampler> exported(AudioResampler::Create(48000, 16000, 2));
  AudioResamplerImp2 internal(48000, 16000, 2);
  // 10 ms at 48 kHz is 480 samples per channel, 960 for stereo. At 16 kHz that becomes 160 per
  // channel or 320 in all, so mixing up the two classes would halve or double a buffer length.
  std::vector<int16_t> in(960, 0), out(960);
  EXPECT_EQ(exported->Resample10Msec(in.data(), out.data(), 960), 160);
  EXPECT_EQ(internal.Resample10Msec(in.data(), out.data(), 960), 320);
  // 100 samples are not a full 10 ms block, and the answer is -1 rather than a partial conversion.
  EXPECT_EQ(exported->Resample10Msec(in.data(), out.data(), 100), -1);
}

TEST(AudioTranscoderCreateTest, UnsupportedCodecGivesNull) {
  // One unsupported codec is enough, first as the input and then as the output.
  EXPECT_EQ(AudioTranscoder::Create(lumo::kTbIsac16, lumo::kTbPcmu), nullptr);
  EXPECT_EQ(AudioTranscoder::Create(lumo::kTbPcmu, lumo::kTbIlbc), nullptr);
}

}  // namespace
}  // namespace zarvo
