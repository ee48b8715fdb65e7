// The output side: callback registration, audio longer than the audio
// transcoder takes at once, and the RTP fragment table of H.264 frames.
#include <gtest/gtest.h>

#include <numeric>

#include "sdkplayer/rtc_fragmentation.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

// These tests check callback registration on a player's audio and video listeners, the delivery of
// long decoded audio frames, and the table that prepareRTCFragmentation fills for H.264 data. The
// first two go through a PlayerRun, while the last calls the function directly on byte strings
// built by Nal and Cat. Each FragCase pairs such an input with the table expected for it.
TEST(PlayerOutputTest, RemovingByAppDataLeavesTheOthers) {
  PlayerRun run;
  IAudioDataListener* a = run.player()->getAudioListener();
  IVideoDataListener* v = run.player()->getVideoListener();
  // Only the addresses matter: they are the keys under which callbacks are added and removed.
  static const uint8_t kA = 0, kB = 0;
  auto acb = [](uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*) {};
  auto vcb = [](uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, int, bool, uint8_t,
                const uint8_t*) {};
  EXPECT_FALSE(a->addOutputCb(&kA, nullptr));
  EXPECT_TRUE(a->addOutputCb(&kA, acb));
  EXPECT_TRUE(a->addOutputCb(&kA, acb));
  EXPECT_TRUE(a->addOutputCb(&kB, acb));
  EXPECT_TRUE(v->addOutputCb(&kA, vcb));
  EXPECT_TRUE(a->rmvOutputCb4Audio(&kA));
  EXPECT_TRUE(v->rmvOutputCb4Video(&kB));  // never added: nothing changes
  // The app data reported belongs to the callback set here, not to added ones: video still reports
  // null below although a callback was added under kA.
  EXPECT_TRUE(a->setOutputCb(&kB, acb));
  EXPECT_EQ(a->getAppdata4Audio(), &kB);
  EXPECT_EQ(v->getAppdata4Video(), nullptr);  // the run's own primary callback
}

// 48 kHz stereo FLAC in frames of 32768 samples: each decoded frame is
// 131072 bytes, twice what the audio transcoder takes in one call.
TEST(PlayerOutputTest, LongDecodedAudioReachesTheOutputWhole) {
  std::string flac = MakeMedia("big-frames.flac",
                               "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                               "-ac 2 -c:a flac -frame_size 32768");
  if (flac.empty()) GTEST_SKIP() << "ffmpeg could not make the FLAC file";
  PlayerRun run;
  // Same rate and channels as the file, so the output size can be predicted; 1536000 is 48000 x 2
  // channels x 16 bits.
  const zarvo::lumo::AudioCodecInst l16_48k_stereo = {108, "L16", 48000, 480, 2, 1536000};
  ASSERT_TRUE(run.player()->getAudioListener()->setOutputCodec(l16_48k_stereo));
  ASSERT_TRUE(run.player()->play(flac));
  ASSERT_TRUE(run.waitEnd(15000));
  std::vector<Delivered> audio = run.audio();
  size_t bytes = 0;
  for (const Delivered& d : audio) {
    // For audio, width carries the sample rate and height the channel count.
    EXPECT_EQ(d.width, 48000u);
    EXPECT_EQ(d.height, 2u);
    bytes += d.len;
  }
  // 2 s x 48000 x 2 channels x 2 bytes = 384000; the 3% tolerance, 11520 bytes, is far less than
  // one decoded frame, so dropping the second half of each would fail.
  const double expected = 2.0 * 48000 * 2 * 2;
  EXPECT_NEAR(static_cast<double>(bytes), expected, expected * 0.03);
}

// The three vectors run in parallel, one entry per fragment; offsets point past the start code,
// and lengths include the header byte.
struct FragCase {
  const char* name;
  std::vector<uint8_t> frame;
  bool key;
  std::vector<size_t> offsets;
  std::vector<size_t> lengths;
  std::vector<uint8_t> types;
};

// start_code is the start code's length in bytes, 3 or 4; the 0xAB filler can never form another
// one.
std::vector<uint8_t> Nal(int start_code, uint8_t header, size_t payload) {
  std::vector<uint8_t> b(static_cast<size_t>(start_code - 1), 0);
  b.push_back(1);
  b.push_back(header);
  b.insert(b.end(), payload, 0xAB);
  return b;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(PrepareRTCFragmentationTest, FragmentTable) {
  std::vector<uint8_t> many;
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> n = Nal(4, 0x41, 3);
    many.insert(many.end(), n.begin(), n.end());
  }
  // In the first case the units take 15, 9 and 104 bytes, so they begin at 0, 15 and 24; adding
  // start codes of 4, 4 and 3 gives offsets 4, 19 and 27.
  const FragCase cases[] = {
      {"sps pps idr",
       Cat({Nal(4, 0x67, 10), Nal(4, 0x68, 4), Nal(3, 0x65, 100)}),
       true,
       {4, 19, 27},
       {11, 5, 101},
       {0x67, 0x68, 0x65}},
      {"non-key", Nal(4, 0x41, 50), false, {4}, {51}, {0x41}},
      {"key without start code", std::vector<uint8_t>(20, 7), true, {}, {}, {}},
      {"key of 4 bytes", {0, 0, 0, 1}, true, {}, {}, {}},
  };
  for (const FragCase& c : cases) {
    SCOPED_TRACE(c.name);
    webrtc::RTPFragmentationHeader h;
    ASSERT_TRUE(
        prepareRTCFragmentation(h, c.frame.data(), static_cast<int>(c.frame.size()), c.key));
    // Must stop the test on a mismatch, since the loop indexes the table by the expected count.
    ASSERT_EQ(h.fragmentationVectorSize, c.offsets.size());
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      EXPECT_EQ(h.fragmentationOffset[i], c.offsets[i]);
      EXPECT_EQ(h.fragmentationLength[i], c.lengths[i]);
      EXPECT_EQ(h.fragmentationPlType[i], c.types[i]);
    }
  }
  // At most 32 fragments; the last one runs to the end of the frame.
  webrtc::RTPFragmentationHeader h;
  // The 40 units of 8 bytes make 320; entry 31 starts at 31 x 8 + 4 = 252 and so spans 68 bytes,
  // taking in the last eight units.
  ASSERT_TRUE(prepareRTCFragmentation(h, many.data(), static_cast<int>(many.size()), true));
  ASSERT_EQ(h.fragmentationVectorSize, 32u);
  EXPECT_EQ(h.fragmentationOffset[31] + h.fragmentationLength[31], many.size());
  // h still holds 32 entries here, so the final check shows that rejected input leaves the table
  // empty.
  EXPECT_FALSE(prepareRTCFragmentation(h, nullptr, 10, true));
  EXPECT_FALSE(prepareRTCFragmentation(h, many.data(), -1, false));
  EXPECT_EQ(h.fragmentationVectorSize, 0u);
}

}  // namespace
}  // namespace playertest
