// The reader thread of a player: while its source wants data, it moves
// packets from the input into the stream queues through the source.
#ifndef CLIPDECK_SDK_PLAYER_MEDIA_READ_THREAD_H_
#define CLIPDECK_SDK_PLAYER_MEDIA_READ_THREAD_H_

#include <atomic>
#include <memory>
#include <string>

#include "rtc_base/thread.h"

// What the reader thread drives; its owner implements it and outlives the
// thread.
class MediaReadSource {
 public:
  // Whether the input is being played (reading makes sense).
  virtual bool readWanted() const = 0;
  // Reads one packet; false when nothing was read (the thread then pauses).
  virtual bool readOnce() = 0;
  // How long to pause after a read that gave nothing.
  virtual int readPauseMs() = 0;
  // Sleeps up to ms, woken early when the owner shuts down.
  virtual void readerSleep(int ms) = 0;

 protected:
  ~MediaReadSource() = default;
};

class MediaReadThread : public rtc::Runnable {
 public:
  // Starts the thread, named "reader:" and name.
  MediaReadThread(MediaReadSource* source, const std::string& name);
  // Stops and joins the thread.
  ~MediaReadThread() override;

  void Run(rtc::Thread* thread) override;
  bool IsCurrent() const { return worker_ && worker_->IsCurrent(); }

 private:
  MediaReadSource* const source_;
  std::unique_ptr<rtc::Thread> worker_;
  std::atomic<bool> active_{true};
};

#endif  // CLIPDECK_SDK_PLAYER_MEDIA_READ_THREAD_H_
