/*
 * Drives the software encoder with small generated pictures, hand-built encoded frames and a
 * ten-second clip, and checks result codes, log lines and what reaches a collecting transport.
 * Encoders created without a thread encode inside the call, so their tests read the sink as soon
 * as encode returns; the threaded queue test has to wait on its sink instead. The delivery tests
 * with made-up frames call the codec callback directly, so the cutting into NAL units is tested
 * without a codec. Exact log text and counts are part of what is tested, so a LogCapture must
 * exist before the call whose lines it counts, and rewording a message breaks tests here.
 */
#include "swencoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "media_testutil.h"
#include "mediautil/videodecoder.h"
#include "rtc_base/logging.h"

namespace {

using clipdeck_test::LogCapture;
using mediatest::Picture;

// Builds planar 4:2:0 data with no row padding: width * height luma bytes, then half as many
// chroma bytes at the neutral 128. The luma repeats a ramp of 37 steps, so the codec gets some
// detail rather than a flat area; sums over 255 wrap in the cast. Sizes should be even, as the
// chroma size is computed from the whole area.
Picture GrayPicture(int width, int height, int64_t timestamp, uint8_t luma = 100) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.timestamp = timestamp;
  picture.data.assign(static_cast<size_t>(width) * height * 3 / 2, 128);
  for (int i = 0; i < width * height; ++i) picture.data[i] = static_cast<uint8_t>(luma + i % 37);
  return picture;
}

// Passes the width as the pitch, which matches the unpadded rows of GrayPicture, and rotation 0.
// Timestamps are in milliseconds.
Result Encode(SWEncoder& encoder, const Picture& picture) {
  return encoder.encode(picture.data.data(), static_cast<int>(picture.data.size()), picture.width,
                        picture.height, 0, picture.width, picture.timestamp);
}

TEST(SWEncoderSettingsTest, KeyFrameIntervalLimits) {
  struct Case {
    uint32_t interval;
    Result expected;
    // The interval in force afterwards: a refused value leaves the default 5000.
    uint32_t kept;
  } cases[] = {{999, 1008, 5000}, {25001, 1008, 5000}, {1000, 0, 1000}, {25000, 0, 25000}};
  // A new controller for each case, so that a value accepted earlier can't pass for the default.
  for (const Case& c : cases) {
    SoftwareEncoder::KeyFrameController controller;
    EXPECT_EQ(c.expected, controller.setInterval(c.interval)) << c.interval;
    EXPECT_EQ(c.kept, controller.interval()) << c.interval;
  }
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_vp8, false));
  LogCapture log;
  LogCapture warnings(rtc::LS_WARNING);
  EXPECT_EQ(0, encoder->setKeyFrameInterval(5000));
  EXPECT_EQ(0, log.Count("keyframe interval:")) << "the current value logs nothing";
  EXPECT_EQ(1008, encoder->setKeyFrameInterval(999));
  // A refused value still gets the ordinary log line, besides the warning checked next.
  EXPECT_EQ(1, log.Count("keyframe interval:999"));
  EXPECT_EQ(1, warnings.Count(": setKeyFrameInterval invalid value. interval:999"));
}

// The thread test further down sees one picture more than the encoder's limits waiting: nine for 8
// and twenty-five for 24.
TEST(SWEncoderSettingsTest, QueueLimits) {
  EXPECT_EQ(8u, VideoEncoder::waitingMaxSize(true));
  EXPECT_EQ(24u, VideoEncoder::waitingMaxSize(false));
  EXPECT_EQ(16u, VideoDecoder::waitingMaxSize(true));
  EXPECT_EQ(48u, VideoDecoder::waitingMaxSize(false));
}

struct AutoRateCase {
  const char* name;
  int width;
  int height;
  // In the expected values start equals target, max is twice the target and min a quarter of it,
  // rounded down: 646 gives 1292 and 161.
  const char* rates;  // min-max-start-target
};

class SWEncoderAutoRateTest : public ::testing::TestWithParam<AutoRateCase> {};

TEST_P(SWEncoderAutoRateTest, DerivesTheRateFromThePictureSize) {
  const AutoRateCase& c = GetParam();
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_h264, false));
  EXPECT_EQ(0, encoder->setBitrate(1000)) << "1000 / 1024 = 0: still automatic";
  // Captures from here on, so the count covers just the codec setup that the first picture
  // triggers. The 30 fps in the expected text is the encoder's default, as no rate is set.
  LogCapture log;
  ASSERT_EQ(0, Encode(*encoder, GrayPicture(c.width, c.height, 0)));
  std::string expected = std::string(" wh:") + std::to_string(c.width) + "x" +
                         std::to_string(c.height) + " fps:30 bps:" + c.rates + ",10";
  EXPECT_EQ(1, log.Count(expected)) << expected;
}

