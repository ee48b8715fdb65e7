// A media reader's share of the process's reader thread ("lumo-media-in", a
// task-queue thread), with its start/stop handshake. The reader is a step:
// it does the work that is due and says when its next step is due. All
// readers of the process take their steps on the one thread, so that
// readers due at the same time (the 20 ms audio and the 40 ms video of a
// 25 frames/s clip, both started on the common grid, onGrid()) cost one
// wake-up, not one each. Among steps due at the same time, the reader of
// the lower priority number goes first.
//
// An importer keeps its ReaderThread as its last member, so that its steps
// start once everything they read is set up and end before any of it goes
// away.
#ifndef LUMOBENCH_READER_THREAD_H_
#define LUMOBENCH_READER_THREAD_H_

#include <chrono>
#include <functional>
#include <memory>

class ReaderClock;

class ReaderThread {
 public:
  using Clock = std::chrono::steady_clock;
  // Returns when the next step is due, or kEnd when the reader is done.
  using Step = std::function<Clock::time_point()>;
  static constexpr Clock::time_point kEnd = Clock::time_point::max();
  // The readers' common grid.
  static constexpr std::chrono::milliseconds kGrid{20};
  // Priorities: audio steps are short and their spacing tight.
  static constexpr int kAudioPriority = 0;
  static constexpr int kVideoPriority = 1;

  // Joins the reader thread (made with the first reader of the process);
  // the first step is due at start().
  ReaderThread(Step step, int priority);
  // Ends the reader whether or not it ran.
  ~ReaderThread();

  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

  // The first step is due now.
  void start();
  // Ends the reader, also one that has not seen the start yet, and waits
  // for a step in hand; no step runs after it. Returns whether it was
  // running (a reader that ended by itself still counts as running until
  // stopped).
  bool stop();

  // The first point of the grid at or after t.
  static Clock::time_point onGrid(Clock::time_point t);

  struct Entry;

 private:
  const std::shared_ptr<ReaderClock> m_clock;
  const std::unique_ptr<Entry> m_entry;
};

#endif  // LUMOBENCH_READER_THREAD_H_
