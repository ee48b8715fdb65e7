/*
 * Drives one player and records what its callbacks deliver, so that a test can wait for an amount
 * of data and then examine it. The constructor installs the video, audio and result callbacks,
 * which append to vectors under mutex_ and notify cv_. The Wait methods sleep on cv_ until a
 * vector is long enough, and the accessors return copies taken under the same lock. Calls into the
 * player that start, stop or destroy it are made without the lock, because the callbacks need it.
 */
#include "live_player_testutil.h"

#include <atomic>
#include <chrono>

extern "C" {
#include <libavutil/adler32.h>
}

namespace livetest {

int64_t LivePlayer::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string LivePlayer::UniqueName() {
  static std::atomic<int> next{0};
  // Players are shared by name, so two LivePlayer objects with the same name would drive one
  // player and replace each other's callbacks.
  return "live-test-" + std::to_string(++next);
}

LivePlayer::LivePlayer() : player_(IMfs2Player::create(UniqueName())) {
  if (!player_) return;
  player_->getVideoListener()->setOutputCb(
      nullptr, [this](uint32_t ts, const uint8_t* data, uint32_t len, uint32_t, uint32_t, int,
                      bool key, uint8_t, const uint8_t*) {
        std::lock_guard<std::mutex> lock(mutex_);
        OnFirstFrameLocked();
        if (keep_video_) video_stream_.append(reinterpret_cast<const char*>(data), len);
        // The sum starts from 0 as in framecrc, not from the usual Adler-32 start of 1, so values
        // can be compared with that muxer's output.
        const uint32_t adler = hash_video_ ? av_adler32_update(0, data, len) : 0;
        video_.push_back({ts, len, key, NowUs(), adler});
        cv_.notify_all();
      });
  player_->getAudioListener()->setOutputCb(
      nullptr, [this](uint32_t ts, const uint8_t* data, uint32_t len, uint32_t rate, uint32_t,
                      const uint8_t*) {
        std::lock_guard<std::mutex> lock(mutex_);
        OnFirstFrameLocked();
        audio_.push_back({ts, len, false, NowUs()});
        audio_rate_ = rate;
        const auto* s = reinterpret_cast<const int16_t*>(data);
        // len counts bytes and a sample takes two, so 320 bytes add 160 samples.
        samples_.insert(samples_.end(), s, s + len / 2);
        cv_.notify_all();
      });
  player_->setResultCb([this](void*, int result, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({result, text, NowUs() / 1000, false});
    cv_.notify_all();
  });
}

// The callbacks capture this, so the player has to be gone before the vectors, mutex and condition
// variable are destroyed.
LivePlayer::~LivePlayer() { Destroy(); }

// Runs on the player's worker thread, inside a delivery pass.
void LivePlayer::OnFirstFrameLocked() {
  // Play and AsyncPlay clear the flag, so the information is copied once per play, at whichever of
  // the first audio or video frame comes first.
  if (info_taken_) return;
  info_taken_ = true;
  info_ = player_->getPlayingInfo();
}

bool LivePlayer::Play(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    info_taken_ = false;
  }
  play_begin_us_ = NowUs();
  const bool ok = player_->play(url);
  play_call_ms_ = (NowUs() - play_begin_us_) / 1000;
  std::lock_guard<std::mutex> lock(mutex_);
  // The vectors are not cleared between plays, so on a second play this count includes the frames
  // of the first.
  frames_when_play_returned_ = video_.size() + audio_.size();
  return ok;
}

bool LivePlayer::AsyncPlay(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    info_taken_ = false;
  }
  play_begin_us_ = NowUs();
  const bool ok = player_->async_play(url, [this](void*, int result, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({result, text, NowUs() / 1000, true});
    cv_.notify_all();
  });
  play_call_ms_ = (NowUs() - play_begin_us_) / 1000;
  std::lock_guard<std::mutex> lock(mutex_);
  frames_when_play_returned_ = video_.size() + audio_.size();
  return ok;
}

int64_t LivePlayer::Stop() {
  const int64_t begin = NowUs();
  player_->stop();
  return (NowUs() - begin) / 1000;
}

int64_t LivePlayer::Destroy() {
  // A second call, such as the destructor's after an explicit Destroy, does nothing and reports 0
  // ms. Play, AsyncPlay and Stop use player_ unchecked and must not follow it.
  if (!player_) return 0;
  const int64_t begin = NowUs();
  IMfs2Player::destroy(player_);
  player_ = nullptr;
  return (NowUs() - begin) / 1000;
}

bool LivePlayer::WaitFor(const std::function<bool()>& done, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition runs with mutex_ held: it may read the vectors directly but must not call a
  // locking accessor such as video().
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

bool LivePlayer::WaitVideo(size_t n, int timeout_ms) {
  return WaitFor([&] { return video_.size() >= n; }, timeout_ms);
}

bool LivePlayer::WaitAudio(size_t n, int timeout_ms) {
  return WaitFor([&] { return audio_.size() >= n; }, timeout_ms);
}

bool LivePlayer::WaitReports(size_t n, int timeout_ms) {
  return WaitFor([&] { return reports_.size() >= n; }, timeout_ms);
}

bool LivePlayer::WaitSamples(size_t n, int timeout_ms) {
  return WaitFor([&] { return samples_.size() >= n; }, timeout_ms);
}

bool LivePlayer::WaitMoreVideo(size_t more, int timeout_ms) {
  size_t target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 40 frames seen and more = 10 the target is 50. The lock is released before WaitVideo,
    // which takes it again.
    target = video_.size() + more;
  }
  return WaitVideo(target, timeout_ms);
}

std::vector<LiveFrame> LivePlayer::video() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return video_;
}

std::vector<LiveFrame> LivePlayer::audio() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return audio_;
}

std::vector<LiveReport> LivePlayer::reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

std::vector<int16_t> LivePlayer::samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

void LivePlayer::HashVideo() {
  std::lock_guard<std::mutex> lock(mutex_);
  hash_video_ = true;
}

void LivePlayer::KeepVideo() {
  std::lock_guard<std::mutex> lock(mutex_);
  keep_video_ = true;
}

std::string LivePlayer::video_stream() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return video_stream_;
}

IMfs2Player::PlayingInfo LivePlayer::info_at_first_frame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return info_;
}

uint32_t LivePlayer::audio_rate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return audio_rate_;
}

int64_t LivePlayer::SincePlayMs() const { return (NowUs() - play_begin_us_) / 1000; }

bool NonDecreasing(const std::vector<LiveFrame>& frames) {
  // Equal neighbours pass, and so do empty and single-frame lists. A wrap of the 32-bit timestamp
  // from 4294967295 to 0 counts as a decrease.
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].ts < frames[i - 1].ts) return false;
  }
  return true;
}

}  // namespace livetest