INSTANTIATE_TEST_SUITE_P(All, SWEncoderAutoRateTest,
                         ::testing::Values(AutoRateCase{"vga", 640, 480, "161-1292-646-646"},
                                           AutoRateCase{"hd", 1280, 720, "257-2060-1030-1030"},
                                           AutoRateCase{"fullhd", 1920, 1080,
                                                        "446-3572-1786-1786"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SWEncoderKeyFrameTest, KeyFramesAtTheIntervalAndAfterASizeChange) {
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_vp8, false));
  mediatest::CollectingEncodedTransport sink;
  encoder->setTransport(&sink);
  encoder->setFrameRate(25);
  for (int i = 0; i < 140; ++i) {  // 0 .. 5560 ms
    // The brightness moves with i, so that successive pictures differ.
    ASSERT_EQ(0, Encode(*encoder, GrayPicture(160, 120, i * 40, static_cast<uint8_t>(i))));
  }
  std::vector<int64_t> keys;
  for (const auto& frame : sink.frames) {
    if (frame.key) keys.push_back(frame.timestamp);
  }
  // The first picture is a key frame because a new controller starts with a request pending; 5000
  // is picture 125, exactly one interval later.
  EXPECT_EQ((std::vector<int64_t>{0, 5000}), keys) << "default interval 5000 ms";

  sink.frames.clear();
  // Even with the shorter interval, 5600 is just 600 ms after the key frame at 5000, so a key
  // frame there can come only from the new size. 5640 is not due by time either.
  ASSERT_EQ(0, encoder->setKeyFrameInterval(1000));
  ASSERT_EQ(0, Encode(*encoder, GrayPicture(320, 240, 5600)));
  ASSERT_EQ(0, Encode(*encoder, GrayPicture(320, 240, 5640)));
  ASSERT_EQ(2u, sink.frames.size());
  EXPECT_TRUE(sink.frames[0].key) << "a size change starts with a key frame";
  EXPECT_EQ(320, sink.frames[0].width);
  EXPECT_EQ(240, sink.frames[0].height);
  EXPECT_FALSE(sink.frames[1].key);
}

TEST(SWEncoderKeyFrameTest, UnsupportedCodecRefusesEveryPicture) {
  LogCapture log;
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_h265, false));
  mediatest::CollectingEncodedTransport sink;
  encoder->setTransport(&sink);
  // Each picture is refused, yet the failure is logged once for all three.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1015, Encode(*encoder, GrayPicture(64, 64, i * 40)));
  EXPECT_EQ(1, log.Count("create encoder failed, codec:"));
  EXPECT_TRUE(sink.frames.empty());
}

TEST(SWEncoderKeyFrameTest, ShortBufferIsRefused) {
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_vp8, false));
  Picture picture = GrayPicture(64, 64, 0);
  // 64 * 64 = 4096 bytes hold the luma plane alone; the picture needs 6144.
  EXPECT_EQ(1008, encoder->encode(picture.data.data(), 64 * 64, 64, 64, 0, 64, 0));
}

// H.264 key frames carry SPS, PPS and the IDR slice: three NAL units.
TEST(SWEncoderDeliveryTest, CombinedOrOneCallPerNalUnit) {
  for (bool combined : {true, false}) {
    std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_h264, false));
    mediatest::CollectingEncodedTransport sink;
    encoder->setTransport(&sink);
    encoder->setVideoCombinedData(combined);
    ASSERT_EQ(0, Encode(*encoder, GrayPicture(320, 240, 0)));
    ASSERT_EQ(combined ? 1u : 3u, sink.frames.size()) << combined;
    for (const auto& unit : sink.frames) {
      // The checks below read up to data[4], the byte after the four-byte start code.
      ASSERT_GE(unit.data.size(), 5u);
      EXPECT_EQ(0, unit.data[0]);
      EXPECT_EQ(0, unit.data[1]);
      EXPECT_EQ(0, unit.data[2]);
      EXPECT_EQ(1, unit.data[3]);
      EXPECT_TRUE(unit.key);
      EXPECT_EQ(240, unit.height);
      EXPECT_EQ(zarvo::lumo::codec_h264, unit.format);
    }
    if (!combined) {
      // The low five bits of the byte after the start code are the H.264 NAL type: 7 is SPS, 8 is
      // PPS and 5 an IDR slice. The order matters, as a decoder needs the parameter sets first.
      EXPECT_EQ(7, sink.frames[0].data[4] & 0x1F);
      EXPECT_EQ(8, sink.frames[1].data[4] & 0x1F);
      EXPECT_EQ(5, sink.frames[2].data[4] & 0x1F);
    }
  }
}

