// The library's encoder and decoder: packetising 10 ms blocks through the
// ring, timestamps, L16 byte order and the getters.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio_signal_testutil.h"
#include "audioutil/audio_codec.h"

namespace zarvo {
namespace {

// Both outputs of one Encode() call; bytes goes in as the capacity and comes back as the size
// written.
struct EncodeResult {
  uint16_t bytes;
  uint32_t timestamp;
};

class EncoderTest : public ::testing::Test {
 protected:
  // Takes ownership of the pointer from Create(). A second call in the same test replaces the
  // encoder, so its RTP clock and ring start afresh.
  void Make(const AudioCodecInst& codec) {
    encoder_.reset(AudioEncoder::Create(codec));
    ASSERT_TRUE(encoder_);
  }
  EncodeResult Encode(const std::vector<int16_t>& pcm, uint16_t capacity = 4096) {
    // The buffer stays 4096 bytes whatever capacity is claimed, so a test may pass a smaller
    // capacity but not a larger one. Clearing it keeps bytes of an earlier packet from satisfying
    // a check.
    out_.assign(4096, 0);
    EncodeResult r{capacity, 0};
    // Encode() counts samples per channel while the vector holds all channels interleaved.
    const uint16_t per_channel = static_cast<uint16_t>(pcm.size() / encoder_->NumChannels());
    EXPECT_EQ(encoder_->Encode(0, pcm.data(), per_channel, r.bytes, out_.data(), r.timestamp), 0);
    return r;
  }
  // Builds a constant signal. The rate is divided by 1000 first, so it suits whole-kilohertz
  // rates: 16000 Hz gives 160 samples for 10 ms, but 44100 Hz would give 440 instead of 441.
  std::vector<int16_t> Ms(int ms, int16_t value = 1000) {
    return std::vector<int16_t>(encoder_->SampleRateHz() / 1000 * ms * encoder_->NumChannels(),
                                value);
  }

