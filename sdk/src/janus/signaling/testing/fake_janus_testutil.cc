/*
 * Runs the fake Janus script as a child process and lets a test wait for what it prints. start
 * forks the script with pipes on its stdin and stdout, and a reader thread cuts the output into
 * lines_ under mutex_. waitForLine sleeps on changed_ until a line fits; start itself uses it to
 * learn the ports.
 */
#include "janus/signaling/testing/fake_janus_testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace lumo_test {
namespace {

const char* const kScript = LUMO_SOURCE_DIR "/sdk/src/janus/signaling/testing/fake_janus.py";
// Debian's interpreter: another python3 may come first on PATH.
const char* const kPython = "/usr/bin/python3";

}  // namespace

std::unique_ptr<FakeJanus> FakeJanus::start(const std::vector<std::string>& args,
                                            std::string* error) {
  int in[2], out[2];
  // Close-on-exec drops the child's spare pipe ends; dup2 makes copies without that flag for its
  // stdin and stdout.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return nullptr;
  }
  std::vector<std::string> argv = {kPython, kScript};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These pointers lead into argv, which must not change before execv.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execv(kPython, cargv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // From here the object owns the process and both descriptors, so its destructor cleans up after
  // the failures below.
  std::unique_ptr<FakeJanus> fake(new FakeJanus());
  fake->pid_ = pid;
  fake->stdinFd_ = in[1];
  fake->stdoutFd_ = out[0];
  if (pid < 0) {
    *error = "fork failed";
    return nullptr;
  }
  fake->reader_ = std::thread([raw = fake.get()] { raw->readLines(); });
  const std::string ports = fake->waitForLine("ports ", 10000);
  if (ports.empty() ||
      std::sscanf(ports.c_str(), "ports %d %d", &fake->httpPort_, &fake->wsPort_) != 2) {
    *error = "fake_janus.py did not start";
    return nullptr;
  }
  return fake;
}

FakeJanus::~FakeJanus() {
  if (stdinFd_ >= 0) ::close(stdinFd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // Once the script is gone its end of the pipe closes, read returns 0 and the thread ends. The
  // descriptor is closed only after that, as the thread still reads from it.
  if (reader_.joinable()) reader_.join();
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
}

void FakeJanus::readLines() {
  // Keeps an unfinished line between reads: "por" waits here until "ts 1 2\n" arrives.
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
    if (n <= 0) return;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      changed_.notify_all();
    }
  }
}

std::string FakeJanus::httpUrl(const std::string& userinfo) const {
  return "janus://" + userinfo + "127.0.0.1:" + std::to_string(httpPort_);
}

std::string FakeJanus::wsUrl(const std::string& userinfo) const {
  return "janus+ws://" + userinfo + "127.0.0.1:" + std::to_string(wsPort_);
}

std::string FakeJanus::waitForLine(const std::string& prefix, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::string found;
  // Looks through all lines since the start and removes none, so a line printed before the call
  // counts too.
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const std::string& line : lines_) {
      if (line.rfind(prefix, 0) == 0) {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> FakeJanus::lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

}  // namespace lumo_test
