// The reader thread of a player: while the player plays, it moves packets
// from the input into the stream queues through the player's read hook.
#ifndef CLIPDECK_SDK_PLAYER_MEDIA_READ_THREAD_H_
#define CLIPDECK_SDK_PLAYER_MEDIA_READ_THREAD_H_

#include <atomic>
#include <memory>

#include "rtc_base/thread.h"

class CMfs2Player;

class MediaReadThread : public rtc::Runnable {
 public:
  explicit MediaReadThread(CMfs2Player* p);
  // Stops and joins the thread.
  ~MediaReadThread() override;

  void Run(rtc::Thread* thread) override;
  bool IsCurrent() const { return worker_ && worker_->IsCurrent(); }

 private:
  CMfs2Player* const p_;
  std::unique_ptr<rtc::Thread> worker_;
  std::atomic<bool> active_{true};
};

#endif  // CLIPDECK_SDK_PLAYER_MEDIA_READ_THREAD_H_
