/*
 * Feeds synthetic pictures and short VP8 streams through a transcoder and checks what its encoder
 * hands to test transports. Pictures carry their row number in the luma, so a decoded output row
 * tells which source row it came from. Apart from the last test the codecs run without threads, so
 * results can be read as soon as a call returns. The last one turns the decoder thread on and
 * destroys the transcoder while frames may still be under way.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec_creater.h"
#include "log_capture.h"
#include "media/engine/webrtcvideoframe.h"
#include "media_testutil.h"
#include "mediautil/videoencoder.h"
#include "rtc_base/logging.h"
#include "videotranscoderimp.h"

namespace {

using clipdeck_test::LogCapture;
using mediatest::CollectingEncodedTransport;
using mediatest::Picture;

// Builds an I420 picture whose luma is 16 + y % 200 and whose chroma is a neutral 128: row 60 has
// luma 76, row 199 has 215, and row 200 starts again at 16. The buffer size fits the three planes
// for even sides, which the callers here pass.
Picture RowPicture(int width, int height, int64_t ts) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.timestamp = ts;
  picture.data.assign(static_cast<size_t>(width) * height * 3 / 2, 128);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      picture.data[y * width + x] = static_cast<uint8_t>(16 + y % 200);
  }
  return picture;
}

std::unique_ptr<VideoTranscoderGeneric> MakeTranscoder(bool use_thread = false) {
  return std::unique_ptr<VideoTranscoderGeneric>(
      static_cast<VideoTranscoderGeneric*>(zarvo::VideoTranscoder::create(use_thread)));
}

// Frame i gets timestamp i * 40. The encoder runs without a thread, which is why the sink can be
// read right after the loop.
std::vector<mediatest::EncodedFrame> Vp8Stream(int frames, int width, int height) {
  std::unique_ptr<SWEncoder> source(SWEncoder::create(zarvo::lumo::codec_vp8, false));
  CollectingEncodedTransport sink;
  source->setTransport(&sink);
  for (int i = 0; i < frames; ++i) {
    Picture picture = RowPicture(width, height, i * 40);
    picture.data[i % width] = 255;  // every picture differs
    source->encode(picture.data.data(), static_cast<int>(picture.data.size()), width, height, 0,
                   width, i * 40);
  }
  return sink.frames;
}

// The cases share one transcoder and run in order: a refused size has to leave the target of the
// last accepted case, 1912x1080, in place. Reordering the rows therefore changes the expected
// stored values.
TEST(VideoTranscoderTest, TargetResolutionRoundsAndChecksItsRange) {
  auto transcoder = MakeTranscoder();
  LogCapture info(rtc::LS_INFO);
  LogCapture errors(rtc::LS_ERROR);
  struct Case {
    int w, h;
    Result result;
    int stored_w, stored_h;
  } cases[] = {
      {1917, 1081, 0, 1920, 1080},  // remainders 5 and 1 (of 8 and 4)
      {1916, 1082, 0, 1912, 1080},  // remainders 4 and 2 round down
      {15, 100, 1008, 1912, 1080},  // too narrow: nothing changes
      {3841, 100, 1008, 1912, 1080}, {100, 2161, 1008, 1912, 1080}, {16, 16, 0, 16, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, transcoder->setTargetResolution(c.w, c.h)) << c.w << "x" << c.h;
    EXPECT_EQ(c.stored_w, transcoder->target_width()) << c.w << "x" << c.h;
    EXPECT_EQ(c.stored_h, transcoder->target_height()) << c.w << "x" << c.h;
  }
  EXPECT_EQ(1, info.Count("[sw trans] resolution:1920x1080 src:1917x1081"));
  EXPECT_EQ(3, errors.Count("setTargetResolution: "));
  EXPECT_EQ(3, errors.Count(" Failed: (RT_FAILED(rv))"));
  // 16x16 is already the target after the last case, so this call returns 0 before it reaches the
  // log line.
  EXPECT_EQ(0, transcoder->setTargetResolution(16, 16));
  EXPECT_EQ(1, info.Count("[sw trans] resolution:16x16 src:16x16")) << "the same target logs once";
}

// Going from 640x480 to 640x360 changes the aspect ratio: 120 rows must go, 60 above and 60 below,
// so the output starts at source row 60 with luma 76. 320x240 keeps the ratio, so nothing is
// cropped and the output starts at row 0 with luma 16.
TEST(VideoTranscoderTest, RawPictureIsCroppedOrScaledToTheTarget) {
  struct Case {
    int target_w, target_h;
    int first_row_luma;  // luma of the first output row
  } cases[] = {{640, 360, 16 + 60}, {320, 240, 16}};
  for (const Case& c : cases) {
    auto transcoder = MakeTranscoder();
    ASSERT_EQ(0, transcoder->setTargetCodec(zarvo::lumo::codec_vp8, false));
    CollectingEncodedTransport sink;
    transcoder->setTransport(&sink);
    ASSERT_EQ(0, transcoder->setTargetResolution(c.target_w, c.target_h));
    Picture picture = RowPicture(640, 480, 80);
    transcoder->frameTransport(picture.data.data(), static_cast<int>(picture.data.size()), 640, 480,
                               90, 640, 80);
    ASSERT_EQ(1u, sink.frames.size());
    EXPECT_EQ(c.target_w, sink.frames[0].width);
    EXPECT_EQ(c.target_h, sink.frames[0].height);
    EXPECT_EQ(0, sink.frames[0].rotation) << "rotation is dropped when scaling";
    EXPECT_EQ(80, sink.frames[0].timestamp);

    std::string path = mediatest::TempPath("crop_" + std::to_string(c.target_h) + ".ivf");
    ASSERT_TRUE(mediatest::WriteStream(path, zarvo::lumo::codec_vp8, sink.frames));
    std::vector<Picture> decoded = mediatest::DecodeWithLibav(path);
    ASSERT_EQ(1u, decoded.size());
    int luma = 0;
    // Averages output row 2, which begins at index 2 * target_w of the luma plane. In the cropped
    // case it is source row 62 with luma 78; at half size it is source row 4 with luma 20. The
    // tolerance of 3 allows for lossy coding and filtering.
    for (int x = 0; x < c.target_w; ++x) luma += decoded[0].data[c.target_w * 2 + x];
    EXPECT_NEAR(c.first_row_luma + 2 * (c.target_h == 360 ? 1 : 2), luma / c.target_w, 3)
        << "row 2 of the output shows source row " << (c.target_h == 360 ? 62 : 4);
  }
}

// Also covers a decoder that is older than the encoder: frame 0 is decoded while there is no
// target codec and its picture is dropped, yet the decoder needs it as the reference for what
// follows. Four outputs are therefore expected from five inputs.
TEST(VideoTranscoderTest, FirstEncodedFrameDecidesTheDecoderAndOutputIsReEncoded) {
  // A VP8 source stream from our own encoder.
  std::unique_ptr<SWEncoder> source(SWEncoder::create(zarvo::lumo::codec_vp8, false));
  CollectingEncodedTransport vp8;
  source->setTransport(&vp8);
  for (int i = 0; i < 5; ++i) {
    Picture picture = RowPicture(160, 120, i * 40);
    source->encode(picture.data.data(), static_cast<int>(picture.data.size()), 160, 120, 0, 160,
                   i * 40);
  }
  ASSERT_EQ(5u, vp8.frames.size());

  auto transcoder = MakeTranscoder();
  // Before any target codec, frames are decoded and the pictures ignored.
  transcoder->frameTransport(zarvo::lumo::codec_vp8, vp8.frames[0].data.data(),
                             static_cast<int>(vp8.frames[0].data.size()), 160, 120, 0, 0, true, 0);
  auto shared = std::make_shared<CollectingEncodedTransport>();
  transcoder->setTransport(shared);
  ASSERT_EQ(0, transcoder->setTargetCodec(zarvo::lumo::codec_h264, false));
  for (size_t i = 1; i < vp8.frames.size(); ++i) {
    // The format argument of later frames no longer matters.
    transcoder->frameTransport(zarvo::lumo::codec_h265, vp8.frames[i].data.data(),
                               static_cast<int>(vp8.frames[i].data.size()), 160, 120, 0,
                               vp8.frames[i].timestamp, vp8.frames[i].key, 0);
  }
  ASSERT_EQ(4u, shared->frames.size());
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(zarvo::lumo::codec_h264, shared->frames[i].format);
    EXPECT_EQ(vp8.frames[i + 1].timestamp, shared->frames[i].timestamp);
  }
  // A new encoder starts its own stream with a key frame, whether or not the source frame was one.
  EXPECT_TRUE(shared->frames[0].key);
}

// Follows two transports through encoder changes. The shared one is remembered by the transcoder
// and given to a new encoder, while the raw one reaches just the encoder that exists when it is
// set.
TEST(VideoTranscoderTest, TargetCodecChangeReplacesTheEncoderWithTheSharedTransportOnly) {
  auto transcoder = MakeTranscoder();
  EXPECT_EQ(1001, transcoder->setEncoderThreadNum(2)) << "no encoder yet";
  auto shared = std::make_shared<CollectingEncodedTransport>();
  CollectingEncodedTransport raw;
  transcoder->setTransport(shared);
  transcoder->setTransport(&raw);
  ASSERT_EQ(0, transcoder->setTargetCodec(zarvo::lumo::codec_vp8, false));
  ASSERT_EQ(0, transcoder->setEncoderThreadNum(2));
  Picture picture = RowPicture(64, 48, 0);
  // No target resolution is set, so the picture goes to the encoder unscaled, and without threads
  // its output has arrived when push returns.
  auto push = [&](int64_t ts) {
    transcoder->frameTransport(picture.data.data(), static_cast<int>(picture.data.size()), 64, 48,
                               0, 64, ts);
  };
  push(0);
  EXPECT_EQ(1u, shared->frames.size());
  EXPECT_EQ(0u, raw.frames.size()) << "the raw transport was set before the encoder existed";

  ASSERT_EQ(0, transcoder->setTargetCodec(zarvo::lumo::codec_h264, false));
  push(40);
  ASSERT_EQ(2u, shared->frames.size());
  EXPECT_EQ(zarvo::lumo::codec_h264, shared->frames[1].format);

  transcoder->setTransport(&raw);
  push(80);
  EXPECT_EQ(3u, shared->frames.size());
  EXPECT_EQ(1u, raw.frames.size());

  transcoder->setTransport(static_cast<EncodedFrameTransport*>(nullptr));
  push(120);
  EXPECT_EQ(3u, shared->frames.size()) << "null clears the shared transport too";
  EXPECT_EQ(1u, raw.frames.size());
}

// Counts what arrives on the codec threads.
class CountingEncodedTransport : public EncodedFrameTransport {
 public:
  void frameTransport(zarvo::lumo::VideoCodec, unsigned char*, int, int, int, int,
                      long long timestamp, bool, uint8_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timestamps_.push_back(timestamp);
    arrived_.notify_all();
  }
  // Waits up to 5 seconds for count frames and returns false on timeout. The predicate is tested
  // before sleeping, so frames that came earlier count.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return timestamps_.size() >= count; });
  }
  std::vector<long long> Timestamps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timestamps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<long long> timestamps_;
};

// The decoder thread re-encodes pictures while the transcoder is destroyed:
// it must be stopped before any part of the transcoder is torn down.
// A codec factory that has no codecs to give.
class EmptyCodecCreater : public CodecCreaterInterface {
 public:
  VideoEncoderAdapter* CreateEncoder(zarvo::lumo::VideoCodec, bool) override { return nullptr; }
  VideoDecoderAdapter* CreateDecoder(zarvo::lumo::VideoCodec, bool) override { return nullptr; }
};

// The two input calls at the end have no expectation after them: returning without touching a
// codec that was not created is what they test.
TEST(VideoTranscoderTest, WithoutCodecsFromItsFactoryItRefusesAndDropsInput) {
  VideoTranscoderGeneric transcoder(false, std::make_unique<EmptyCodecCreater>());
  LogCapture errors(rtc::LS_ERROR);
  EXPECT_EQ(1001, transcoder.setTargetCodec(zarvo::lumo::codec_vp8, false));
  EXPECT_EQ(1, errors.Count("[sw trans] CreateEncoder failed. codec:vp8"));
  EXPECT_EQ(1001, transcoder.setEncoderThreadNum(2));
  std::vector<mediatest::EncodedFrame> stream = Vp8Stream(1, 64, 48);
  transcoder.frameTransport(zarvo::lumo::codec_vp8, stream[0].data.data(),
                            static_cast<int>(stream[0].data.size()), 64, 48, 0, 0, true, 0);
  Picture picture = RowPicture(64, 48, 0);
  transcoder.frameTransport(picture.data.data(), static_cast<int>(picture.data.size()), 64, 48, 0,
                            64, 0);
}

// The encoder gets no thread of its own, so decoding and encoding both run on the decoder thread,
// and the destructor has to join it before it releases the encoder.
TEST(VideoTranscoderThreadTest, DestroyedWhileTheDecoderThreadDelivers) {
  std::vector<mediatest::EncodedFrame> stream = Vp8Stream(60, 160, 120);
  ASSERT_EQ(60u, stream.size());
  auto sink = std::make_shared<CountingEncodedTransport>();
  auto transcoder = MakeTranscoder(true);
  ASSERT_EQ(0, transcoder->setTargetCodec(zarvo::lumo::codec_vp8, false));
  transcoder->setTransport(sink);
  for (auto& frame : stream) {
    transcoder->frameTransport(zarvo::lumo::codec_vp8, frame.data.data(),
                               static_cast<int>(frame.data.size()), 160, 120, 0, frame.timestamp,
                               frame.key, 0);
  }
  // Makes sure pictures are flowing before the teardown; otherwise the reset could come before the
  // decoder thread has delivered one.
  ASSERT_TRUE(sink->WaitFor(1)) << "the decoder thread delivers";
  transcoder.reset();  // while later frames are still being decoded and encoded
  std::vector<long long> timestamps = sink->Timestamps();
  ASSERT_LE(timestamps.size(), stream.size());
  // What was delivered must be a prefix of the input: stopping early may cut the tail but must not
  // skip or reorder frames. With three deliveries the timestamps are 0, 40 and 80.
  for (size_t i = 0; i < timestamps.size(); ++i) EXPECT_EQ(stream[i].timestamp, timestamps[i]);
}

}  // namespace
