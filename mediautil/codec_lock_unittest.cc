// A transport may call its codec back from inside a delivery (the codec's
// lock is held there by the same thread) while other threads use the codec
// too: neither may deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_testutil.h"
#include "mediautil/frame_transport.h"
#include "mediautil/videodecoder.h"
#include "mediautil/videoencoder.h"
#include "rtc_base/thread.h"

namespace {

using mediatest::EncodedFrame;

// A deadlock cannot be unwound: report it and end the process instead of
// waiting for the test's time limit.
void MustFinish(const char* what, const std::function<void()>& work) {
  // The work runs on a thread of its own so that this one can give up waiting. get() passes on an
  // exception thrown by the work.
  auto done = std::async(std::launch::async, work);
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return done.get();
  std::fprintf(stderr, "%s did not finish within 30 s: deadlock\n", what);
  // Returning or throwing would not help: the destructor of a future from std::async waits for the
  // work to end, so it would hang as well.
  std::abort();
}

// An I420 picture without row padding: 64x48 takes 3072 luma bytes and 1536 chroma bytes, 4608 in
// all. Chroma stays at a neutral 128 while the luma ramp shifts by 3 with each index.
std::vector<uint8_t> Picture(int width, int height, int index) {
  std::vector<uint8_t> data(static_cast<size_t>(width) * height * 3 / 2, 128);
  for (int p = 0; p < width * height; ++p) data[p] = static_cast<uint8_t>((p + 3 * index) % 200);
  return data;
}

// Calls its encoder's settings back from every delivery.
class CallingBackEncodedTransport : public EncodedFrameTransport {
 public:
  void frameTransport(zarvo::lumo::VideoCodec, unsigned char*, int, int, int, int, long long, bool,
                      uint8_t) override {
    // The values vary from one delivery to the next, so the calls bring real changes: bit rates
    // from 300000 to 307168 and frame rates of 25 or 26.
    encoder->setBitrate(300000 + 1024 * (deliveries % 8));
    encoder->setFrameRate(25 + deliveries % 2);
    stats_seen += !encoder->statsInfo().empty();
    codec_seen += encoder->getCodec() == zarvo::lumo::codec_vp8;
    // Counted last, so a thread that sees this delivery in the count also finds its other counters
    // up to date.
    ++deliveries;
  }
  SWEncoder* encoder = nullptr;
  std::atomic<int> deliveries{0};
  std::atomic<int> stats_seen{0};
  std::atomic<int> codec_seen{0};
};

class CallingBackYuvTransport : public YUVFrameTransport {
 public:
  // Has to be overridden but is not counted; the tests count pictures delivered as frames.
  void frameTransport(unsigned char*, int, int, int, int, unsigned int, long long) override {}
  void frameTransport(cricket::VideoFrame*, bool) override {
    stats_seen += !decoder->statsInfo().empty();
    // Asks for the type the decoder already has, which must succeed with 0 from inside a delivery.
    type_kept += decoder->setDecodedType(zarvo::lumo::codec_vp8) == 0;
    ++deliveries;
  }
  SWDecoder* decoder = nullptr;
  std::atomic<int> deliveries{0};
  std::atomic<int> stats_seen{0};
  std::atomic<int> type_kept{0};
};

// Polls every 10 ms for at most about 10 seconds, then reports whether the count was reached, so a
// missing delivery fails a check instead of hanging.
bool WaitForCount(const std::atomic<int>& count, int wanted) {
  for (int i = 0; i < 1000 && count.load() < wanted; ++i) rtc::Thread::SleepMs(10);
  return count.load() >= wanted;
}

// The parameter tells whether the codec runs on its own thread (true) or on the caller's (false).
class CodecCallbackThreadTest : public ::testing::TestWithParam<bool> {};

// While pictures are delivered (on the encoder's thread or the caller's),
// the transport changes the encoder's rates and reads its statistics, and
// another thread changes them too.
TEST_P(CodecCallbackThreadTest, EncoderTransportCallsTheEncoderBack) {
  const bool use_thread = GetParam();
  constexpr int kPictures = 12;
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_vp8, use_thread));
  CallingBackEncodedTransport sink;
  sink.encoder = encoder.get();
  encoder->setTransport(&sink);
  MustFinish("encoding with call-backs", [&] {
    std::atomic<bool> encoding{true};
    // Competes for the encoder's lock from a thread that never runs the codec, so it has to wait
    // for the lock while the transport's calls must not.
    std::thread other([&] {
      for (int i = 0; encoding; ++i) {
        encoder->setBitrate(400000 + 1024 * (i % 4));
        encoder->statsInfo();
        std::this_thread::yield();
      }
    });
    for (int i = 0; i < kPictures; ++i) {
      std::vector<uint8_t> data = Picture(64, 48, i);
      ASSERT_EQ(0,
                encoder->encode(data.data(), static_cast<int>(data.size()), 64, 48, 0, 64, 40 * i));
      if (use_thread) WaitForCount(sink.deliveries, i + 1);  // not dropped by a full queue
    }
    EXPECT_TRUE(WaitForCount(sink.deliveries, kPictures));
    // The other thread has to be stopped and joined before the encoder it uses is destroyed.
    encoding = false;
    other.join();
    // Destroyed within the time limit, so a hang while shutting down is reported too.
    encoder.reset();
  });
  EXPECT_EQ(kPictures, sink.deliveries.load());
  // Equal counts mean that the calls made from inside the deliveries gave the expected answer
  // every time.
  EXPECT_EQ(kPictures, sink.stats_seen.load());
  EXPECT_EQ(kPictures, sink.codec_seen.load());
}

