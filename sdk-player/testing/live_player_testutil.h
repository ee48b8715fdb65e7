// A player under a live test, used only through the exported API: it records
// every delivered frame (with the wall time it arrived), the decoded audio
// samples, the end and open reports, and what the player said about its
// input from inside its own callback thread.
#ifndef CLIPDECK_SDK_PLAYER_LIVE_PLAYER_TESTUTIL_H_
#define CLIPDECK_SDK_PLAYER_LIVE_PLAYER_TESTUTIL_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdkplayer/imfs2player.h"

namespace livetest {

struct LiveFrame {
  uint32_t ts = 0;
  uint32_t len = 0;
  bool key = false;
  int64_t wall_us = 0;  // steady clock when the callback ran
  uint32_t adler = 0;   // Adler-32 of the bytes, with HashVideo()
};

struct LiveReport {
  int result = 0;
  std::string text;
  int64_t wall_ms = 0;
  bool from_async_play = false;
};

class LivePlayer {
 public:
  LivePlayer();
  ~LivePlayer();  // destroys the player (unless already destroyed)
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;

  IMfs2Player* player() const { return player_; }
  // play / async_play, remembering when the call was made and how long it took.
  bool Play(const std::string& url);
  bool AsyncPlay(const std::string& url);
  // Milliseconds the last Play/AsyncPlay, Stop or Destroy call took.
  int64_t play_call_ms() const { return play_call_ms_; }
  int64_t Stop();
  int64_t Destroy();

  bool WaitVideo(size_t n, int timeout_ms);
  bool WaitAudio(size_t n, int timeout_ms);
  bool WaitReports(size_t n, int timeout_ms);
  bool WaitSamples(size_t n, int timeout_ms);
  // Waits until `more` video frames arrive after the ones seen so far.
  bool WaitMoreVideo(size_t more, int timeout_ms);

  std::vector<LiveFrame> video() const;
  std::vector<LiveFrame> audio() const;
  std::vector<LiveReport> reports() const;
  std::vector<int16_t> samples() const;  // the L16 audio as delivered
  // Keeps the bytes of every video frame from now on (video_stream()).
  void KeepVideo();
  // Hashes every video frame from now on (LiveFrame::adler), as ffmpeg's
  // framecrc muxer does.
  void HashVideo();
  std::string video_stream() const;
  size_t frames_when_play_returned() const { return frames_when_play_returned_; }
  // Read from the player's own callback thread at the first frame of a play.
  IMfs2Player::PlayingInfo info_at_first_frame() const;
  uint32_t audio_rate() const;

  // Milliseconds since the last Play/AsyncPlay call began.
  int64_t SincePlayMs() const;
  static int64_t NowUs();
  static std::string UniqueName();

 private:
  bool WaitFor(const std::function<bool()>& done, int timeout_ms);
  void OnFirstFrameLocked();

  IMfs2Player* player_ = nullptr;
  int64_t play_begin_us_ = 0;
  int64_t play_call_ms_ = 0;
  size_t frames_when_play_returned_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<LiveFrame> video_;
  std::vector<LiveFrame> audio_;
  std::vector<LiveReport> reports_;
  std::vector<int16_t> samples_;
  bool keep_video_ = false;
  bool hash_video_ = false;
  std::string video_stream_;
  uint32_t audio_rate_ = 0;
  bool info_taken_ = false;
  IMfs2Player::PlayingInfo info_;
};

// True when no timestamp is below the one before it.
bool NonDecreasing(const std::vector<LiveFrame>& frames);

}  // namespace livetest

#endif  // CLIPDECK_SDK_PLAYER_LIVE_PLAYER_TESTUTIL_H_
