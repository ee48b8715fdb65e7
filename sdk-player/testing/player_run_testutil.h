// A player under test: created through the exported API with a unique
// name, with callbacks that record every delivered frame and the end report.
#ifndef CLIPDECK_SDK_PLAYER_PLAYER_RUN_TESTUTIL_H_
#define CLIPDECK_SDK_PLAYER_PLAYER_RUN_TESTUTIL_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdkplayer/imfs2player.h"

namespace playertest {

struct Delivered {
  uint32_t ts;
  uint32_t len;
  uint32_t width;   // or sample rate
  uint32_t height;  // or channels
  bool key;
  int64_t wall_ms;            // steady clock at delivery
  std::vector<uint8_t> data;  // only when keeping data
};

class PlayerRun {
 public:
  // keep_data: copy every frame's bytes.
  explicit PlayerRun(bool keep_data = false, const std::string& name = "");
  ~PlayerRun();  // destroys the player
  PlayerRun(const PlayerRun&) = delete;
  PlayerRun& operator=(const PlayerRun&) = delete;

  IMfs2Player* player() const { return player_; }
  // Waits for the end report; false on time-out.
  bool waitEnd(int timeout_ms);
  // Waits until at least n video (or audio) frames arrived.
  bool waitVideo(size_t n, int timeout_ms);
  bool waitAudio(size_t n, int timeout_ms);
  // Sleeps, for checks that nothing more arrives.
  static void waitFor_ms(int ms);

  std::vector<Delivered> video() const;
  std::vector<Delivered> audio() const;
  std::vector<int> results() const;
  // Runs inside every video callback (on the player's thread), once set.
  void onVideo(std::function<void(const Delivered&)> f);
  void onAudio(std::function<void(const Delivered&)> f);
  // Gives up the player without destroying it.
  IMfs2Player* release();

  static std::string uniqueName();
  static int64_t nowMs();

 private:
  bool waitFor(const std::function<bool()>& done, int timeout_ms);

  std::atomic<IMfs2Player*> player_{nullptr};
  const bool keep_data_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Delivered> video_;
  std::vector<Delivered> audio_;
  std::vector<int> results_;
  std::function<void(const Delivered&)> on_video_;
  std::function<void(const Delivered&)> on_audio_;
};

}  // namespace playertest

#endif  // CLIPDECK_SDK_PLAYER_PLAYER_RUN_TESTUTIL_H_
