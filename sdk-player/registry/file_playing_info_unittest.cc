// getFileDetails of HLS playlists over HTTP: a finished (VOD) playlist is
// described as the file it is, a live one stays live.
#include <string>

#include "gtest/gtest.h"
#include "sdkplayer/imfs2player.h"
#include "testing/live_server_testutil.h"
#include "testing/player_media_testutil.h"

namespace {

using livetest::HlsServer;
using playertest::FfprobeFile;
using playertest::Probe;

TEST(FilePlayingInfoHls, FinishedPlaylistIsDescribedAsAFileLivePlaylistStaysLive) {
  std::string error;
  auto hls = HlsServer::Start(&error);
  ASSERT_TRUE(hls) << error;

  // The VOD playlist holds the same media as clip.mp4, cut into segments.
  const std::string vod = hls->url("vod.m3u8");
  const IMfs2Player::FileDetails playlist = IMfs2Player::getFileDetails(vod);
  const IMfs2Player::FileDetails file = IMfs2Player::getFileDetails(hls->dir() + "/clip.mp4");
  const Probe probe = FfprobeFile(vod);
  ASSERT_TRUE(probe.ok);
  const IMfs2Player::PlayingInfo& info = playlist.info;
  EXPECT_FALSE(info.realtime) << IMfs2Player::toString(playlist);
  EXPECT_NEAR(info.duration, probe.duration_ms, 50);
  EXPECT_NEAR(info.duration, file.info.duration, 100);
  EXPECT_TRUE(info.has_video);
  EXPECT_EQ(info.width, probe.width);
  EXPECT_EQ(info.height, probe.height);
  EXPECT_TRUE(info.has_audio);
  EXPECT_EQ(info.samplerate, probe.sample_rate);
  EXPECT_EQ(info.channel, probe.channels);
  EXPECT_EQ(info.vcodec, file.info.vcodec);
  EXPECT_EQ(info.acodec, file.info.acodec);
  EXPECT_EQ(playlist.video_codec, file.video_codec);
  EXPECT_EQ(playlist.audio_codec, file.audio_codec);

  // The live playlist (no #EXT-X-ENDLIST) has no end.
  const IMfs2Player::PlayingInfo live = IMfs2Player::getFilePlayingInfo(hls->playlist_url());
  EXPECT_TRUE(live.realtime);
  EXPECT_TRUE(live.has_video);
  EXPECT_TRUE(live.has_audio);
  EXPECT_EQ(live.duration, 4294967295LL);

  // A playlist that cannot be fetched is still taken for live, as the
  // player takes it (it reports the failure when it plays).
  EXPECT_TRUE(IMfs2Player::getFilePlayingInfo(hls->url("missing.m3u8")).realtime);
}

}  // namespace
