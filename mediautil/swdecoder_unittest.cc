/*
 * Checks the software decoder with VP8 streams made on the spot by the project's own encoder. The
 * first tests decode on the calling thread, where pictures and log lines are there as soon as
 * decode returns. The later ones use the decoder's thread and must first wait for deliveries or
 * join it before they look at the sink. Pictures are told apart by their timestamps, which rise by
 * 40 from one to the next.
 */
#include "swdecoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "media_testutil.h"
#include "mediautil/videoencoder.h"
#include "rtc_base/logging.h"

namespace {

using clipdeck_test::LogCapture;
using mediatest::EncodedFrame;
using mediatest::Picture;

// Frames of our own VP8 encoder for pictures of the given sizes in turn.
std::vector<EncodedFrame> Vp8Stream(const std::vector<std::pair<int, int>>& sizes, int each) {
  // Without a thread each picture is encoded inside its encode call, so the sink is complete when
  // the loops end.
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_vp8, false));
  mediatest::CollectingEncodedTransport sink;
  encoder->setTransport(&sink);
  int index = 0;
  for (auto [w, h] : sizes) {
    // index runs on across the sizes, so timestamps keep rising: two sizes with three pictures
    // each give 0, 40, 80, 120, 160 and 200.
    for (int i = 0; i < each; ++i, ++index) {
      // I420 takes w * h luma bytes and half as many for chroma, 4608 for 64x48. Chroma stays at
      // the neutral 128, while the luma pattern shifts by one with each picture.
      std::vector<uint8_t> data(static_cast<size_t>(w) * h * 3 / 2, 128);
      for (int p = 0; p < w * h; ++p) data[p] = static_cast<uint8_t>((p + index) % 200);
      encoder->encode(data.data(), static_cast<int>(data.size()), w, h, 0, w, index * 40);
    }
  }
  return sink.frames;
}

TEST(SWDecoderTest, EveryCodecValueIsSupportedButH265DecodesNothing) {
  for (int v = zarvo::lumo::codec_vp8; v <= zarvo::lumo::codec_i420; ++v) {
    EXPECT_TRUE(SWDecoder::isSupported(static_cast<zarvo::lumo::VideoCodec>(v)));
  }
  LogCapture log(rtc::LS_INFO);
  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(zarvo::lumo::codec_h265, false));
  uint8_t bytes[8] = {0, 0, 0, 1, 0x40, 1, 2, 3};
  // The first call runs start, which fails to create a codec; the second skips start and is
  // refused because there is still none. Both give the same code.
  EXPECT_EQ(1015, decoder->decode(bytes, sizeof(bytes), true, 0, 0));
  EXPECT_EQ(1015, decoder->decode(bytes, sizeof(bytes), false, 40, 0));
  EXPECT_GE(log.Count("create decoder failed, codec:h265"), 1);
}

TEST(SWDecoderTest, RotatedPicturesArriveRotatedAndSizeChangesAreLogged) {
  std::vector<EncodedFrame> stream = Vp8Stream({{64, 48}, {128, 96}}, 3);
  ASSERT_EQ(6u, stream.size());
  LogCapture log(rtc::LS_INFO);
  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(zarvo::lumo::codec_vp8, false));
  mediatest::CollectingYuvTransport sink;
  decoder->setTransport(&sink);
  for (auto& frame : stream) {
    ASSERT_EQ(0, decoder->decode(frame.data.data(), static_cast<int>(frame.data.size()), frame.key,
                                 frame.timestamp, 450));  // 450 degrees: 90
  }
  ASSERT_EQ(6u, sink.pictures.size());
  // A 64x48 picture turned by 90 degrees is 48 wide and 64 high.
  EXPECT_EQ(48, sink.pictures[0].width);
  EXPECT_EQ(64, sink.pictures[0].height);
  EXPECT_EQ(96, sink.pictures[5].width);
  EXPECT_EQ(128, sink.pictures[5].height);
  EXPECT_EQ(200, sink.pictures[5].timestamp);
  // One line comes from the first picture, measured against 0x0, and one from the fourth, at 3 *
  // 40 = 120. The logged size is the one before rotation.
  EXPECT_EQ(2, log.Count("dec video wh changed:"));
  EXPECT_EQ(1, log.Count("dec video wh changed: ts=120 128x96 90"));
}