TEST_P(CodecCallbackThreadTest, DecoderTransportCallsTheDecoderBack) {
  const bool use_thread = GetParam();
  std::vector<EncodedFrame> stream;
  {
    // This encoder runs on the caller's thread, so the stream is complete when the loop ends and
    // needs no waiting.
    std::unique_ptr<SWEncoder> encoder(SWEncoder::create(zarvo::lumo::codec_vp8, false));
    mediatest::CollectingEncodedTransport collect;
    encoder->setTransport(&collect);
    for (int i = 0; i < 12; ++i) {
      std::vector<uint8_t> data = Picture(64, 48, i);
      encoder->encode(data.data(), static_cast<int>(data.size()), 64, 48, 0, 64, 40 * i);
    }
    stream = collect.frames;
  }
  // The decoder test needs all 12 pictures, so a dropped one stops it here.
  ASSERT_EQ(12u, stream.size());
  const int frames = static_cast<int>(stream.size());
  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(zarvo::lumo::codec_vp8, use_thread));
  CallingBackYuvTransport sink;
  sink.decoder = decoder.get();
  decoder->setTransport(&sink);
  MustFinish("decoding with call-backs", [&] {
    std::atomic<bool> decoding{true};
    // Reads statistics in a loop while pictures are decoded, so the decoder's lock is contended
    // from outside.
    std::thread other([&] {
      while (decoding) {
        decoder->statsInfo();
        std::this_thread::yield();
      }
    });
    for (EncodedFrame& frame : stream) {
      ASSERT_EQ(0, decoder->decode(frame.data.data(), static_cast<int>(frame.data.size()),
                                   frame.key, frame.timestamp, 0));
    }
    EXPECT_TRUE(WaitForCount(sink.deliveries, frames));
    decoding = false;
    other.join();
    // As with the encoder, the decoder goes after the other thread has been joined and under the
    // same time limit.
    decoder.reset();
  });
  EXPECT_EQ(frames, sink.deliveries.load());
  EXPECT_EQ(frames, sink.stats_seen.load());
  EXPECT_EQ(frames, sink.type_kept.load());
}

// Bool() supplies false and true, so each test runs in both threading modes.
INSTANTIATE_TEST_SUITE_P(OwnThreadOrCaller, CodecCallbackThreadTest, ::testing::Bool());

}  // namespace
