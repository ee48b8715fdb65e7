// CodecWorker<T>: the thread of a software codec. It takes the oldest item of
// its owner's bounded queue and hands it to the owner; while the queue is
// empty it sleeps the owner's idle wait and, every few empty passes, lets the
// owner tick its statistics. The encoder (pictures) and the decoder (encoded
// frames) each own one.
//
//   CodecWorker<Item> worker(*this, this, frames_, {"svdecoder", 11, "end."}, g_threads);
//   worker.start();   // the thread is named "svdecoder" and a number
//   worker.stop();    // joins it; what is still queued stays in the queue
#ifndef CLIPDECK_MEDIAUTIL_CODEC_WORKER_H_
#define CLIPDECK_MEDIAUTIL_CODEC_WORKER_H_

#include <atomic>
#include <memory>
#include <string>

#include "comm/block_check.h"
#include "framebuffers.h"
#include "rtc_base/logging.h"
#include "rtc_base/thread.h"

template <class T>
class CodecWorker : private rtc::Runnable {
 public:
  // What the owner does on the worker's thread.
  class Owner {
   public:
    // One item taken from the queue, oldest first.
    virtual void process(std::unique_ptr<T> item) = 0;
    // Called every idle_passes_per_tick empty passes (the count goes on
    // across items).
    virtual void idleTick() = 0;
    virtual int idleWaitMs() = 0;

   protected:
    ~Owner() = default;
  };

  struct Config {
    const char* name_prefix;   // the thread is named this and a number
    int idle_passes_per_tick;  // empty passes between two idleTick calls
    const char* end_text;      // the last word of the thread's end line
  };

  // log_id: the address the worker's log lines start with (its owner's).
  // thread_count numbers the threads of all workers of one kind.
  CodecWorker(Owner& owner, const void* log_id, FrameBuffers<T>& queue, Config config,
              std::atomic<int>& thread_count)
      : owner_(owner),
        log_id_(log_id),
        queue_(queue),
        config_(config),
        thread_count_(thread_count) {}
  ~CodecWorker() override { stop(); }
  CodecWorker(const CodecWorker&) = delete;
  CodecWorker& operator=(const CodecWorker&) = delete;

  // Starts the thread unless one runs. Call from the owner's thread.
  void start() {
    if (thread_) return;
    active_ = true;
    thread_ = std::make_unique<rtc::Thread>();
    thread_->SetName(config_.name_prefix + std::to_string(thread_count_++), nullptr);
    thread_->Start(this);
  }

  // Ends the loop after the item in hand and joins the thread.
  void stop() {
    active_ = false;
    if (!thread_) return;
    thread_->Stop();
    thread_.reset();
  }

  bool running() const { return static_cast<bool>(thread_); }
  std::string name() const { return thread_ ? thread_->name() : std::string(); }

 private:
  void Run(rtc::Thread* thread) override {
    if (thread != thread_.get()) return;
    RTC_LOG(LS_INFO) << log_id_ << ": Thread: " << thread->name() << " begin...";
    BlockCheck check(kBlockCheckSpan);
    int idle_passes = 0;
    while (active_) {
      check.Check();
      if (std::unique_ptr<T> item = queue_.getNextFrame()) {
        owner_.process(std::move(item));
        continue;
      }
      if (++idle_passes >= config_.idle_passes_per_tick) {
        owner_.idleTick();
        idle_passes = 0;
      }
      rtc::Thread::SleepMs(owner_.idleWaitMs());
    }
    RTC_LOG(LS_INFO) << log_id_ << ": Thread: " << thread->name() << " " << config_.end_text;
  }

  static constexpr uint32_t kBlockCheckSpan = 60;

  Owner& owner_;
  const void* const log_id_;
  FrameBuffers<T>& queue_;
  const Config config_;
  std::atomic<int>& thread_count_;
  std::unique_ptr<rtc::Thread> thread_;
  std::atomic<bool> active_{false};
};

#endif  // CLIPDECK_MEDIAUTIL_CODEC_WORKER_H_