TEST(SWDecoderTest, RealTimeSwitchLogsOnce) {
  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(zarvo::lumo::codec_vp8, false));
  LogCapture log(rtc::LS_INFO);
  decoder->setRealTime(false);
  // The mode is already set, so this call returns before it logs.
  decoder->setRealTime(false);
  EXPECT_EQ(1, log.Count("setRealTime: delay buffs_max:48"));
}

TEST(SWDecoderQueuedTest, DecodesOnItsOwnThreadInOrder) {
  std::vector<EncodedFrame> stream = Vp8Stream({{64, 48}}, 20);
  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(zarvo::lumo::codec_vp8, true));
  mediatest::CollectingYuvTransport sink;
  decoder->setTransport(&sink);
  for (auto& frame : stream) {
    ASSERT_EQ(0, decoder->decode(frame.data.data(), static_cast<int>(frame.data.size()), frame.key,
                                 frame.timestamp, 0));
  }
  // Waits up to two seconds. An empty queue does not mean the last frame is finished, as the
  // thread may still be decoding it; the reset below settles that.
  for (int i = 0; i < 200 && decoder->waitingSize() > 0; ++i) rtc::Thread::SleepMs(10);
  decoder.reset();  // joins the thread: every queued frame was decoded or freed
  ASSERT_EQ(stream.size(), sink.pictures.size());
  for (size_t i = 0; i < stream.size(); ++i)
    EXPECT_EQ(stream[i].timestamp, sink.pictures[i].timestamp);
}

// Encoded frames depend on each other: while the codec thread is held in
// its first delivery the queue grows past its limit and only warns, on
// every tenth over-full input, naming the oldest frame.
TEST(SWDecoderThreadTest, QueueOnlyWarnsWhileTheCodecStalls) {
  std::vector<EncodedFrame> stream = Vp8Stream({{64, 48}}, 101);
  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(zarvo::lumo::codec_vp8, true));
  mediatest::StallingTransport sink;
  decoder->setTransport(&sink);
  auto decode = [&](EncodedFrame& frame) {
    return decoder->decode(frame.data.data(), static_cast<int>(frame.data.size()), frame.key,
                           frame.timestamp, 0);
  };
  // Sent alone, so that the thread has taken it off the queue and is stuck in its delivery before
  // the rest arrive. The 100 that follow then all stay queued.
  ASSERT_EQ(0, decode(stream[0]));
  ASSERT_TRUE(sink.WaitFor(1)) << "the decoder thread delivers the first picture";

  LogCapture log(rtc::LS_INFO);
  for (size_t i = 1; i < stream.size(); ++i) ASSERT_EQ(0, decode(stream[i]));
  EXPECT_EQ(100u, decoder->waitingSize()) << "nothing is dropped";
  // Inputs 18 to 100 find more than 16 queued: 83 over-full inputs.
  EXPECT_EQ(8, log.Count("over full. front:"));
  // Input 18 is the first to find 17 waiting, so the tenth over-full input is 27, which finds 26.
  // The oldest of them is frame 1, with timestamp 40. Later warnings report 36, 46 and so on up to
  // 96.
  EXPECT_EQ(1, log.Count("dropFrame: buffs:26 over full. front:40 P len:"));

  sink.Open();
  ASSERT_TRUE(sink.WaitFor(stream.size()));
  std::vector<int64_t> timestamps = sink.Timestamps();
  for (size_t i = 0; i < stream.size(); ++i) EXPECT_EQ(stream[i].timestamp, timestamps[i]);
}

}  // namespace
