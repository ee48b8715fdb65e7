// Decoding through a stream queue against the ffmpeg program's own decode of
// the same file: pictures byte for byte, audio sample for sample within the
// resampler's rounding.
#include <cmath>
#include <cstdlib>

#include "gtest/gtest.h"
#include "testing/player_media_testutil.h"

namespace {

using playertest::DataFile;
using playertest::MakeMedia;

// A case uses either data_file, or made_name together with make_args; the unused members are null.
struct MediaCase {
  const char* name;
  const char* data_file;  // from the shared test data, or
  const char* made_name;  // made by ffmpeg with
  const char* make_args;
};

// data_file wins when it is set. The tests treat an empty path as missing media and skip.
std::string PathOf(const MediaCase& c) {
  return c.data_file ? DataFile(c.data_file) : MakeMedia(c.made_name, c.make_args);
}

// B-frames are decoded in another order than they are shown, so those rows also test the
// reordering. The yuv444p row cannot match the expected 4:2:0 bytes without a pixel format
// conversion.
const MediaCase kVideoCases[] = {
    {"h264 baseline", "h264-cbp-aac-560x320.mp4", nullptr, nullptr},
    {"h264 with B-frames", "h264-high-bframes-aac-560x320.mov", nullptr, nullptr},
    {"vp8", "vp8-vorbis-560x320.webm", nullptr, nullptr},
    {"vp9", "vp9-128x128.webm", nullptr, nullptr},
    {"mpeg4 with B-frames", nullptr, "mpeg4.avi",
     "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -c:v mpeg4 -bf 2 -g 12"},
    {"h264 yuv444p", nullptr, "yuv444.mkv",
     "-f lavfi -i testsrc2=size=128x96:rate=25:duration=2 -c:v libx264 -pix_fmt yuv444p"},
};

class StreamVideoDecodeTest : public ::testing::TestWithParam<MediaCase> {};

TEST_P(StreamVideoDecodeTest, PicturesAreFfmpegsYuv420pDecodeByteForByte) {
  const std::string path = PathOf(GetParam());
  if (path.empty() || !playertest::HaveFfmpeg()) GTEST_SKIP() << "no media or no ffmpeg";
  const std::vector<uint8_t> expected = playertest::FfmpegYuv420p(path);
  ASSERT_FALSE(expected.empty());

  playertest::Input input;
  ASSERT_TRUE(input.open(path, AVMEDIA_TYPE_VIDEO));
  playertest::FixedOwner owner(16000, 1);
  // The count must be back at this value once decoding is done; a higher one means a frame was not
  // released.
  const int frames_before = g_count_avframe;
  const playertest::Decoded got = playertest::DecodeThroughStream(input, owner);
  EXPECT_EQ(frames_before, g_count_avframe);

  // Bytes of one I420 picture, such as 176 * 144 * 3 / 2 = 38016. The check for zero below has to
  // come before the divisions by it.
  const size_t picture = static_cast<size_t>(got.width) * got.height * 3 / 2;
  ASSERT_GT(picture, 0u);
  EXPECT_EQ(expected.size() / picture, static_cast<size_t>(got.frames));
  ASSERT_EQ(expected.size(), got.bytes.size());
  // Compares picture by picture so that a failure names the first one that differs. The sizes are
  // already known to be equal, so one offset fits both buffers.
  for (size_t i = 0; i < expected.size(); i += picture) {
    ASSERT_TRUE(
        std::equal(expected.begin() + i, expected.begin() + i + picture, got.bytes.begin() + i))
        << "picture " << i / picture << " differs";
  }
  // Times may repeat but must not go back, as they would if B-frames came out in decoding order.
  for (size_t i = 1; i < got.times.size(); ++i) {
    EXPECT_LE(got.times[i - 1], got.times[i]) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, StreamVideoDecodeTest, ::testing::ValuesIn(kVideoCases),
                         [](const auto& info) {
                           // GoogleTest refuses spaces and punctuation in parameter names, so
                           // "h264 with B-frames" becomes h264_with_B_frames. Names must still
                           // differ from each other after this replacement.
                           std::string n = info.param.name;
                           for (char& c : n)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

// The rate and channel count are the output wanted from both decoders, not the properties of the
// file.
struct AudioCase {
  MediaCase media;
  int rate;
  int channels;
};

// The rows cover rate conversion by a whole ratio (48000 to 16000) and a fractional one (44100 to
// 16000 is 441:160), and mixing two or six channels down to one. The "kept" row asks for stereo at
// 48000 Hz, so its channels stay apart.
const AudioCase kAudioCases[] = {
    {{"aac mono 48k", "h264-cbp-aac-560x320.mp4", nullptr, nullptr}, 16000, 1},
    {{"vorbis mono", "vp8-vorbis-560x320.webm", nullptr, nullptr}, 16000, 1},
    {{"opus stereo", "opus-stereo-48k.opus", nullptr, nullptr}, 16000, 1},
    {{"opus stereo kept", "opus-stereo-48k.opus", nullptr, nullptr}, 48000, 2},
    {{"wav s16 mono", "s16-48k-mono.wav", nullptr, nullptr}, 16000, 1},
    {{"aac stereo 44.1k", nullptr, "stereo.m4a",
      "-f lavfi -i sine=f=440:r=44100:d=3 -f lavfi -i sine=f=1000:r=44100:d=3 "
      "-filter_complex amerge=inputs=2 -c:a aac -b:a 128k"},
     16000,
     1},
    {{"aac 5.1", nullptr, "surround.m4a",
      "-f lavfi -i sine=f=300:r=48000:d=3 -filter_complex "
      "\"[0]asplit=6[a][b][c][d][e][f];[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1\" "
      "-c:a aac -b:a 192k"},
     16000,
     1},
};

class StreamAudioDecodeTest : public ::testing::TestWithParam<AudioCase> {};

// The resampler is libswresample with its defaults on both sides, so the
// samples agree up to the rounding of the last bit; only where the stream
// ends (the filter's tail) may a few samples be missing or extra.
TEST_P(StreamAudioDecodeTest, FollowsFfmpegsResampledDecode) {
  const AudioCase& c = GetParam();
  const std::string path = PathOf(c.media);
  if (path.empty() || !playertest::HaveFfmpeg()) GTEST_SKIP() << "no media or no ffmpeg";
  const std::vector<int16_t> expected = playertest::FfmpegS16(path, c.rate, c.channels);
  ASSERT_FALSE(expected.empty());

  playertest::Input input;
  ASSERT_TRUE(input.open(path, AVMEDIA_TYPE_AUDIO));
  playertest::FixedOwner owner(c.rate, c.channels);
  const playertest::Decoded got = playertest::DecodeThroughStream(input, owner);
  EXPECT_EQ(c.rate, got.sample_rate);
  EXPECT_EQ(c.channels, got.channels);
  const auto* samples = reinterpret_cast<const int16_t*>(got.bytes.data());
  // Counts 16-bit values over all channels, as the data is interleaved. The tolerance below is
  // therefore multiplied by the channel count: 64 for mono, 128 for stereo.
  const size_t n = got.bytes.size() / 2;
  EXPECT_NEAR(static_cast<double>(expected.size()), static_cast<double>(n), 64.0 * c.channels);
  // The lengths may differ at the tail, so only the part both sides have is compared.
  const size_t common = std::min(n, expected.size());
  int max_diff = 0;
  double err = 0, sig = 0;
  for (size_t i = 0; i < common; ++i) {
    // The subtraction is done in int, so even samples at opposite ends of the 16-bit range cannot
    // overflow.
    max_diff = std::max(max_diff, std::abs(samples[i] - expected[i]));
    err += std::pow(samples[i] - expected[i], 2);
    sig += std::pow(expected[i], 2);
  }
  // Only the largest single difference decides the test; the error ratio is there to show whether
  // a failure is slight or total. The lower bound of 1.0 avoids a division by zero when the
  // expected audio is silent.
  EXPECT_LE(max_diff, 1) << "err/sig " << err / std::max(sig, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Files, StreamAudioDecodeTest, ::testing::ValuesIn(kAudioCases),
                         [](const auto& info) {
                           // The same name rule as for the video cases: "aac 5.1" becomes aac_5_1.
                           std::string n = info.param.media.name;
                           for (char& c : n)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

}  // namespace
