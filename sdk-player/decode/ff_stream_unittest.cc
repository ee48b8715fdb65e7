// Stream queues: packet limits, key-frame gating, timed pops, the frame
// limit of the decoding thread, and clearing while it decodes.
#include "ff_stream.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "gtest/gtest.h"
#include "testing/player_media_testutil.h"

namespace {

using playertest::FixedOwner;

// An AVStream of its own, for configuring a stream without a file.
struct FakeStream {
  FakeStream(AVMediaType type, int w, int h) : ctx(avformat_alloc_context()) {
    stream = avformat_new_stream(ctx.get(), nullptr);
    stream->codecpar->codec_type = type;
    stream->codecpar->width = w;
    stream->codecpar->height = h;
    stream->time_base = AVRational{1, 1000};
  }
  struct Free {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
  };
  std::unique_ptr<AVFormatContext, Free> ctx;
  AVStream* stream = nullptr;
};

ffmpeg::PacketPtr CountedPacket(int64_t dts, bool key) {
  ffmpeg::PacketPtr pkt = ffmpeg::MakePacket();
  av_new_packet(pkt.get(), 100);
  pkt->dts = pkt->pts = dts;
  if (key) pkt->flags |= AV_PKT_FLAG_KEY;
  ++g_count_avpackt;
  return pkt;
}

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(FFStreamTest, VideoPacketLimitFollowsPictureSizeAndLiveness) {
  struct Case {
    int w, h;
    bool live;
    int limit;
  } cases[] = {{3840, 2160, false, 216}, {1920, 1080, false, 64}, {1280, 720, true, 32},
               {640, 360, false, 8},     {640, 360, true, 24},    {0, 0, false, 8}};
  FixedOwner owner(16000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.live ? " live" : ""));
    FakeStream fake(AVMEDIA_TYPE_VIDEO, c.w, c.h);
    FFStream video(owner, "video");
    video.config(0, fake.stream, c.live);
    EXPECT_EQ(c.limit, video.max_size_pkts_buff());
    FFStream audio(owner, "audio");
    audio.config(1, fake.stream, c.live);
    EXPECT_EQ(32, audio.max_size_pkts_buff());
  }
}

TEST(FFStreamTest, UnconfiguredStreamRefusesAndSaysNull) {
  FixedOwner owner(16000, 1);
  FFStream s(owner, "audio");
  EXPECT_EQ("null", s.statsInfo());
  EXPECT_EQ(" none", s.ptoString());
  ffmpeg::PacketPtr pkt = CountedPacket(0, true);
  EXPECT_FALSE(s.put(pkt.get()));
  EXPECT_NE(nullptr, pkt->data);  // left to the caller
  release_counted_packet(pkt.get());
  EXPECT_FALSE(s.is_eof());
}

TEST(FFStreamTest, VideoWaitsForAKeyFrameAgainAfterClear) {
  FixedOwner owner(16000, 1);
  FakeStream fake(AVMEDIA_TYPE_VIDEO, 640, 360);
  FFStream s(owner, "video");
  s.config(0, fake.stream, false);
  s.set_factor2ms(1.0);
  const int before = g_count_avpackt;
  ffmpeg::PacketPtr p = CountedPacket(0, false);
  EXPECT_FALSE(s.put(p.get()));
  EXPECT_EQ(nullptr, p->data);  // released
  EXPECT_EQ(before, g_count_avpackt);
  for (int i = 1; i <= 3; ++i) {
    p = CountedPacket(i * 40, i == 1);
    EXPECT_TRUE(s.put(p.get()));
    EXPECT_EQ(nullptr, p->data);  // taken over
  }
  EXPECT_EQ(3, s.pcur_size());
  EXPECT_EQ(120, s.ts_plast());
  EXPECT_EQ(80, s.ts_pprev());
  EXPECT_EQ("[v pkt:c-3 a-3 ab-300b d-120]", s.statsInfo());
  s.clear_status();
  EXPECT_EQ(0, s.pcur_size());
  EXPECT_EQ(before, g_count_avpackt);
  p = CountedPacket(200, false);
  EXPECT_FALSE(s.put(p.get()));
}