// A made-up frame of n units, each behind a start code.
struct FakeFrame {
  explicit FakeFrame(int units) {
    for (int i = 0; i < units; ++i) {
      bytes.insert(bytes.end(), {0, 0, 0, 1, static_cast<uint8_t>(0x41), static_cast<uint8_t>(i)});
    }
    fragmentation.VerifyAndAllocateFragmentationHeader(units);
    for (int i = 0; i < units; ++i) {
      // Each unit takes 6 bytes, 4 of start code and 2 of payload. The offset points past the
      // start code, so unit 9 is at 58 with length 2.
      fragmentation.fragmentationOffset[i] = 6 * i + 4;
      fragmentation.fragmentationLength[i] = 2;
    }
    // The image refers to the vector's buffer, so it is made after the last insert, which could
    // move the bytes. The FakeFrame must outlive its use, and a copy's image would still point
    // into the original.
    image = webrtc::EncodedImage(bytes.data(), bytes.size(), bytes.size());
    image._encodedWidth = 64;
    image._encodedHeight = 48;
    image._timeStamp = 80;
  }
  std::vector<uint8_t> bytes;
  webrtc::RTPFragmentationHeader fragmentation;
  webrtc::EncodedImage image;
};

// Ten units per frame is the limit when units are delivered one by one. One more refuses the whole
// frame, with nothing delivered, instead of cutting it short.
TEST(SWEncoderDeliveryTest, TenUnitsAreDeliveredElevenAreRefused) {
  SoftwareEncoder encoder(false);
  encoder.setVideoCombinedData(false);
  mediatest::CollectingEncodedTransport sink;
  encoder.setTransport(&sink);

  FakeFrame ten(10);
  EXPECT_EQ(0, encoder.Encoded(ten.image, nullptr, &ten.fragmentation));
  ASSERT_EQ(10u, sink.frames.size());
  // The delivered unit includes its start code, although the fragmentation offset points behind
  // it.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x41, 9}), sink.frames[9].data);
  EXPECT_EQ(48, sink.frames[9].height);

  sink.frames.clear();
  LogCapture log;
  FakeFrame eleven(11);
  EXPECT_EQ(1015, encoder.Encoded(eleven.image, nullptr, &eleven.fragmentation));
  EXPECT_TRUE(sink.frames.empty());
  // 66 is the frame's length, 11 units of 6 bytes, and 80 the timestamp set in FakeFrame.
  EXPECT_EQ(1, log.Count("enc video: invalid header. ts=80 len=66 headerlen=11"));
}

TEST(SWEncoderDeliveryTest, SharedAndRawTransportsBothReceive) {
  SoftwareEncoder encoder(false);
  auto shared = std::make_shared<mediatest::CollectingEncodedTransport>();
  mediatest::CollectingEncodedTransport raw;
  encoder.setTransport(shared);
  encoder.setTransport(&raw);
  FakeFrame one(1);
  encoder.Encoded(one.image, nullptr, &one.fragmentation);
  EXPECT_EQ(1u, shared->frames.size());
  EXPECT_EQ(1u, raw.frames.size());

  // The cast selects the raw pointer overload. Both counts staying at 1 shows that neither
  // transport got the second frame.
  encoder.setTransport(static_cast<EncodedFrameTransport*>(nullptr));
  encoder.Encoded(one.image, nullptr, &one.fragmentation);
  EXPECT_EQ(1u, shared->frames.size()) << "a null raw transport clears the shared one too";
  EXPECT_EQ(1u, raw.frames.size());
}

