// The start/stop handshake between an importer and its reader thread: the
// thread waits until it is started, reads while it runs, and sleeps in waits
// that a stop cuts short.
#ifndef LUMOBENCH_READER_THREAD_GATE_H_
#define LUMOBENCH_READER_THREAD_GATE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class ReaderThreadGate {
 public:
  // Lets the reader thread run.
  void start();
  // Ends the reading, also of a thread that has not seen the start yet.
  // Returns whether it was running.
  bool stop();
  // The importer goes away: the thread must end whether or not it ran.
  void close();

  // Called by the reader thread: waits for start(); false when the thread
  // must end first.
  bool waitForStart();
  // Called by the reader thread: sleeps, waking early when stopped; false
  // when stopped.
  bool sleepFor(std::chrono::milliseconds duration);
  bool running() const { return m_running; }

 private:
  std::atomic<bool> m_running{false};
  std::mutex m_mutex;  // guards m_exiting and the waits on m_wake
  std::condition_variable m_wake;
  bool m_exiting = false;  // stopped or closed: the thread must end
};

#endif  // LUMOBENCH_READER_THREAD_GATE_H_
