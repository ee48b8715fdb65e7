/*
 * Records what an IMfs2Player hands to its callbacks, so that a test can wait for it and then
 * inspect it. The constructor creates the player and installs the result, video and audio
 * callbacks, which append to their lists under mutex_ and notify cv_. The wait methods block on
 * cv_ until enough has arrived, and video(), audio() and results() return copies that stay stable
 * while callbacks go on. Starting playback is left to the test, through player().
 */
#include "player_run_testutil.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace playertest {

PlayerRun::PlayerRun(bool keep_data, const std::string& name) : keep_data_(keep_data) {
  player_ = IMfs2Player::create(name.empty() ? uniqueName() : name);
  IMfs2Player* p = player_;
  // When creation fails, player() stays null and no callback is installed, so the wait methods can
  // only time out.
  if (!p) return;
  p->setResultCb([this](void*, int result, const std::string&) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(result);
    cv_.notify_all();
  });
  p->getVideoListener()->setOutputCb(
      nullptr, [this](uint32_t ts, const uint8_t* data, uint32_t len, uint32_t w, uint32_t h, int,
                      bool key, uint8_t, const uint8_t*) {
        Delivered d{ts, len, w, h, key, nowMs(), {}};
        if (keep_data_) d.data.assign(data, data + len);
        // The hook is copied under the lock but called after it is released: a hook that calls
        // video() or onVideo() would otherwise deadlock on mutex_, which is not recursive.
        std::function<void(const Delivered&)> f;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          video_.push_back(d);
          f = on_video_;
          cv_.notify_all();
        }
        if (f) f(d);
      });
  p->getAudioListener()->setOutputCb(
      nullptr, [this](uint32_t ts, const uint8_t* data, uint32_t len, uint32_t rate,
                      uint32_t channels, const uint8_t*) {
        Delivered d{ts, len, rate, channels, false, nowMs(), {}};
        if (keep_data_) d.data.assign(data, data + len);
        std::function<void(const Delivered&)> f;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          audio_.push_back(d);
          f = on_audio_;
          cv_.notify_all();
        }
        if (f) f(d);
      });
}

PlayerRun::~PlayerRun() {
  // The exchange leaves null behind, so a player handed out by release() is not destroyed here.
  if (IMfs2Player* p = player_.exchange(nullptr)) IMfs2Player::destroy(p);
}

// The callbacks still hold this object's address, so the caller has to end the player before this
// object goes away.
IMfs2Player* PlayerRun::release() { return player_.exchange(nullptr); }

bool PlayerRun::waitFor(const std::function<bool()>& done, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // done runs with mutex_ held, so it must read the lists directly and not through video() or the
  // other locking getters.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

bool PlayerRun::waitEnd(int timeout_ms) {
  return waitFor([this] { return !results_.empty(); }, timeout_ms);
}

bool PlayerRun::waitVideo(size_t n, int timeout_ms) {
  return waitFor([this, n] { return video_.size() >= n; }, timeout_ms);
}

bool PlayerRun::waitAudio(size_t n, int timeout_ms) {
  return waitFor([this, n] { return audio_.size() >= n; }, timeout_ms);
}

std::vector<Delivered> PlayerRun::video() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return video_;
}

std::vector<Delivered> PlayerRun::audio() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return audio_;
}

std::vector<int> PlayerRun::results() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return results_;
}

void PlayerRun::onVideo(std::function<void(const Delivered&)> f) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_video_ = std::move(f);
}

void PlayerRun::onAudio(std::function<void(const Delivered&)> f) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_audio_ = std::move(f);
}

void PlayerRun::waitFor_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string PlayerRun::uniqueName() {
  static std::atomic<int> n{0};
  return "test-player-" + std::to_string(++n);
}

int64_t PlayerRun::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace playertest
