// Runs one job in parts on several threads at once and waits for all of
// them: part 0 on the calling thread, the others on helper threads that
// sleep between jobs. The video reader uses it to hand one frame to many
// rooms when a single thread cannot serve them all within a frame's time.
//
// Threads. run() and grow() are called by one owner thread. The job runs
// without m_mutex held; m_mutex is a leaf lock.
#ifndef LUMOBENCH_FRAME_FAN_OUT_H_
#define LUMOBENCH_FRAME_FAN_OUT_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FrameFanOut {
 public:
  // job(part, parts): do part `part` of `parts`.
  using Job = std::function<void(unsigned part, unsigned parts)>;

  // Up to `maxThreads` threads (the caller counts as one); helpers are
  // named `name` and their part number.
  FrameFanOut(std::string name, unsigned maxThreads);
  // Ends the helpers and joins them.
  ~FrameFanOut();

  FrameFanOut(const FrameFanOut&) = delete;
  FrameFanOut& operator=(const FrameFanOut&) = delete;

  // The parts the next job is split into.
  unsigned threads() const { return static_cast<unsigned>(m_helpers.size()) + 1; }
  unsigned maxThreads() const { return m_maxThreads; }
  // One more helper; false when there are maxThreads already.
  bool grow();
  // Runs every part of `job` and returns once all are done.
  void run(const Job& job);

 private:
  // `seen`: the last job handed out before the helper was added.
  void helperMain(unsigned part, uint64_t seen);

  const std::string m_name;
  const unsigned m_maxThreads;
  std::mutex m_mutex;  // guards the job state below
  std::condition_variable m_work;
  std::condition_variable m_done;
  const Job* m_job = nullptr;
  unsigned m_parts = 1;
  uint64_t m_generation = 0;  // counts the jobs handed out
  unsigned m_pending = 0;     // helper parts of the current job not yet done
  bool m_exiting = false;
  std::vector<std::thread> m_helpers;  // touched by the owner thread only
};

#endif  // LUMOBENCH_FRAME_FAN_OUT_H_
