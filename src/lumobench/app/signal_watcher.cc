/*
 * Turns SIGINT and SIGTERM into calls of a quit callback on an ordinary thread, by way of a pipe.
 * start() publishes the pipe's write end in the process-wide g_signalPipe and installs handler(),
 * which writes the signal number as one byte; watch() blocks on the read end and passes each
 * number to react(). stop() must run on another thread than the watcher's, because it joins it.
 */
#include "lumobench/app/signal_watcher.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// Write end of the started watcher's pipe, -1 when none is started. The
// handler reads it, so it must be lock-free.
std::atomic<int> g_signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

// Written by stop() to end the watcher thread; no signal has number 0.
constexpr unsigned char kStopByte = 0;

void setAction(void (*action)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = action;
  sigemptyset(&sa.sa_mask);
  // Without SA_RESTART a signal can interrupt a blocking read or write with EINTR, which is why
  // writeByte() and watch() retry.
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void writeByte(int fd, unsigned char byte) {
  while (write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

void handler(int signum) {
  // The interrupted code may be about to look at errno, which write() can change.
  const int savedErrno = errno;
  const int fd = g_signalPipe.load();
  if (fd >= 0 && signum > 0 && signum < 256) {
    writeByte(fd, static_cast<unsigned char>(signum));
  }
  errno = savedErrno;
}

SignalWatcher::SignalWatcher(std::function<void()> onQuit) : m_onQuit(std::move(onQuit)) {}

SignalWatcher::~SignalWatcher() { stop(); }

bool SignalWatcher::start() {
  if (m_thread.joinable()) {
    return true;
  }
  if (pipe2(m_pipe, O_CLOEXEC) != 0) {
    LOG(ERROR) << "signal watcher: cannot create its pipe, errno " << errno;
    return false;
  }
  int none = -1;
  // Claims the slot only while it holds -1; a loser closes just its own pipe and leaves the
  // running watcher alone.
  if (!g_signalPipe.compare_exchange_strong(none, m_pipe[1])) {
    LOG(ERROR) << "signal watcher: another watcher is already started";
    close(m_pipe[0]);
    close(m_pipe[1]);
    m_pipe[0] = m_pipe[1] = -1;
    return false;
  }
  m_thread = std::thread(&SignalWatcher::watch, this);
  setAction(handler);
  return true;
}

void SignalWatcher::stop() {
  if (!m_thread.joinable()) {
    return;
  }
  // Signals already in the pipe precede the stop byte, so they are still reacted to before the
  // join; the pipe closes only once its reader is gone.
  setAction(SIG_DFL);
  g_signalPipe.store(-1);
  writeByte(m_pipe[1], kStopByte);
  m_thread.join();
  close(m_pipe[0]);
  close(m_pipe[1]);
  m_pipe[0] = m_pipe[1] = -1;
}

void SignalWatcher::watch() {
  for (;;) {
    unsigned char signum = kStopByte;
    const ssize_t n = read(m_pipe[0], &signum, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0 || signum == kStopByte) {
      return;
    }
    react(signum, m_onQuit);
  }
}

void SignalWatcher::react(int signum, const std::function<void()>& onQuit) {
  LOG(ERROR) << "get a sig,num is " << signum;
  if (signum != SIGINT && signum != SIGTERM) {
    std::fprintf(stderr, "Caught wrong signal: %d\n", signum);
    return;
  }
  std::puts(signum == SIGINT ? "Caught SIGINT, exiting now" : "Caught SIGTERM, exiting now");
  std::fflush(stdout);
  if (onQuit) {
    onQuit();
  }
}
