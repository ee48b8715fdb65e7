// The queues between callers and codec threads; no codec runs here, so
// these suites also run under ThreadSanitizer.
#include "framebuffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "media/engine/webrtcvideoframe.h"
#include "rtc_base/logging.h"

namespace {

using clipdeck_test::LogCapture;

std::unique_ptr<cricket::VideoFrame> Picture(int64_t ts) {
  auto frame = std::make_unique<cricket::WebRtcVideoFrame>();
  frame->InitToBlack(16, 16, 1, 1, 0, ts);
  return frame;
}

std::unique_ptr<webrtc::EncodedImage> Encoded(uint32_t ts, bool key) {
  auto image = std::make_unique<webrtc::EncodedImage>();
  // This array is gone once the function returns, so the image needs its own copy; the encoded
  // queue test reads the third byte back later to prove it.
  uint8_t bytes[3] = {1, 2, 3};
  image->CopyBufferFrom(bytes, sizeof(bytes));
  image->_timeStamp = ts;
  image->_frameType = key ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
  return image;
}

TEST(FrameBuffersThreadTest, PictureQueueDropsTheOldestWhenFull) {
  LogCapture log(rtc::LS_WARNING);
  DecodedFrames queue(8);
  // Input 10 is the first to find 9 pictures, which is over the limit of 8, so only the picture
  // with timestamp 0 goes. It already counts in idx=10, because inputFrame adds to the total
  // before it checks the limit.
  for (int i = 0; i < 10; ++i) queue.inputFrame(Picture(i * 40));
  EXPECT_EQ(9u, queue.size()) << "limit 8 holds at most 9";
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_NE(std::string::npos, log.lines()[0].find("over full. drop frame, ts=0 droped=1 idx=10"));
  EXPECT_EQ(40, queue.getNextFrame()->GetTimeStamp()) << "the oldest went";

  queue.resetMaxSize(24);  // delay mode: pictures queued stay
  // Eight pictures are left after the read above. Seventeen more bring the queue to 25, and the
  // last three inputs each push out one old picture.
  for (int i = 0; i < 20; ++i) queue.inputFrame(Picture(1000 + i));
  EXPECT_EQ(25u, queue.size()) << "limit 24 holds at most 25";
  queue.clear();
  EXPECT_TRUE(queue.empty());
}

TEST(FrameBuffersThreadTest, EncodedQueueNeverDropsAndWarnsEveryTenthOverFullInput) {
  LogCapture log(rtc::LS_WARNING);
  EncodedFrames queue(16);
  for (int i = 0; i < 100; ++i) queue.inputFrame(Encoded(i * 40, i % 30 == 0));
  EXPECT_EQ(100u, queue.size()) << "encoded frames depend on each other";
  // Inputs 18.. find the queue over full: 83 of them, a warning on each tenth.
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(8u, lines.size());
  // The tenth over-full input is number 27, which finds 26 frames queued; the next warning comes
  // ten inputs later at 36.
  EXPECT_NE(std::string::npos, lines[0].find("buffs:26 over full. front:0 I len:3"));
  EXPECT_NE(std::string::npos, lines[1].find("buffs:36 over full."));
  std::unique_ptr<webrtc::EncodedImage> first = queue.getNextFrame();
  EXPECT_EQ(3, first->_buffer[2]) << "the queued image owns its copy";
}

TEST(FrameBuffersThreadTest, ProducerAndConsumerOnTwoThreadsLoseNothing) {
  EncodedFrames queue(16);
  constexpr int kFrames = 2000;
  std::atomic<bool> done{false};
  std::vector<uint32_t> received;
  std::thread consumer([&] {
    // The order of the two reads matters: once done is seen as true, the producer has queued its
    // last frame, so an empty queue after that is really drained. Asking for empty first could
    // miss a frame queued between the two reads.
    while (!done || !queue.empty()) {
      if (auto image = queue.getNextFrame()) received.push_back(image->_timeStamp);
    }
  });
  for (int i = 0; i < kFrames; ++i) queue.inputFrame(Encoded(i, false));
  done = true;
  // Joining first makes received readable without a lock, and a failing ASSERT would otherwise
  // return with the thread still joinable, which ends the process.
  consumer.join();
  ASSERT_EQ(static_cast<size_t>(kFrames), received.size());
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(static_cast<uint32_t>(i), received[i]);
}

}  // namespace
