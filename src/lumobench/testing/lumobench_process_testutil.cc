#include "lumobench/testing/lumobench_process_testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "testsupport/temp_dir.h"

namespace {

constexpr std::chrono::milliseconds kPoll(20);

}  // namespace

LumobenchProcess::LumobenchProcess(const std::string& dir, const std::vector<std::string>& args,
                                   const std::string& program)
    : m_dir(dir) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out = dir + "/stdout.txt";
  const std::string err = dir + "/stderr.txt";
  m_pid = fork();
  if (m_pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nullFd = open("/dev/null", O_RDONLY);
    if (outFd < 0 || errFd < 0 || nullFd < 0) _exit(126);
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(program.c_str(), raw.data());
    _exit(127);
  }
}

LumobenchProcess::~LumobenchProcess() {
  if (m_pid > 0 && !m_ended) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

bool LumobenchProcess::waitForLog(const std::string& text, int n,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (count(log(), text) >= n) return true;
    if (!m_ended && waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_ended = true;
      return count(log(), text) >= n;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

void LumobenchProcess::signal(int signum) {
  if (!m_ended) kill(m_pid, signum);
}

int LumobenchProcess::wait(std::chrono::milliseconds timeout) {
  if (m_ended) return -1;  // reaped while waiting for a log line
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(m_pid, &status, WNOHANG) != m_pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_ended = true;
      return -1;
    }
    std::this_thread::sleep_for(kPoll);
  }
  m_ended = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string LumobenchProcess::findFile(const std::string& folder, const std::string& prefix,
                                       const std::string& ending) const {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    const bool endsRight = name.size() >= ending.size() &&
                           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
    if (entry.is_regular_file() && name.rfind(prefix, 0) == 0 && endsRight) {
      return entry.path().string();
    }
  }
  return "";
}

std::string LumobenchProcess::log() const {
  // glog links its INFO file, which holds every severity, under this name.
  return readFile(m_dir + "/logs/lumobench.INFO");
}

std::string LumobenchProcess::out() const { return readFile(m_dir + "/stdout.txt"); }

// The series and the HTML page beside the report share its stem.
std::string LumobenchProcess::reportPath() const { return findFile(m_dir, "report_file_", ".txt"); }

std::string LumobenchProcess::besideReport(const std::string& ending) const {
  const std::string report = reportPath();
  if (report.size() < 4) return "";
  return report.substr(0, report.size() - 4) + ending;
}

std::string LumobenchProcess::report() const {
  const std::string path = reportPath();
  return path.empty() ? "" : readFile(path);
}

std::string LumobenchProcess::sdkLog() const {
  const std::string path = findFile(m_dir + "/log", "run_");
  return path.empty() ? "" : readFile(path);
}

int LumobenchProcess::count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool makeTestMedia(const std::string& dir, double seconds, TestMedia& media) {
  const std::string clip = dir + "/clip.mp4";
  media.recordFile = dir + "/clip.record";
  media.pcmFile = dir + "/tone.pcm";
  const std::string duration = std::to_string(seconds);
  const std::string commands =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t " +
      duration + " -c:v libx264 -profile:v baseline -pix_fmt yuv420p -g 25 '" + clip +
      "' && ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=1000 -t " + duration +
      " -ar 16000 -ac 1 -f s16le '" + media.pcmFile + "' && '" LUMO_MKRECORD_BIN "' '" + clip +
      "' '" + media.recordFile + "' '' >/dev/null";
  if (std::system(commands.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the test media with ffmpeg and lumo_mkrecord\n");
    return false;
  }
  // Payload bytes: the file minus its header and one 8-byte header per record.
  const std::string record = readFile(media.recordFile);
  size_t payload = 0;
  for (size_t at = 8; at + 8 <= record.size();) {
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i)
      len |= static_cast<uint32_t>(static_cast<unsigned char>(record[at + i])) << (8 * i);
    payload += len;
    at += 8 + len;
  }
  media.videoBytesPerSecond = payload / seconds;
  return payload > 0;
}
