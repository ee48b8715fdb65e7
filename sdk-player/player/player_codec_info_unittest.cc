// What the file information says of codecs and rotation, against ffprobe:
// FFmpeg's own codec names, "unknown" where the codec enumerations have no
// value (never another codec), and the display matrix's rotation, which the
// video callbacks carry too.
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdkplayer/imfs2player.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

using zarvo::lumo::AudioCodec;
using zarvo::lumo::VideoCodec;

// ffprobe's value of one entry of the first stream of a type ("v" or "a").
std::string Probed(const std::string& path, const char* type, const char* entry) {
  const std::vector<uint8_t> out =
      CommandOutput("ffprobe -v error -select_streams " + std::string(type) + ":0 -show_entries " +
                    entry + " -of default=nw=1:nk=1 " + Quote(path));
  std::string s(out.begin(), out.end());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

struct CodecCase {
  const char* name;
  const char* file;
  const char* args;
  bool video;
  int vcodec;  // the enumeration value expected (VideoCodec or AudioCodec)
};

const CodecCase kCodecs[] = {
    {"Hevc", "info_hevc.mp4",
     "-f lavfi -i testsrc2=size=160x120:rate=25 -t 0.4 -c:v libx265 -x265-params log-level=none",
     true, zarvo::lumo::codec_h265},
    {"Mpeg4", "info_mpeg4.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25 -t 0.4 -c:v mpeg4", true,
     zarvo::lumo::codec_video_unknown},
    {"Mp3", "info.mp3", "-f lavfi -i sine=r=44100 -t 0.5 -c:a libmp3lame", false,
     zarvo::lumo::codec_audio_unknown},
    {"Flac", "info.flac", "-f lavfi -i sine=r=44100 -t 0.5 -c:a flac", false,
     zarvo::lumo::codec_audio_unknown},
    {"Vorbis", "info.ogg", "-f lavfi -i sine=r=44100 -t 0.5 -c:a libvorbis", false,
     zarvo::lumo::codec_vorbise},
};

class PlayerCodecInfoTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(PlayerCodecInfoTest, NamesTheRealCodec) {
  const CodecCase& c = GetParam();
  const std::string path = MakeMedia(c.file, c.args);
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  const IMfs2Player::FileDetails d = IMfs2Player::getFileDetails(path);
  const std::string probed = Probed(path, c.video ? "v" : "a", "stream=codec_name");
  const std::string text = IMfs2Player::toString(d);
  if (c.video) {
    EXPECT_EQ(probed, d.video_codec);
    EXPECT_EQ(c.vcodec, d.info.vcodec);
    EXPECT_NE(std::string::npos, text.find(" video:" + probed)) << text;
  } else {
    EXPECT_EQ(probed, d.audio_codec);
    EXPECT_EQ(c.vcodec, d.info.acodec);
    EXPECT_NE(std::string::npos, text.find(" audio:" + probed)) << text;
  }
  if (c.vcodec == 99) EXPECT_NE(std::string::npos, text.find("unknown")) << text;
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerCodecInfoTest, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<CodecCase>& i) {
                           return std::string(i.param.name);
                         });

// A phone's portrait clip: the display matrix's quarter turn reaches the file
// information and every video callback, passed through or decoded.
TEST(PlayerRotationTest, DisplayMatrixReachesInfoAndCallbacks) {
  const std::string plain =
      MakeMedia("rot_plain.mp4",
                "-f lavfi -i testsrc2=size=160x120:rate=25 -t 0.4 -c:v libx264 -bf 0 -pix_fmt "
                "yuv420p");
  if (plain.empty()) GTEST_SKIP() << "no ffmpeg";
  const std::string path =
      MakeMedia("rot_phone.mp4", "-i " + Quote(plain) + " -c copy -metadata:s:v:0 rotate=270");
  ASSERT_FALSE(path.empty());
  // ffprobe gives the matrix's counter-clockwise angle.
  const int ccw = std::atoi(Probed(path, "v", "stream_side_data=rotation").c_str());
  ASSERT_NE(0, ccw);
  const int expected = ((-ccw % 360) + 360) % 360;
  const IMfs2Player::FileDetails d = IMfs2Player::getFileDetails(path);
  EXPECT_EQ(expected, d.rotation);
  EXPECT_EQ(0, IMfs2Player::getFileDetails(plain).rotation);
  for (VideoCodec out : {zarvo::lumo::codec_h264, zarvo::lumo::codec_i420}) {
    SCOPED_TRACE(out);
    PlayerRun run;
    ASSERT_NE(nullptr, run.player());
    std::vector<int> rotations;
    run.player()->getVideoListener()->setOutputCb(
        nullptr, [&rotations](uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, int rotation,
                              bool, uint8_t, const uint8_t*) { rotations.push_back(rotation); });
    run.player()->getVideoListener()->setOutputCodec(out);
    ASSERT_TRUE(run.player()->play(path));
    ASSERT_TRUE(run.waitEnd(20000));
    ASSERT_EQ(10u, rotations.size());
    for (int r : rotations) EXPECT_EQ(expected, r);
  }
}

}  // namespace
}  // namespace playertest