  std::unique_ptr<AudioEncoder> encoder_;
  std::vector<uint8_t> out_;
};

TEST_F(EncoderTest, L16LeavesInMachineOrderAndDecodesBack) {
  Make(lumo::kTbPcm16);
  // The two bytes of 0x0102 differ, so a missing or doubled swap shows up at once.
  const auto pcm = Ms(10, 0x0102);
  const EncodeResult r = Encode(pcm);
  ASSERT_EQ(r.bytes, 320);
  for (int i = 0; i < 320; i += 2) {
    ASSERT_EQ(out_[i], 0x02);
    ASSERT_EQ(out_[i + 1], 0x01);
  }
  std::unique_ptr<AudioDecoder> decoder(AudioDecoder::Create(lumo::kTbPcm16));
  ASSERT_TRUE(decoder);
  std::vector<int16_t> decoded(160);
  // Room in bytes for the 160 samples of the vector above.
  uint16_t decoded_bytes = 320;
  EXPECT_EQ(decoder->Decode(out_.data(), r.bytes, 16000, decoded_bytes, decoded.data()), 0);
  EXPECT_EQ(decoded_bytes, 320);
  EXPECT_EQ(decoded, pcm);
  EXPECT_EQ(decoder->SampleRateHz4Init(), 16000);
}

TEST_F(EncoderTest, TwentyMillisecondPacketOnSecondBlock) {
  Make(lumo::kTbPcmu);
  EXPECT_EQ(encoder_->Num10MsFramesInNextPacket(), 2);
  const EncodeResult first = Encode(Ms(10));
  EXPECT_EQ(first.bytes, 0);
  const EncodeResult second = Encode(Ms(10));
  // Two blocks of 80 samples at one byte each. The first call returned nothing because the codec
  // was holding its block.
  EXPECT_EQ(second.bytes, 160);
  EXPECT_EQ(second.timestamp, 80u);  // the first block's: one 10 ms step on the 8 kHz clock
  Encode(Ms(10));
  // The four blocks are stamped 80, 160, 240 and 320, and the second packet carries the stamp of
  // the third block.
  EXPECT_EQ(Encode(Ms(10)).timestamp, 240u);
}

TEST_F(EncoderTest, LongInputTakesBlocksAndKeepsTheRest) {
  Make(lumo::kTbPcm16);  // 10 ms packets of 320 bytes
  EXPECT_EQ(Encode(Ms(30)).bytes, 960);
  // 25 ms is 800 bytes: two blocks of 320 go out and 160 bytes wait in the ring.
  EXPECT_EQ(Encode(Ms(25)).bytes, 640);  // 5 ms stay behind
  EXPECT_EQ(Encode(Ms(5)).bytes, 320);   // and complete the next block
  EXPECT_EQ(Encode(Ms(10)).bytes, 320);  // nothing left over
}

// Input longer than the ring is taken in turns while there is output room,
// so none of it is lost.
TEST_F(EncoderTest, InputLongerThanTheRingIsAllEncoded) {
  AudioCodecInst codec = lumo::kTbPcm16;
  codec.plfreq = 48000;
  // 480 samples are 10 ms at 48000 Hz, so each block of 1920 bytes leaves as its own packet and
  // the output is as long as the input.
  codec.pacsize = 480;
  codec.channels = 2;
  Make(codec);
  const auto pcm = audiotest::Sine(48000, {500, 1300}, 10000, 48000 * 60 / 1000);  // 11520 bytes
  // The fixture's Encode() offers only 4096 bytes, too few for 11520, so the encoder is called
  // directly with a larger buffer.
  out_.assign(16384, 0);
  uint16_t bytes = static_cast<uint16_t>(out_.size());
  uint32_t ts = 0;
  ASSERT_EQ(encoder_->Encode(0, pcm.data(), 48000 * 60 / 1000, bytes, out_.data(), ts), 0);
  ASSERT_EQ(bytes, 11520);
  for (size_t i = 0; i < pcm.size(); ++i) {
    // Rebuilds each sample low byte first, which checks byte order and that no block was lost or
    // repeated where the ring was refilled.
    ASSERT_EQ(static_cast<int16_t>(out_[2 * i] | (out_[2 * i + 1] << 8)), pcm[i]) << i;
  }
}

TEST_F(EncoderTest, SmallCapacityEncodesNothingAndKeepsAll) {
  Make(lumo::kTbPcm16);
  // A capacity of 32 is not above the minimum for a block, so the 960 bytes stay in the ring. In
  // the next call the new 320 join them and four blocks come out.
  EXPECT_EQ(Encode(Ms(30), 32).bytes, 0);
  EXPECT_EQ(Encode(Ms(10)).bytes, 1280);  // the 30 ms kept plus the new 10 ms
}

TEST_F(EncoderTest, TenMillisecondsBehindLeftoverStayInOrder) {
  Make(lumo::kTbPcm16);
  EXPECT_EQ(Encode(Ms(15, 1)).bytes, 320);  // 5 ms of 1 stay
  // The input is exactly one block, but 160 bytes are waiting, so it must go through the ring. The
  // packet then holds 80 samples of 1 followed by 80 of 2.
  const EncodeResult r = Encode(Ms(10, 2));
  ASSERT_EQ(r.bytes, 320);
  EXPECT_EQ(out_[0], 1);  // the kept samples come first
  // Byte 318 is the low byte of the last of the 160 samples.
  EXPECT_EQ(out_[318], 2);
}

TEST_F(EncoderTest, AacStartUpThenTimestampsPerFrame) {
  Make(lumo::kTbAac48);
  EXPECT_EQ(encoder_->Num10MsFramesInNextPacket(), 1);
  EXPECT_EQ(encoder_->Max10MsFramesInAPacket(), 1);
  EXPECT_EQ(encoder_->SampleRateHz(), 48000);
  const auto pcm = audiotest::Sine(48000, {1000}, 8000, 480);
  std::vector<uint32_t> timestamps;
  for (int b = 0; b < 12; ++b) {
    const EncodeResult r = Encode(pcm);
    // Two blocks give 960 samples, short of the 1024 in an AAC frame, so no packet can be ready
    // yet.
    if (b < 2) {
      EXPECT_EQ(r.bytes, 0) << "block " << b;
    }
    if (r.bytes > 0) timestamps.push_back(r.timestamp);
  }
  ASSERT_GE(timestamps.size(), 2u);
  // The block clock moves in steps of 480 and never lands on 1024, so this value comes from the
  // codec and not from the fallback in encode_one().
  EXPECT_EQ(timestamps[0], 1024u);
  EXPECT_EQ(timestamps[1], 2048u);
}

TEST_F(EncoderTest, GettersFollowTheCodecs) {
  const struct {
    AudioCodecInst codec;
    // The sizes and rates agree with each other: 160 bytes per 20 ms is 64000 bit/s, and 882 bytes
    // per 10 ms is 705600 bit/s.
    uint16_t rate, channels, frames, max_bytes;
    uint32_t bitrate;
  } cases[] = {
      {lumo::kTbPcmu, 8000, 1, 2, 160, 64000},
      {lumo::kTbG722, 16000, 1, 2, 160, 64000},
      {lumo::kTbPcm16Bwb, 16000, 1, 2, 640, 256000},
      {lumo::kTbPcm441, 44100, 1, 1, 882, 705600},
  };
  for (const auto& c : cases) {
    Make(c.codec);
    EXPECT_EQ(encoder_->SampleRateHz(), c.rate) << toString(c.codec);
    EXPECT_EQ(encoder_->NumChannels(), c.channels);
    EXPECT_EQ(encoder_->Num10MsFramesInNextPacket(), c.frames);
    EXPECT_EQ(encoder_->MaxEncodedBytes(), c.max_bytes);
    EXPECT_EQ(encoder_->GetTargetBitrate(), c.bitrate);
  }
  Make(lumo::kTbOpus);
  EXPECT_EQ(encoder_->NumChannels(), 2);
  encoder_->SetTargetBitrate(32000);
  EXPECT_EQ(encoder_->GetTargetBitrate(), 32000u);
}

TEST_F(EncoderTest, G722TimestampsRunAtEightKilohertz) {
  Make(lumo::kTbG722);
  std::vector<uint32_t> timestamps;
  for (int b = 0; b < 6; ++b) {
    const EncodeResult r = Encode(Ms(10));
    if (r.bytes > 0) timestamps.push_back(r.timestamp);
  }
  ASSERT_EQ(timestamps.size(), 3u);
  // Each packet spans two blocks of 80 ticks, although they hold 320 samples at 16000 Hz.
  EXPECT_EQ(timestamps[1] - timestamps[0], 160u);
}

TEST(AudioCodecPeerTest, OurPcmuAndAdtsAacDecodedByFfmpeg) {
  const struct {
    AudioCodecInst codec;
    AVCodecID id;
    // The bound differs by codec: the lossy ones get lower limits, while plain PCM must come back
    // almost exactly.
    double min_snr;
  } cases[] = {{lumo::kTbPcmu, AV_CODEC_ID_PCM_MULAW, 30},
               {lumo::kTbPcma, AV_CODEC_ID_PCM_ALAW, 30},
               {lumo::kTbG722, AV_CODEC_ID_ADPCM_G722, 25},
               {lumo::kTbAac16, AV_CODEC_ID_AAC, 20},
               {lumo::kTbPcm16, AV_CODEC_ID_PCM_S16LE, 60}};
  for (const auto& c : cases) {
    std::unique_ptr<AudioEncoder> encoder(AudioEncoder::Create(c.codec));
    ASSERT_TRUE(encoder);
    const int rate = encoder->SampleRateHz();
    const auto pcm = audiotest::Sine(rate, {1000}, 12000, rate);
    std::vector<std::vector<uint8_t>> packets;
    // One block goes in per call, so at most one packet comes out and the encoder's own maximum is
    // enough room.
    std::vector<uint8_t> out(encoder->MaxEncodedBytes());
    for (int b = 0; b < 100; ++b) {
      // Set again for each block, because Encode() overwrites the room with the size it produced.
      uint16_t bytes = static_cast<uint16_t>(out.size());
      uint32_t ts = 0;
      encoder->Encode(0, pcm.data() + b * rate / 100, rate / 100, bytes, out.data(), ts);
      if (bytes) packets.emplace_back(out.begin(), out.begin() + bytes);
    }
    const auto decoded = audiotest::FfmpegDecode(c.id, rate, 1, packets);
    EXPECT_GT(audiotest::ToneSnrDb(decoded, 1, 0, rate, 1000, rate / 10), c.min_snr)
        << toString(c.codec);
  }
}

// The library's L16 is little-endian: FFmpeg's little-endian PCM encoder is
// an independent source, and two tones show the channel order.
TEST(AudioCodecPeerTest, FfmpegL16StereoDecodedByOurs) {
  AudioCodecInst codec = lumo::kTbPcm16;
  codec.channels = 2;
  std::unique_ptr<AudioDecoder> decoder(AudioDecoder::Create(codec));
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->NumChannels(), 2);
  const auto pcm = audiotest::Sine(16000, {500, 1300}, 12000, 16000);
  // Each packet holds 160 frames, or 320 samples over both channels, so 640 leaves twice the room
  // needed.
  std::vector<int16_t> decoded, buf(640);
  for (const auto& p : audiotest::FfmpegEncode(AV_CODEC_ID_PCM_S16LE, 16000, 2, pcm, 160)) {
    uint16_t bytes = static_cast<uint16_t>(buf.size() * 2);
    ASSERT_EQ(decoder->Decode(p.data(), static_cast<uint16_t>(p.size()), 16000, bytes, buf.data()),
              0);
    decoded.insert(decoded.end(), buf.begin(), buf.begin() + bytes / 2);
  }
  // Equal sizes show that the decoder's byte count covers both channels and that no packet came up
  // short.
  ASSERT_EQ(decoded.size(), pcm.size());
  EXPECT_GT(audiotest::ToneSnrDb(decoded, 2, 0, 16000, 500, 0), 60);
  EXPECT_GT(audiotest::ToneSnrDb(decoded, 2, 1, 16000, 1300, 0), 60);
}

}  // namespace
}  // namespace zarvo
