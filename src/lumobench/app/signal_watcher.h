// SIGINT and SIGTERM end a run in order. The installed handler only records
// the signal number; the reaction (log line, console line, quitting) takes
// locks and allocates, so it runs on an ordinary thread of its own.
#ifndef LUMOBENCH_SIGNAL_WATCHER_H_
#define LUMOBENCH_SIGNAL_WATCHER_H_

#include <functional>
#include <thread>

// The installed signal handler: hands the number to the watcher thread.
void handler(int signum);

class SignalWatcher {
 public:
  // `onQuit` runs on the watcher thread for every SIGINT and SIGTERM.
  explicit SignalWatcher(std::function<void()> onQuit);
  // Restores the default actions and joins the watcher thread.
  ~SignalWatcher();

  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Starts the watcher thread and installs `handler` for SIGINT and SIGTERM.
  // Only one watcher can be started at a time in the process.
  bool start();
  void stop();

  // The reaction to signal `signum`, as the watcher thread runs it.
  static void react(int signum, const std::function<void()>& onQuit);

 private:
  void watch();

  std::function<void()> m_onQuit;
  int m_pipe[2] = {-1, -1};  // read end, write end
  std::thread m_thread;
};

#endif  // LUMOBENCH_SIGNAL_WATCHER_H_
