// Live or file, by the URL's scheme.
#include "url_scheme.h"

#include "gtest/gtest.h"
#include "sdkplayer/imfs2player.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

TEST(UrlSchemeTest, LiveByTheSchemeNeverByAPrefixOfTheName) {
  // The rows come in pairs that differ in one point: an .sdp is live as a local file but not over
  // http, and an .m3u8 is live over http but not as a local file. The row with a token is live
  // only because the query is cut off before the suffix is compared.
  const struct {
    const char* url;
    const char* scheme;
    bool live;
  } kCases[] = {
      {"rtsp://127.0.0.1/live", "rtsp", true},
      {"RTSP://127.0.0.1/live", "rtsp", true},
      {"rtmp://127.0.0.1/live/stream", "rtmp", true},
      {"rtp://127.0.0.1:5004", "rtp", true},
      {"udp://127.0.0.1:1234", "udp", true},
      {"srt://127.0.0.1:9000", "srt", true},
      {"http://127.0.0.1/live/index.m3u8", "http", true},
      {"https://127.0.0.1/live/index.m3u8?token=1", "https", true},
      {"/tmp/stream.sdp", "", true},
      {"stream.sdp", "", true},
      {"file:///tmp/stream.sdp", "file", true},
      {"http://127.0.0.1/clip.mp4", "http", false},
      {"http://127.0.0.1/stream.sdp", "http", false},
      {"rtsp_cam1_recording.mp4", "", false},
      {"/data/rtmp-backup.flv", "", false},
      {"udp.ts", "", false},
      {"sdp_notes.mp4", "", false},
      {"rtp:5004", "", false},
      {"/tmp/list.m3u8", "", false},
      {"file:///tmp/clip.mp4", "file", false},
      {"", "", false},
  };
  for (const auto& c : kCases) {
    // The checks do not stop the loop, so the trace tells which URL a failure belongs to.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(c.scheme, urlScheme(c.url));
    EXPECT_EQ(c.live, isLiveUrl(c.url));
  }
}

// Network inputs open on the player's thread, whether live or not.
TEST(UrlSchemeTest, NetworkByTheSchemeOrAnSdpFile) {
  // The ftp row covers a scheme that is network without being live, and the .SDP row covers the
  // folding of case in the suffix.
  const struct {
    const char* url;
    bool network;
  } kCases[] = {
      {"http://127.0.0.1/clip.mp4", true},
      {"https://127.0.0.1/a.m3u8?token=1", true},
      {"srt://127.0.0.1:9000", true},
      {"rtsp://127.0.0.1/live", true},
      {"ftp://127.0.0.1/clip.mp4", true},
      {"/tmp/stream.sdp", true},
      {"file:///tmp/stream.SDP", true},
      {"file:///tmp/clip.mp4", false},
      {"rtsp_cam1_recording.mp4", false},
      {"/tmp/list.m3u8", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(c.network, isNetworkUrl(c.url));
  }
}

// A recording whose name begins like a protocol is a file: it is opened,
// seekable, and played from its first frame.
TEST(UrlSchemeTest, FileNamedLikeAProtocolPlaysAsAFile) {
  // 2 s at 25 frames per second make the 50 pictures and 2000 ms expected below.
  const std::string path =
      MakeMedia("rtsp_cam1_recording.mp4",
                "-f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libx264 -bf 0 -g 50 "
                "-pix_fmt yuv420p");
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  const IMfs2Player::PlayingInfo info = IMfs2Player::getFilePlayingInfo(path);
  // For a live URL getFilePlayingInfo returns early, with has_video set and a fixed duration,
  // without opening anything. The width and duration checks therefore show that the file was
  // really opened.
  EXPECT_FALSE(info.realtime);
  EXPECT_TRUE(info.has_video);
  EXPECT_EQ(160, info.width);
  // The tolerance is a little more than one picture, which lasts 40 ms.
  EXPECT_NEAR(2000, info.duration, 50);

  PlayerRun run;
  ASSERT_NE(nullptr, run.player());
  ASSERT_TRUE(run.player()->play(path));
  EXPECT_FALSE(run.player()->getPlayingInfo().realtime);
  // The pictures are counted only after the end is reported, since before that some may still be
  // on their way.
  ASSERT_TRUE(run.waitEnd(20000));
  EXPECT_EQ(50u, run.video().size());
}

}  // namespace
}  // namespace playertest
