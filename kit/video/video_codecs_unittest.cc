/*
 * Runs the VP8, VP9 and H.264 encoders and decoders against each other on synthetic pictures, then
 * checks how H.264 output is split into fragments and which defaults the codec database gives. The
 * fixture makes a fresh encoder and decoder for each test and opens both with the same settings.
 * Encoded frames and decoded pictures land in collecting sinks, which the tests read once the
 * codec calls have returned. A picture's timestamp is its pattern index times 40, so a decoded
 * picture leads back to its source even when rate control has dropped frames in between.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "modules/video_coding/codec_database.h"
#include "modules/video_coding/codecs/h264.h"
#include "modules/video_coding/codecs/vp8.h"
#include "modules/video_coding/codecs/vp9.h"
#include "video_testutil.h"

namespace webrtc {
namespace {

// One row of the parameterized tests. The factories are plain function pointers, so a row can be
// copied and each test makes codecs of its own.
struct CodecCase {
  const char* name;
  VideoCodecType type;
  std::unique_ptr<VideoEncoder> (*make_encoder)();
  std::unique_ptr<VideoDecoder> (*make_decoder)();
};

const CodecCase kCodecs[] = {
    {"VP8", kVideoCodecVP8, &VP8Encoder::Create, &VP8Decoder::Create},
    {"VP9", kVideoCodecVP9, &VP9Encoder::Create, &VP9Decoder::Create},
    {"H264", kVideoCodecH264, &H264Encoder::Create, &H264Decoder::Create},
};

struct OutputFrame {
  std::vector<uint8_t> bytes;
  EncodedImage image;  // _buffer points into bytes
  // Keeps this value when the encoder passes no codec info with the frame.
  uint8_t temporal_idx = kNoTemporalIdx;
  std::vector<std::pair<size_t, size_t>> fragments;  // offset, length
};

class CollectingEncoderSink : public EncodedImageCallback {
 public:
  int32_t Encoded(const EncodedImage& image, const CodecSpecificInfo* info,
                  const RTPFragmentationHeader* fragmentation) override {
    OutputFrame out;
    // Copies the payload, so a recorded frame can be read and decoded after this call whatever
    // becomes of the encoder's buffer.
    out.bytes.assign(image._buffer, image._buffer + image._length);
    out.image = image;
    if (info) out.temporal_idx = info->codecSpecific.H264.temporal_idx;
    // Without a fragmentation header the list stays empty.
    if (fragmentation) {
      for (size_t i = 0; i < fragmentation->fragmentationVectorSize; ++i) {
        out.fragments.emplace_back(fragmentation->fragmentationOffset[i],
                                   fragmentation->fragmentationLength[i]);
      }
    }
    frames.push_back(std::move(out));
    return 0;
  }
  std::vector<OutputFrame> frames;
};

class CollectingDecoderSink : public DecodedImageCallback {
 public:
  int32_t Decoded(VideoFrame& frame) override {
    frames.push_back(frame);
    return 0;
  }
  std::vector<VideoFrame> frames;
};

// Starts from the database defaults and overrides size and rates. For 800 kbps the target is 800,
// the ceiling 1600 and the floor 200. The lookup is checked with EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
VideoCodec SettingsFor(VideoCodecType type, int width, int height, unsigned kbps) {
  VideoCodec settings;
  EXPECT_TRUE(VCMCodecDataBase::Codec(type, &settings));
  settings.width = static_cast<unsigned short>(width);
  settings.height = static_cast<unsigned short>(height);
  settings.startBitrate = settings.targetBitrate = kbps;
  settings.maxBitrate = 2 * kbps;
  settings.minBitrate = kbps / 4;
  settings.maxFramerate = 25;
  return settings;
}

class VideoCodecRoundTripTest : public ::testing::TestWithParam<CodecCase> {
 protected:
  // Opens the codecs before any callback or rate is set. A failed ASSERT here makes gtest skip the
  // test body, so the tests can rely on both codecs being ready. SetRates is given 800 * 1024 =
  // 819200 where the settings carry 800.
  void SetUp() override {
    encoder_ = GetParam().make_encoder();
    decoder_ = GetParam().make_decoder();
    settings_ = SettingsFor(GetParam().type, kWidth, kHeight, 800);
    ASSERT_EQ(0, encoder_->InitEncode(&settings_, 1, 1440));
    ASSERT_EQ(0, encoder_->RegisterEncodeCompleteCallback(&encoded_));
    ASSERT_EQ(0, encoder_->SetRates(800 * 1024, 25));
    ASSERT_EQ(0, decoder_->InitDecode(&settings_, 1));
    ASSERT_EQ(0, decoder_->RegisterDecodeCompleteCallback(&decoded_));
  }

  // Encodes pattern picture index, asking for the given frame type. The timestamp steps by 40 per
  // picture, which as milliseconds matches the 25 frames per second in the settings.
  int32_t EncodeOne(int index, VideoFrameType type) {
    std::vector<VideoFrameType> types{type};
    VideoFrame frame(test::MakePatternPicture(kWidth, kHeight, index),
                     static_cast<uint32_t>(index * 40), 0, kVideoRotation_0);
    return encoder_->Encode(frame, nullptr, &types);
  }

  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
  std::unique_ptr<VideoEncoder> encoder_;
  std::unique_ptr<VideoDecoder> decoder_;
  VideoCodec settings_;
  CollectingEncoderSink encoded_;
  CollectingDecoderSink decoded_;
};

// Key frames are requested at pictures 0 and 20, so timestamps 0 and 800 must be key frames and
// 400 must not.
TEST_P(VideoCodecRoundTripTest, DecodesWhatItEncodesWithKeyFramesOnRequest) {
  constexpr int kFrames = 30;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(0, EncodeOne(i, i == 0 || i == 20 ? kVideoFrameKey : kVideoFrameDelta));
  }
  // Rate control may drop up to three pictures: at least 27 of the 30 must come out.
  ASSERT_GE(encoded_.frames.size(), kFrames - 3u) << "rate control dropped too much";
  std::map<uint32_t, bool> key_by_ts;
  for (const OutputFrame& out : encoded_.frames) {
    EXPECT_EQ(kWidth, static_cast<int>(out.image._encodedWidth));
    EXPECT_EQ(kHeight, static_cast<int>(out.image._encodedHeight));
    key_by_ts[out.image._timeStamp] = out.image._frameType == kVideoFrameKey;
  }
  // A timestamp with no encoded frame reads as false here, so a dropped key frame fails the test
  // as well.
  EXPECT_TRUE(key_by_ts[0]);
  EXPECT_TRUE(key_by_ts[20 * 40]);
  EXPECT_FALSE(key_by_ts[10 * 40]);

  for (const OutputFrame& out : encoded_.frames) {
    EncodedImage image = out.image;
    // Points the copy at the bytes the sink recorded. The const_cast is needed because _buffer is
    // a pointer to non-const data.
    image._buffer = const_cast<uint8_t*>(out.bytes.data());
    // The rotation is set by hand and must come back as metadata alone: the pixels are still
    // compared with the unrotated pattern below.
    image.rotation_ = kVideoRotation_180;
    EXPECT_EQ(0, decoder_->Decode(image, false, nullptr, nullptr, -1));
  }
  ASSERT_EQ(encoded_.frames.size(), decoded_.frames.size());
  for (const VideoFrame& frame : decoded_.frames) {
    ASSERT_EQ(kWidth, frame.width());
    EXPECT_EQ(kVideoRotation_180, frame.rotation());
    // Undoes the factor of 40 from EncodeOne: timestamp 800 is picture 20.
    int index = static_cast<int>(frame.timestamp() / 40);
    double psnr = test::I420Psnr(*frame.video_frame_buffer(),
                                 *test::MakePatternPicture(kWidth, kHeight, index));
    // 30 dB corresponds to a mean squared error of about 65 per sample.
    EXPECT_GT(psnr, 30) << "frame " << index;
  }
}

// Decoded pictures may lie in the decoder's own buffers: each stays intact
// while later pictures are decoded and after the decoder is gone.
TEST_P(VideoCodecRoundTripTest, PicturesHeldPastLaterDecodesAndTheDecoder) {
  constexpr int kFrames = 20;
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(0, EncodeOne(i, i == 0 ? kVideoFrameKey : kVideoFrameDelta));
  for (const OutputFrame& out : encoded_.frames) {
    EncodedImage image = out.image;
    image._buffer = const_cast<uint8_t*>(out.bytes.data());
    ASSERT_EQ(0, decoder_->Decode(image, false, nullptr, nullptr, -1));
  }
  // The decoder is destroyed before a single pixel is looked at, so a picture whose memory
  // belonged to the decoder alone would be caught below.
  decoder_->Release();
  decoder_.reset();
  ASSERT_EQ(encoded_.frames.size(), decoded_.frames.size());
  for (const VideoFrame& frame : decoded_.frames) {
    const int index = static_cast<int>(frame.timestamp() / 40);
    EXPECT_GT(test::I420Psnr(*frame.video_frame_buffer(),
                             *test::MakePatternPicture(kWidth, kHeight, index)),
              30)
        << "frame " << index;
  }
}

// The encoder was opened for 320x240 and gets 336x240. It must return an error and deliver
// nothing.
TEST_P(VideoCodecRoundTripTest, RefusesPicturesOfAnotherSize) {
  VideoFrame frame(test::MakePatternPicture(kWidth + 16, kHeight, 0), 0, 0, kVideoRotation_0);
  EXPECT_NE(0, encoder_->Encode(frame, nullptr, nullptr));
  EXPECT_TRUE(encoded_.frames.empty());
}

INSTANTIATE_TEST_SUITE_P(All, VideoCodecRoundTripTest, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<CodecCase>& info) {
                           // The codec name becomes the suffix of the test name, which gtest
                           // allows to hold only letters, digits and underscores.
                           return info.param.name;
                         });

TEST(H264EncoderTest, FragmentsPointJustPastFourByteStartCodes) {
  std::unique_ptr<VideoEncoder> encoder = H264Encoder::Create();
  VideoCodec settings = SettingsFor(kVideoCodecH264, 320, 240, 500);
  ASSERT_EQ(0, encoder->InitEncode(&settings, 1, 1440));
  CollectingEncoderSink sink;
  encoder->RegisterEncodeCompleteCallback(&sink);
  for (int i = 0; i < 3; ++i) {
    std::vector<VideoFrameType> types{i == 0 ? kVideoFrameKey : kVideoFrameDelta};
    VideoFrame frame(test::MakePatternPicture(320, 240, i), i * 40, 0, kVideoRotation_0);
    ASSERT_EQ(0, encoder->Encode(frame, nullptr, &types));
  }
  ASSERT_FALSE(sink.frames.empty());
  const OutputFrame& key = sink.frames[0];
  ASSERT_EQ(kVideoFrameKey, key.image._frameType);
  ASSERT_GE(key.fragments.size(), 3u) << "SPS, PPS and the IDR slice";
  // The low five bits of a NAL unit's first byte are its type: 7 is an SPS, 8 a PPS and 5 an IDR
  // slice.
  EXPECT_EQ(7, key.bytes[key.fragments[0].first] & 0x1F) << "SPS first";
  EXPECT_EQ(8, key.bytes[key.fragments[1].first] & 0x1F) << "then PPS";
  EXPECT_EQ(5, key.bytes[key.fragments[2].first] & 0x1F) << "then the IDR slice";
  for (const OutputFrame& out : sink.frames) {
    // End of the previous fragment. The next one must start four bytes later, behind its start
    // code: if the first fragment covers bytes 4 to 13, end is 14 and the next offset must be 18.
    size_t end = 0;
    for (auto [offset, length] : out.fragments) {
      ASSERT_EQ(end + 4, offset);
      // The ASSERT above has fixed offset at end + 4, so this pointer cannot fall before the
      // buffer.
      const uint8_t* start = out.bytes.data() + offset - 4;
      EXPECT_EQ(0, start[0]);
      EXPECT_EQ(0, start[1]);
      EXPECT_EQ(0, start[2]);
      EXPECT_EQ(1, start[3]);
      end = offset + length;
    }
    // Nothing may follow the last fragment.
    EXPECT_EQ(out.bytes.size(), end) << "fragments cover the whole frame";
    EXPECT_EQ(0, out.temporal_idx) << "one temporal layer";
  }
}

// Pins the defaults that callers get before they override anything, so a changed default shows up
// here.
TEST(VCMCodecDataBaseTest, DefaultsOfEachCodec) {
  VideoCodec vp8, vp9, h264, other;
  ASSERT_TRUE(VCMCodecDataBase::Codec(kVideoCodecVP8, &vp8));
  EXPECT_STREQ("VP8", vp8.plName);
  EXPECT_EQ(100, vp8.plType);
  EXPECT_EQ(kResilientStream, vp8.codecSpecific.VP8.resilience);
  EXPECT_EQ(1, vp8.codecSpecific.VP8.numberOfTemporalLayers);
  EXPECT_TRUE(vp8.codecSpecific.VP8.denoisingOn);
  EXPECT_FALSE(vp8.codecSpecific.VP8.errorConcealmentOn);
  EXPECT_FALSE(vp8.codecSpecific.VP8.automaticResizeOn);
  EXPECT_TRUE(vp8.codecSpecific.VP8.frameDroppingOn);
  EXPECT_EQ(3000, vp8.codecSpecific.VP8.keyFrameInterval);
  EXPECT_EQ(kRealtimeVideo, vp8.mode);
  EXPECT_EQ(nullptr, vp8.extra_options);

  ASSERT_TRUE(VCMCodecDataBase::Codec(kVideoCodecVP9, &vp9));
  EXPECT_STREQ("VP9", vp9.plName);
  EXPECT_EQ(kComplexityNormal, vp9.codecSpecific.VP9.complexity);
  EXPECT_EQ(1, vp9.codecSpecific.VP9.resilience);
  EXPECT_FALSE(vp9.codecSpecific.VP9.denoisingOn);
  EXPECT_TRUE(vp9.codecSpecific.VP9.frameDroppingOn);
  EXPECT_TRUE(vp9.codecSpecific.VP9.adaptiveQpMode);
  EXPECT_EQ(3000, vp9.codecSpecific.VP9.keyFrameInterval);

  ASSERT_TRUE(VCMCodecDataBase::Codec(kVideoCodecH264, &h264));
  EXPECT_STREQ("H264", h264.plName);
  EXPECT_EQ(kProfileBase, h264.codecSpecific.H264.profile);
  EXPECT_TRUE(h264.codecSpecific.H264.frameDroppingOn);
  EXPECT_EQ(3000, h264.codecSpecific.H264.keyFrameInterval);
  EXPECT_EQ(nullptr, h264.codecSpecific.H264.spsData);
  EXPECT_EQ(nullptr, h264.codecSpecific.H264.ppsData);

  // A codec without an entry is reported by a false return.
  EXPECT_FALSE(VCMCodecDataBase::Codec(kVideoCodecH265, &other));
}

}  // namespace
}  // namespace webrtc