TEST(FFStreamTest, PopByTimeWaitsForTheHeadUnlessLive) {
  FixedOwner owner(16000, 1);
  FakeStream fake(AVMEDIA_TYPE_AUDIO, 0, 0);
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "file");
    FFStream s(owner, "audio");
    s.config(0, fake.stream, live);
    s.set_factor2ms(1.0);
    s.set_ms_start(1000);  // times count from the stream's start
    AVPacket out{};
    int64_t next = 0;
    EXPECT_FALSE(s.pop_bytime(7, out, next));
    EXPECT_EQ(7 + 32, next);  // empty: now + 32
    for (int64_t dts : {1100, 1140}) EXPECT_TRUE(s.put(CountedPacket(dts, false).get()));
    EXPECT_EQ(live, s.pop_bytime(50, out, next));
    if (live) {
      EXPECT_EQ(140, next);  // the packet after the head
      release_counted_packet(&out);
    } else {
      EXPECT_EQ(100, next);  // the head's time
      EXPECT_TRUE(s.pop_bytime(100, out, next));
      EXPECT_EQ(1100, out.dts);
      EXPECT_EQ(140, next);
      release_counted_packet(&out);
    }
    EXPECT_FALSE(s.is_eof());
    EXPECT_TRUE(s.pop_bytime(1000, out, next));
    release_counted_packet(&out);
    EXPECT_TRUE(s.is_eof());
  }
}

class FFStreamFrameLimitTest : public ::testing::TestWithParam<bool> {};

// Decoding stops at the frame limit; a live stream resumes as soon as one
// frame is taken, a file once a batch has been taken.
TEST_P(FFStreamFrameLimitTest, DecodingPausesAtTheLimitUntilFramesAreTaken) {
  const bool live = GetParam();
  const std::string path = playertest::MakeMedia(
      "limit.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v libx264 -g 250");
  if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make test media";
  playertest::Input input;
  ASSERT_TRUE(input.open(path, AVMEDIA_TYPE_VIDEO));
  FixedOwner owner(16000, 1);
  FFStream s(owner, "video");
  s.config(input.index, input.stream, live);
  s.set_factor2ms(av_q2d(input.stream->time_base) * 1000);
  s.enable_decode(true);
  ffmpeg::PacketPtr pkt = ffmpeg::MakePacket();
  for (int i = 0; i < 60 && av_read_frame(input.ctx.get(), pkt.get()) >= 0; ++i) {
    ++g_count_avpackt;
    s.put(pkt.get());
  }
  ASSERT_TRUE(WaitFor([&] { return s.fcur_size() == FFStream::kMaxQueuedFrames; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(FFStream::kMaxQueuedFrames, s.fcur_size());
  const int queued_packets = s.pcur_size();
  EXPECT_GT(queued_packets, 0);
  TAVFrame frame;
  int64_t next = 0;
  const int take = live ? 1 : FFStream::kWakeBatch;
  for (int i = 0; i < take; ++i) ASSERT_TRUE(s.pop_raw_bytime(1 << 30, frame, next));
  EXPECT_TRUE(WaitFor([&] { return s.pcur_size() < queued_packets; }));
  EXPECT_TRUE(WaitFor([&] { return s.fcur_size() == FFStream::kMaxQueuedFrames; }));
}

INSTANTIATE_TEST_SUITE_P(Inputs, FFStreamFrameLimitTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Live" : "File"; });

// Seeks clear the queues while the decoding thread works; nothing of the
// stream survives its reset.
TEST(FFStreamConcurrencyTest, ClearWhileDecodingLeavesNoPacketOrFrameBehind) {
  const std::string path = playertest::MakeMedia(
      "clear.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v libx264 -g 10");
  if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make test media";
  const int packets_before = g_count_avpackt;
  const int frames_before = g_count_avframe;
  {
    playertest::Input input;
    ASSERT_TRUE(input.open(path, AVMEDIA_TYPE_VIDEO));
    FixedOwner owner(16000, 1);
    FFStream s(owner, "video");
    s.config(input.index, input.stream, false);
    s.set_factor2ms(av_q2d(input.stream->time_base) * 1000);
    s.enable_decode(true);
    std::atomic<bool> done{false};
    std::thread sink([&] {
      TAVFrame frame;
      int64_t next = 0;
      while (!done) {
        if (!s.pop_raw_bytime(1 << 30, frame, next)) std::this_thread::yield();
        frame.reset();
      }
    });
    ffmpeg::PacketPtr pkt = ffmpeg::MakePacket();
    for (int pass = 0; pass < 6; ++pass) {
      av_seek_frame(input.ctx.get(), input.index, 0, AVSEEK_FLAG_BACKWARD);
      for (int i = 0; i < 30 && av_read_frame(input.ctx.get(), pkt.get()) >= 0; ++i) {
        ++g_count_avpackt;
        s.put(pkt.get());
        if (i % 7 == 3) s.clear_status();
      }
      s.put_drain();
      if (pass % 2) s.clear_status();
    }
    EXPECT_TRUE(WaitFor([&] { return s.is_eof(); }));
    done = true;
    sink.join();
    s.reset();
    EXPECT_FALSE(s.is_valid());
  }
  EXPECT_EQ(packets_before, g_count_avpackt);
  EXPECT_EQ(frames_before, g_count_avframe);
}

}  // namespace
