/*
 * Finds a Python script near the running program and runs it as a child process to turn a CSV into
 * an HTML page. writeHtmlReport gets the script's path from htmlReportTool, spawns the interpreter
 * and hands the pid to waitFor, which blocks the caller by polling. Exit status 0 counts as
 * success; the failures it detects are logged and returned as false.
 */
#include "lumobench/report/html_report.h"

#include <glog/logging.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kToolName = "lumo_html_report.py";
constexpr auto kToolTimeLimit = std::chrono::minutes(2);

std::filesystem::path programFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

// The exit status of `pid`, or -1 when it did not end in time (it is then
// killed) or died from a signal.
int waitFor(pid_t pid) {
  // The steady clock keeps the limit right when the wall clock is set during the wait.
  const auto deadline = std::chrono::steady_clock::now() + kToolTimeLimit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // SIGKILL cannot be caught, so the blocking waitpid after it returns soon and reaps the child,
    // leaving no zombie.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string htmlReportTool() {
  const std::filesystem::path folder = programFolder();
  for (const std::filesystem::path& candidate :
       {folder / kToolName, folder / ".." / "share" / "lumobench" / kToolName}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  return "";
}

bool writeHtmlReport(const std::string& csvPath, const std::string& htmlPath) {
  const std::string tool = htmlReportTool();
  if (tool.empty()) {
    LOG(ERROR) << "[Stats] no HTML page: " << kToolName << " is not beside the program";
    return false;
  }
  std::vector<std::string> args = {kPython, tool, csvPath, "--output", htmlPath};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // null pointer ends the list.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, kPython, nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself, so the log takes it from there and not from
  // errno.
  if (spawned != 0) {
    LOG(ERROR) << "[Stats] no HTML page: cannot run " << kPython << " (error " << spawned << ")";
    return false;
  }
  const int status = waitFor(pid);
  if (status != 0) {
    LOG(ERROR) << "[Stats] no HTML page: " << tool << " ended with status " << status
               << " (is python3-matplotlib installed?)";
    return false;
  }
  LOG(INFO) << "[Stats] HTML report in " << htmlPath;
  return true;
}
