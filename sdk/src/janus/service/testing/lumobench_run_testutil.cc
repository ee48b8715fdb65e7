/*
 * Runs the load program as a child process in a folder of its own and reads back what it leaves
 * there. The constructor forks and redirects the output to files, interrupt asks the child to
 * stop, and wait collects its exit code; the readers then look for reports and logs in that
 * folder. Helpers make the media clips and read a process's CPU time.
 */
#include "janus/service/testing/lumobench_run_testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "janus/signaling/testing/test_network_testutil.h"

namespace lumo_test {

namespace fs = std::filesystem;

const std::string kLumobench = std::string(LUMO_BINARY_DIR) + "/bin/lumobench";
const std::string kMkRecord = std::string(LUMO_BINARY_DIR) + "/bin/lumo_mkrecord";

// A file that cannot be opened reads as empty text, so callers cannot tell it from an empty file.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double processCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The program name stands in parentheses and may itself hold spaces or ')', so counting starts
  // after the last one. In "42 (a b) S 1" the text from close + 2 begins at "S", field 3.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  // Both times are in clock ticks: 200 + 50 ticks at 100 per second give 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool makeLumobenchMedia(const fs::path& folder, int width, int height, int seconds,
                        std::string* error) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string duration = std::to_string(seconds);
  // The order matters: the last step reads the clip.mp4 that the first one writes. A key frame
  // interval equal to the frame rate puts at most a second between key frames.
  const std::vector<std::vector<std::string>> steps = {
      {"ffmpeg",
       "-nostdin",
       "-v",
       "error",
       "-y",
       "-f",
       "lavfi",
       "-i",
       "testsrc2=size=" + size + ":rate=" + std::to_string(kClipRate),
       "-t",
       duration,
       "-c:v",
       "libx264",
       "-profile:v",
       "baseline",
       "-pix_fmt",
       "yuv420p",
       "-g",
       std::to_string(kClipRate),
       (folder / "clip.mp4").string()},
      {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
       "sine=frequency=" + std::to_string(kToneHz), "-t", duration, "-ar", "16000", "-ac", "1",
       "-f", "s16le", (folder / "tone.pcm").string()},
      {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
       "sine=frequency=" + std::to_string(kToneHz), "-t", duration, "-ar", "48000", "-ac", "1",
       (folder / "tone.wav").string()},
      {kMkRecord, (folder / "clip.mp4").string(), (folder / "clip.record").string(), ""},
  };
  for (const auto& step : steps) {
    if (runCommand(step, error, 120000) != 0) return false;
  }
  return true;
}

LumobenchRun::LumobenchRun(const fs::path& folder, std::vector<std::string> args,
                           const std::string& networkNamespace, const std::string& program)
    : folder_(folder) {
  // Inserted at the front in two steps, so the result reads: ip netns exec, the namespace, the
  // program, its arguments.
  args.insert(args.begin(), program);
  // ip netns exec also gives the namespace's own /sys, and execs the program
  // in place, so that pid_ is lumobench's.
  if (!networkNamespace.empty())
    args.insert(args.begin(), {"ip", "netns", "exec", networkNamespace});
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes
    // its copied buffers. wait shows 126 for a folder that cannot be entered and 127 for a program
    // that cannot be started.
    if (::chdir(folder.c_str()) != 0) _exit(126);
    const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // execvp wants a null-terminated array of char pointers; these point into args, which stays
    // unchanged until the call.
    std::vector<char*> raw;
    for (std::string& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execvp(raw[0], raw.data());
    _exit(127);
  }
}

LumobenchRun::~LumobenchRun() {
  // Kills and reaps a child that wait has not collected, so no process outlives the test or stays
  // a zombie.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void LumobenchRun::interrupt() {
  if (pid_ > 0) ::kill(pid_, SIGINT);
}

int LumobenchRun::wait(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    // On time-out pid_ is kept, so the child can still be interrupted, waited for again or killed
    // by the destructor.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Once reaped, the number may be given to another process; -1 keeps interrupt and the destructor
  // from signalling it.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double LumobenchRun::cpuSeconds() const { return pid_ > 0 ? processCpuSeconds(pid_) : -1; }

std::string LumobenchRun::report() const {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
    // The statistics series beside the report share its stem.
    const fs::path& path = entry.path();
    // rfind with position 0 tests for a prefix. A missing folder gives no entries and so an empty
    // report.
    if (path.filename().string().rfind("report_file_", 0) == 0 && path.extension() == ".txt") {
      return readText(entry);
    }
  }
  return "";
}

std::string LumobenchRun::out() const { return readText(folder_ / "stdout.txt"); }

std::string LumobenchRun::announcedPort() const {
  // The newline is part of the pattern because the file is read while it is being written: "port
  // 80" may be the start of "port 8080".
  const std::regex announcement(R"(port (\d+)\n)");
  // 100 tries 100 ms apart wait about 10 s before giving up with an empty string.
  for (int i = 0; i < 100; ++i) {
    std::smatch m;
    const std::string text = out();
    if (std::regex_search(text, m, announcement)) return m[1];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

std::string LumobenchRun::log() const { return readText(folder_ / "logs" / "lumobench.INFO"); }

std::string LumobenchRun::sdkLog() const {
  std::string all;
  std::error_code ignored;
  // Directory order is unspecified, so the joined text suits searching, not reading events in
  // sequence across files.
  for (const auto& entry : fs::directory_iterator(folder_ / "log", ignored)) {
    all += readText(entry);
  }
  return all;
}

}  // namespace lumo_test