// The codec thread is held inside its first delivery; pictures submitted
// meanwhile queue up: in real-time mode the queue keeps nine and drops the
// oldest, in delay mode twenty-five.
TEST(SWEncoderThreadTest, QueueDropsTheOldestWhileTheCodecStalls) {
  LogCapture log;
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_vp8, true));
  mediatest::StallingTransport sink;
  encoder->setTransport(&sink);
  ASSERT_EQ(0, Encode(*encoder, GrayPicture(64, 48, 0)));
  // Without this wait the first picture might still be in the queue, and the sizes and drop counts
  // below would vary from run to run.
  ASSERT_TRUE(sink.WaitFor(1)) << "the encoder thread delivers the first picture";

  int64_t ts = 0;
  // Submits 40 to 480 while the codec is held in its delivery. That delivery runs under
  // codec_crit_, so encode, waitingSize and setRealTime must return without that lock, as the sink
  // opens only later.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(0, Encode(*encoder, GrayPicture(64, 48, ts += 40)));
  EXPECT_EQ(9u, encoder->waitingSize());
  EXPECT_EQ(3, log.Count("over full. drop frame"));
  // The tenth waiting picture, the eleventh submitted, pushes out the oldest, 40. Twelve for nine
  // places make three drops: 40, 80 and 120.
  EXPECT_EQ(1, log.Count("dropFrame: buffs:8 over full. drop frame, ts=40 droped=1 idx=11"));
  EXPECT_EQ(1, log.Count("over full. drop frame, ts=120 droped=3 idx=13"));

  encoder->setRealTime(false);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(0, Encode(*encoder, GrayPicture(64, 48, ts += 40)));
  EXPECT_EQ(25u, encoder->waitingSize());
  // Nine waiting plus twenty new for twenty-five places make four more drops, 160 to 280, so seven
  // in all.
  EXPECT_EQ(7, log.Count("over full. drop frame"));

  sink.Open();
  // The stalled picture plus the twenty-five waiting ones.
  ASSERT_TRUE(sink.WaitFor(26));
  std::vector<int64_t> expected{0};
  for (int64_t t = 320; t <= ts; t += 40) expected.push_back(t);  // 40 to 280 were dropped
  EXPECT_EQ(expected, sink.Timestamps());
}

// A setting that needs a new codec makes the encoder thread re-create it
// before its next picture; pictures submitted meanwhile are still taken.
TEST(SWEncoderThreadTest, CodecResetOnTheThreadRefusesNoPicture) {
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_vp8, true));
  Picture picture = GrayPicture(320, 240, 0);
  for (int i = 0; i < 10; ++i) {
    // Alternates 20 and 21, so that each call changes the value and none repeats the current
    // setting.
    encoder->setQp(20 + i % 2);
    // As fast as possible: some arrive while the thread re-creates the codec.
    for (int j = 0; j < 50; ++j) {
      picture.timestamp += 40;
      // Zero means the picture was taken, not that it gets encoded: the queue may still drop it
      // when the thread falls behind.
      ASSERT_EQ(0, Encode(*encoder, picture)) << "picture " << i << "." << j;
    }
  }
}

struct RateCase {
  const char* name;
  zarvo::lumo::VideoCodec codec;
};

class SWEncoderRateTest : public ::testing::TestWithParam<RateCase> {};

// 10 s of content, encoded as fast as possible.
TEST_P(SWEncoderRateTest, TenSecondsStayWithinTwentyPercentOfTheRate) {
  // A multiple of 1024, since the encoder keeps its rate in units of 1024 bit/s; this one is kept
  // as exactly 400.
  constexpr int kBitrate = 400 * 1024;
  const std::vector<Picture>& clip = mediatest::TestClip(640, 480, 10);
  if (clip.empty()) GTEST_SKIP() << "the ffmpeg program is needed to make the test clip";
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(GetParam().codec, false));
  mediatest::CollectingEncodedTransport sink;
  encoder->setTransport(&sink);
  encoder->setFrameRate(25);
  encoder->setBitrate(kBitrate);
  encoder->setKeyFrameInterval(2000);
  for (const Picture& picture : clip) ASSERT_EQ(0, Encode(*encoder, picture));
  size_t bytes = 0;
  std::vector<int64_t> keys;
  for (const auto& frame : sink.frames) {
    bytes += frame.data.size();
    if (frame.key) keys.push_back(frame.timestamp);
  }
  // The duration comes from the picture count at 25 per second, not from the time spent encoding.
  double seconds = clip.size() / 25.0;
  double bps = bytes * 8 / seconds;
  RecordProperty("bps", std::to_string(bps));
  // Accepts 327680 to 491520 bit/s.
  EXPECT_NEAR(kBitrate, bps, kBitrate * 0.2);
  // A key frame every 2000 ms from the first picture; the clip ends before one is due at 10000.
  EXPECT_EQ((std::vector<int64_t>{0, 2000, 4000, 6000, 8000}), keys);
}

INSTANTIATE_TEST_SUITE_P(All, SWEncoderRateTest,
                         ::testing::Values(RateCase{"VP8", zarvo::lumo::codec_vp8},
                                           RateCase{"VP9", zarvo::lumo::codec_vp9},
                                           RateCase{"H264", zarvo::lumo::codec_h264}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
