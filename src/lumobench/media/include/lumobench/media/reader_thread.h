// The thread of a media reader with its start/stop handshake: created
// waiting, it runs its body once started, and ends when stopped or when the
// body returns. Waits of the body end early on a stop. It runs on the
// task-queue thread the SDK and libclipdeck use.
//
// An importer keeps its ReaderThread as its last member, so that the thread
// starts once everything it reads is set up and is joined before any of it
// goes away.
#ifndef LUMOBENCH_READER_THREAD_H_
#define LUMOBENCH_READER_THREAD_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "common/task_thread.h"

class ReaderThread {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the thread `name` (shown in top and /proc); it waits for
  // start() and then runs `body` once.
  ReaderThread(std::string name, std::function<void()> body);
  // Ends the thread whether or not it ran, and joins it.
  ~ReaderThread();

  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

  // Lets the body run.
  void start();
  // Ends the reading, also of a thread that has not seen the start yet,
  // and waits for the thread. Returns whether it was running (a body that
  // ended by itself still counts as running until stopped).
  bool stop();

  // For the body: whether to go on, and waits that a stop cuts short
  // (false when stopped).
  bool running() const { return m_running; }
  bool sleepUntil(Clock::time_point due);
  bool sleepFor(Clock::duration duration) { return sleepUntil(Clock::now() + duration); }

 private:
  void end();

  const std::string m_name;
  const std::function<void()> m_body;
  std::atomic<bool> m_running{false};
  std::mutex m_mutex;  // guards m_exiting and the waits on m_wake
  std::condition_variable m_wake;
  bool m_exiting = false;     // stopped or destroyed: the thread must end
  bool m_started = false;     // the body was posted
  std::mutex m_joinMutex;     // one joiner at a time
  lumo::TaskThread m_thread;  // last: started once everything else is set up
};

#endif  // LUMOBENCH_READER_THREAD_H_
