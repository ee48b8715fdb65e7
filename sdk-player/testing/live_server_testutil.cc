/*
 * Gives live tests their media sources on loopback: RTSP, RTMP, HLS and HTTPS servers, UDP and RTP
 * senders, a TCP relay and a listener that never answers. Apart from that listener they run
 * external tools through ChildProcess, which puts a tool in its own process group under a time
 * limit, sends its stderr to a log file and collects its stdout lines on a reader thread. A
 * helper's Start builds the arguments, launches the tool and, UdpTsSender aside, waits for a sign
 * of readiness such as a printed port, a listening socket or a written file.
 */
#include "live_server_testutil.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the tools run
// with the test's own environment.
extern char** environ;

namespace livetest {
namespace {

constexpr char kTimeoutTool[] = "/usr/bin/timeout";
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kFfmpeg[] = "/usr/bin/ffmpeg";
constexpr Millis kStartTimeout{20000};

// The picture and tone every ffmpeg-made stream carries: 25 fps, one key
// frame a second, no B-frames, so that passed-through H.264 is what we sent.
std::vector<std::string> TestSourceArgs(int audio_rate) {
  // The order fixes the input numbers: the picture is input 0 and the tone input 1, which the
  // callers' -map 0:v and -map 1:a rely on.
  return {
      "-f",
      "lavfi",
      "-i",
      "testsrc2=size=320x240:rate=25",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=" + std::to_string(kToneHz) + ":sample_rate=" + std::to_string(audio_rate)};
}

std::vector<std::string> H264Args() {
  // A key frame every 25 frames at 25 fps is one a second. The HLS outputs ask for 1-second
  // segments, which are cut at key frames, so a longer interval here would lengthen the segments
  // too.
  return {"-c:v", "libx264", "-preset", "ultrafast", "-tune",    "zerolatency",
          "-g",   "25",      "-bf",     "0",         "-pix_fmt", "yuv420p"};
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Returns false so that bool functions can return it directly; functions that return a pointer
// write "Fail(...), nullptr". The comma makes the message, with the child's log tail, complete
// before the locals that own the child are destroyed.
bool Fail(std::string* error, const std::string& what, const ChildProcess* child = nullptr) {
  if (error) *error = what + (child ? "\n" + child->LogTail() : std::string());
  return false;
}

// "0100007F:1F90 ..." lines of /proc/net/{tcp,udp}: local port and state.
bool ProcNetHas(const char* table, int port, const char* state) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, st;
    fields >> slot >> local >> remote >> st;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    // The port is hexadecimal: in 0100007F:1F90 the part after the colon is 8080. The address is
    // not compared, so a socket on any IPv4 address with this port and state counts.
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port && st == state) return true;
  }
  return false;
}

bool PollUntil(Millis timeout, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it runs at least once even with a zero timeout;
  // Running depends on that for its single check. Later tests are about 20 ms apart.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis(20));
  }
  return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

// A file that cannot be opened reads as an empty string, so the callers that poll for a playlist
// or an SDP simply try again until it exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// ---- ChildProcess ----

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                  const std::string& log_path, int max_seconds,
                                                  std::string* error) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these descriptors out of other children. One that inherited the write end
  // of a stdout pipe would hold it open and delay the reader's end of file.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return Fail(error, "pipe failed"), nullptr;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return Fail(error, "pipe failed"), nullptr;
  }
  const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  // The timeout tool bounds the run even if the test process dies first: it sends SIGTERM after
  // max_seconds and SIGKILL 2 seconds later if the tool is still there.
  std::vector<std::string> full = {kTimeoutTool, "-k", "2", std::to_string(max_seconds)};
  Append(full, argv);
  std::vector<char*> cargv;
  // The pointers lead into the strings of full, which must stay unchanged until posix_spawn
  // returns. The list has to end with a null pointer.
  for (auto& a : full) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates at 0, 1 and 2 do not carry the close-on-exec flag, so they survive into the
  // tool while the originals close. If the log could not be opened, stderr goes to the stdout pipe
  // instead.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, log_fd >= 0 ? log_fd : out_pipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  // Blocked and ignored signals are inherited across exec. An empty mask and default actions make
  // sure that SIGTERM from Stop works on the tool, whatever the test process has set for itself.
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes the child the leader of a new group whose id equals its pid. Signals sent to
  // -pid_ then reach the timeout tool, the program under it and that program's children, but not
  // the test.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, cargv[0], &actions, &attr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops its copies of the child's ends. With the write end of stdout still open here,
  // the reader thread would never see end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (log_fd >= 0) close(log_fd);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return Fail(error, std::string("posix_spawn failed: ") + strerror(rc)), nullptr;
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  child->stdin_fd_ = in_pipe[1];
  child->log_path_ = log_path;
  const int out_fd = out_pipe[0];
  // The thread works on the object through a raw pointer, so the object has to outlive it; the
  // destructor's join sees to that. The thread also takes over out_fd and closes it.
  child->reader_ = std::thread([c = child.get(), out_fd] { c->CollectStdout(out_fd); });
  return child;
}

void ChildProcess::CollectStdout(int fd) {
  // Holds the unfinished line between reads. If one read ends in "PORT 55" and the next brings
  // "4\nCL", the line stored is "PORT 554" and "CL" stays here.
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t eol;
    // Taken once per read, so lines that arrive in the same chunk share one time.
    const int64_t now_us = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    while ((eol = pending.find('\n')) != std::string::npos) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(pending.substr(0, eol));
      line_times_us_.push_back(now_us);
      pending.erase(0, eol + 1);
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  // A last piece without a newline is kept as a line but gets no time, so line_times_us_ may end
  // up one entry shorter than lines_.
  if (!pending.empty()) lines_.push_back(pending);
  stdout_closed_ = true;
  changed_.notify_all();
}

ChildProcess::~ChildProcess() {
  // Stop comes before the join because the reader ends only at end of file, which needs the
  // processes that hold the pipe to be gone.
  Stop();
  if (reader_.joinable()) reader_.join();
}

bool ChildProcess::WaitForLine(const std::regex& re, Millis timeout, std::string* capture) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Each call scans from the first line, so output that came before the call still matches. Within
  // a call the index moves on, and a wakeup looks only at new lines.
  size_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (; seen < lines_.size(); ++seen) {
      std::smatch m;
      if (std::regex_search(lines_[seen], m, re)) {
        // The first group is preferred over the whole match: "^PORT (\\d+)" on "PORT 8554" yields
        // "8554", ready for std::stoi.
        if (capture) *capture = m.size() > 1 ? m[1].str() : m[0].str();
        return true;
      }
    }
    // Checked after the scan, so the final lines are searched before giving up. A tool that exits
    // early thus ends the wait at once instead of using up the timeout.
    if (stdout_closed_) return false;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
  }
}

int ChildProcess::CountLines(const std::regex& re) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& line : lines_) n += std::regex_search(line, re);
  return n;
}

bool ChildProcess::WaitForStdoutClosed(Millis timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return stdout_closed_; });
}

std::vector<std::pair<int64_t, std::string>> ChildProcess::TimedLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<int64_t, std::string>> timed;
  // Bounded by the times and not by the lines, which leaves out a final piece that has no time.
  for (size_t i = 0; i < line_times_us_.size(); ++i)
    timed.emplace_back(line_times_us_[i], lines_[i]);
  return timed;
}

std::string ChildProcess::Output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (const auto& line : lines_) text += line + "\n";
  return text;
}

int ChildProcess::Wait(Millis timeout) {
  // After the process has been reaped, later calls return the stored status. The value -1 is
  // reserved for a timeout and cannot clash with an exit code, which lies between 0 and 255.
  if (pid_ <= 0) return exit_status_;
  int status = 0;
  const bool ended = PollUntil(timeout, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
  if (!ended) return -1;
  // Death by a signal is reported as the shell does it: SIGTERM, number 15, becomes 143.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  kill(-pid_, SIGKILL);  // anything the leader left behind in its group
  pid_ = -1;
  return exit_status_;
}

// More than a query: if the process has just ended, Wait reaps it, stores its status and clears
// pid_.
bool ChildProcess::Running() { return pid_ > 0 && Wait(Millis(0)) == -1; }

void ChildProcess::Signal(int sig) {
  if (pid_ > 0) kill(-pid_, sig);
}

void ChildProcess::Stop() {
  // Closing stdin first gives a tool that reads it an end of file. The descriptor and pid_ are
  // reset to -1, so the destructor may call this again after an explicit Stop.
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  // The group gets 2 seconds to end by itself. After SIGKILL the wait may block, since that signal
  // cannot be caught or ignored.
  if (Wait(Millis(2000)) == -1) {
    kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

std::string ChildProcess::LogTail(size_t max_bytes) const {
  std::string log = ReadFile(log_path_);
  if (log.size() > max_bytes) log = log.substr(log.size() - max_bytes);
  return "--- " + log_path_ + " ---\n" + log;
}

// ---- ports and tools ----

int PickFreePort(int socktype) {
  // Port 0 in the zeroed address lets the kernel choose, and getsockname tells which port it took.
  // The socket is closed before returning, so the port was free at that moment but is not
  // reserved. A result of 0 means failure.
  const int fd = socket(AF_INET, socktype | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

int PickFreeRtpPort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    // RTP conventionally uses an even port and RTCP the odd one above it. Clearing the lowest bit
    // turns 40001 into 40000, and then both 40000 and 40001 must prove bindable. A failed pick
    // gives 0 and is caught by the range check.
    int port = PickFreePort(SOCK_DGRAM) & ~1;
    if (port < 1024) continue;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free_pair = true;
    for (int p : {port, port + 1}) {
      addr.sin_port = htons(static_cast<uint16_t>(p));
      const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      free_pair = free_pair && bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      close(probe);
    }
    close(fd);
    if (free_pair) return port;
  }
  return 0;
}

bool WaitForTcpListen(int port, Millis timeout) {
  // 0A is the kernel's code for a listening TCP socket. Reading the table avoids a trial
  // connection, which a server that accepts a single client would take for its session.
  return PollUntil(timeout, [port] { return ProcNetHas("/proc/net/tcp", port, "0A"); });
}

bool WaitForUdpBound(int port, Millis timeout) {
  // 07 is the state shown for a UDP socket that is bound but not connected to a peer.
  return PollUntil(timeout, [port] { return ProcNetHas("/proc/net/udp", port, "07"); });
}

bool RunTool(const std::vector<std::string>& argv, int max_seconds, std::string* log,
             std::string* out) {
  // Declared before child, so child is destroyed, and its process stopped, while the directory
  // object still exists.
  TempDir dir;
  std::string error;
  auto child = ChildProcess::Start(argv, dir.File("tool.log"), max_seconds, &error);
  if (!child) {
    if (log) *log = error;
    return false;
  }
  // The extra 3 seconds cover the 2-second grace of the timeout tool, so for max_seconds = 60 the
  // wait lasts up to 63 seconds. A status of -1 counts as failure like any non-zero exit code.
  const int status = child->Wait(Millis(max_seconds * 1000 + 3000));
  if (status != 0 && log) *log = child->LogTail();
  if (out) {
    child->Stop();  // closes stdout once the group is gone, so every line is in
    child->WaitForStdoutClosed(Millis(1000));
    *out = child->Output();
  }
  return status == 0;
}

std::string ScriptPath(const std::string& name) {
  return std::string(LUMO_SOURCE_DIR) + "/sdk-player/testing/" + name;
}

// ---- RtspServer ----

std::unique_ptr<RtspServer> RtspServer::Start(RtspAudio audio, RtspTransport transport,
                                              std::string* error, int tone_hz, int config_interval,
                                              const std::string& credentials,
                                              double stall_after_s) {
  std::unique_ptr<RtspServer> s(new RtspServer());
  const char* audio_name = audio == RtspAudio::kPcmu  ? "pcmu"
                           : audio == RtspAudio::kAac ? "aac"
                                                      : "none";
  const char* protocols = transport == RtspTransport::kUdp   ? "udp"
                          : transport == RtspTransport::kTcp ? "tcp"
                                                             : "any";
  std::vector<std::string> argv = {kPython,
                                   ScriptPath("rtsp_server.py"),
                                   "--audio",
                                   audio_name,
                                   "--protocols",
                                   protocols,
                                   "--tone-hz",
                                   std::to_string(tone_hz),
                                   "--max-seconds",
                                   "300",
                                   "--config-interval",
                                   std::to_string(config_interval)};
  if (!credentials.empty()) Append(argv, {"--credentials", credentials});
  // Passed on only when positive; with zero or less the script's own default applies.
  if (stall_after_s > 0) Append(argv, {"--stall-after", std::to_string(stall_after_s)});
  // The script is told to end after 300 seconds and the outer limit is 310, so it normally gets to
  // finish by itself.
  s->server_ = ChildProcess::Start(argv, s->dir_.File("rtsp.log"), 310, error);
  if (!s->server_) return nullptr;
  std::string port;
  // The script chooses its own port and prints it, so nothing else can take the port between
  // choice and use.
  if (!s->server_->WaitForLine(std::regex("^PORT (\\d+)"), kStartTimeout, &port)) {
    return Fail(error, "rtsp_server.py did not start", s->server_.get()), nullptr;
  }
  s->port_ = std::stoi(port);
  return s;
}

std::string RtspServer::url() const { return url_at(port_); }

std::string RtspServer::url_at(int port) const {
  return "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
}

// Counts the CLIENT lines printed so far, so it is a running total and not the number connected
// now.
int RtspServer::clients() const { return server_->CountLines(std::regex("^CLIENT")); }

// ---- RtmpServer ----

std::unique_ptr<RtmpServer> RtmpServer::Start(int seconds, std::string* error, int port,
                                              int sessions) {
  std::unique_ptr<RtmpServer> s(new RtmpServer());
  s->port_ = port > 0 ? port : PickFreePort(SOCK_STREAM);
  std::vector<std::string> argv = {kFfmpeg,     "-nostdin", "-hide_banner",
                                   "-loglevel", "warning",  "-re"};
  Append(argv, TestSourceArgs(44100));
  Append(argv, {"-t", std::to_string(seconds), "-map", "0:v", "-map", "1:a"});
  Append(argv, H264Args());
  Append(argv, {"-c:a", "aac", "-b:a", "64k", "-f", "flv", "-listen", "1",
                "rtmp://127.0.0.1:" + std::to_string(s->port_) + "/live/stream"});
  if (sessions > 1) {
    // The same listener again after each session (no argument needs quoting).
    std::string line;
    // With sessions = 3 the shell runs "for i in $(seq 3); do ffmpeg ...; done", each round
    // opening the same port once more after the previous ffmpeg has ended.
    for (const auto& a : argv) line += a + " ";
    argv = {"/bin/sh", "-c",
            "for i in $(seq " + std::to_string(sessions) + "); do " + line + "; done"};
  }
  // The limit grows with the number of rounds: 10 seconds and 3 sessions allow (10 + 20) * 3 + 40
  // = 130 seconds.
  s->server_ = ChildProcess::Start(argv, s->dir_.File("rtmp.log"),
                                   (seconds + 20) * std::max(sessions, 1) + 40, error);
  if (!s->server_) return nullptr;
  // The listener serves one connection per run, so readiness is read from the kernel's table and
  // not by connecting.
  if (!WaitForTcpListen(s->port_, kStartTimeout)) {
    return Fail(error, "ffmpeg rtmp listener did not start", s->server_.get()), nullptr;
  }
  return s;
}

std::string RtmpServer::url() const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/stream";
}

// ---- HlsServer ----

std::unique_ptr<HlsServer> HlsServer::Start(std::string* error) {
  std::unique_ptr<HlsServer> s(new HlsServer());
  std::vector<std::string> clip = {kFfmpeg, "-nostdin", "-hide_banner", "-loglevel", "error"};
  Append(clip, TestSourceArgs(44100));
  // Three seconds with a key frame each second, which the VOD copy below can split into 1-second
  // segments without encoding again.
  Append(clip, {"-t", "3", "-map", "0:v", "-map", "1:a"});
  Append(clip, H264Args());
  Append(clip, {"-c:a", "aac", "-movflags", "+faststart", "-y", s->dir_.File("clip.mp4")});
  std::string log;
  if (!RunTool(clip, 60, &log)) return Fail(error, "ffmpeg clip failed\n" + log), nullptr;
  // The same clip with its index at the end, and as a finished (VOD) playlist.
  if (!RunTool({kFfmpeg, "-nostdin", "-loglevel", "error", "-i", s->dir_.File("clip.mp4"), "-c",
                "copy", "-y", s->dir_.File("tail.mp4")},
               60, &log) ||
      !RunTool({kFfmpeg, "-nostdin", "-loglevel", "error", "-i", s->dir_.File("clip.mp4"), "-c",
                "copy", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                "-hls_segment_filename", s->dir_.File("vod%d.ts"), s->dir_.File("vod.m3u8")},
               60, &log)) {
    return Fail(error, "ffmpeg copies failed\n" + log), nullptr;
  }

  std::vector<std::string> live = {kFfmpeg,     "-nostdin", "-hide_banner",
                                   "-loglevel", "warning",  "-re"};
  Append(live, TestSourceArgs(44100));
  Append(live, {"-t", "240", "-map", "0:v", "-map", "1:a"});
  Append(live, H264Args());
  // The playlist keeps the last 6 segments and older files are deleted. With temp_file a segment
  // is written under another name and renamed when complete, so the web server does not hand out a
  // partial one.
  Append(live, {"-c:a", "aac", "-f", "hls", "-hls_time", "1", "-hls_list_size", "6", "-hls_flags",
                "delete_segments+temp_file", s->dir_.File("live.m3u8")});
  s->segmenter_ = ChildProcess::Start(live, s->dir_.File("hls.log"), 250, error);
  if (!s->segmenter_) return nullptr;

  // Port 0 lets the server pick a free port and report it on stdout. Without -u Python would
  // buffer that line, as stdout is a pipe, and the wait below would time out.
  s->http_ = ChildProcess::Start({kPython, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                  "--directory", s->dir_.path()},
                                 s->dir_.File("http.log"), 300, error);
  if (!s->http_) return nullptr;
  std::string port;
  if (!s->http_->WaitForLine(std::regex("port (\\d+)"), kStartTimeout, &port)) {
    return Fail(error, "http.server did not start", s->http_.get()), nullptr;
  }
  s->port_ = std::stoi(port);
  const std::string playlist = s->dir_.File("live.m3u8");
  // Waits until the live playlist lists two segments, so that a client finds something to play
  // when it connects. A playlist that does not exist yet reads as empty and counts zero.
  const bool segments = PollUntil(kStartTimeout, [&] {
    const std::string text = ReadFile(playlist);
    size_t n = 0;
    for (size_t at = 0; (at = text.find("#EXTINF", at)) != std::string::npos; ++at) ++n;
    return n >= 2;
  });
  if (!segments) return Fail(error, "no HLS segments", s->segmenter_.get()), nullptr;
  return s;
}

std::string HlsServer::playlist_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/live.m3u8";
}

std::string HlsServer::file_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/clip.mp4";
}

std::string HlsServer::url(const std::string& file) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
}

// ---- HttpsServer ----

std::unique_ptr<HttpsServer> HttpsServer::Start(const std::string& root, std::string* error) {
  std::unique_ptr<HttpsServer> s(new HttpsServer());
  const std::string& d = s->dir_.path();
  std::string log;
  // Makes a self-signed certificate valid for one day. With -nodes the key is stored without a
  // passphrase, so nginx can start with nobody there to type one.
  if (!RunTool({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                "-subj", "/CN=127.0.0.1", "-keyout", d + "/key.pem", "-out", d + "/cert.pem"},
               30, &log)) {
    return Fail(error, "openssl failed\n" + log), nullptr;
  }
  s->port_ = PickFreePort(SOCK_STREAM);
  // In the foreground and without a master process, nginx stays the process that ChildProcess
  // watches and signals. The pid file and temporary paths lie in the helper's own directory, and
  // errors go to stderr so that they reach the log tail.
  const std::string conf =
      "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d + "/nginx.pid;\n" +
      "error_log stderr warn;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n" +
      "  client_body_temp_path " + d + "/body;\n  proxy_temp_path " + d + "/proxy;\n" +
      "  fastcgi_temp_path " + d + "/fastcgi;\n" +
      "  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; video/mp4 mp4; }\n" +
      "  server {\n    listen 127.0.0.1:" + std::to_string(s->port_) + " ssl;\n" +
      "    ssl_certificate " + d + "/cert.pem;\n    ssl_certificate_key " + d + "/key.pem;\n" +
      "    root " + root + ";\n  }\n}\n";
  if (!WriteFile(d + "/nginx.conf", conf)) return Fail(error, "cannot write nginx.conf"), nullptr;
  s->nginx_ =
      ChildProcess::Start({"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf", "-e", "stderr"},
                          d + "/nginx.log", 300, error);
  if (!s->nginx_) return nullptr;
  if (!WaitForTcpListen(s->port_, kStartTimeout)) {
    return Fail(error, "nginx did not start", s->nginx_.get()), nullptr;
  }
  return s;
}

std::string HttpsServer::url(const std::string& file) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + file;
}

// ---- UdpTsSender ----

bool UdpTsSender::Start(int seconds, std::string* error) {
  std::vector<std::string> argv = {kFfmpeg,     "-nostdin", "-hide_banner",
                                   "-loglevel", "warning",  "-re"};
  Append(argv, TestSourceArgs(48000));
  Append(argv, {"-t", std::to_string(seconds), "-map", "0:v", "-map", "1:a"});
  Append(argv, H264Args());
  // An MPEG-TS packet has 188 bytes, so 1316 bytes put exactly 7 of them in a datagram. The option
  // belongs to the sender and is left out of url().
  Append(argv, {"-c:a", "aac", "-f", "mpegts", url() + "?pkt_size=1316"});
  sender_ = ChildProcess::Start(argv, dir_.File("udp.log"), seconds + 30, error);
  // True means only that the process was launched. UDP needs no listener, so there is no readiness
  // to wait for.
  return sender_ != nullptr;
}

std::string UdpTsSender::url() const { return "udp://127.0.0.1:" + std::to_string(port_); }

// ---- RtpSdpSender ----

std::unique_ptr<RtpSdpSender> RtpSdpSender::Start(int seconds, std::string* error) {
  std::unique_ptr<RtpSdpSender> s(new RtpSdpSender());
  const int video_port = PickFreeRtpPort();
  int audio_port = PickFreeRtpPort();
  // The first port is not held after it was picked, so the second pick may return the same one.
  // One more try is made, and a clash after that is an error.
  if (audio_port == video_port) audio_port = PickFreeRtpPort();
  if (!video_port || !audio_port || audio_port == video_port) {
    return Fail(error, "no free RTP ports"), nullptr;
  }
  s->sdp_ = s->dir_.File("stream.sdp");
  std::vector<std::string> argv = {kFfmpeg,     "-nostdin", "-hide_banner",
                                   "-loglevel", "warning",  "-re"};
  Append(argv, TestSourceArgs(8000));
  Append(argv, {"-t", std::to_string(seconds), "-map", "0:v"});
  Append(argv, H264Args());
  // SPS and PPS only in the SDP's sprop-parameter-sets, as ffmpeg's RTP
  // muxer writes them from a global header.
  Append(argv, {"-flags:v",
                "+global_header",
                "-f",
                "rtp",
                "rtp://127.0.0.1:" + std::to_string(video_port),
                "-map",
                "1:a",
                "-t",
                std::to_string(seconds),
                "-c:a",
                "pcm_mulaw",
                "-ar",
                "8000",
                "-ac",
                "1",
                "-f",
                "rtp",
                "rtp://127.0.0.1:" + std::to_string(audio_port),
                "-sdp_file",
                s->sdp_});
  s->sender_ = ChildProcess::Start(argv, s->dir_.File("rtp.log"), seconds + 30, error);
  if (!s->sender_) return nullptr;
  // The audio is the second output, so its m=audio section comes after the video's in the SDP.
  // Once it appears, both streams are described and the file can be opened.
  if (!PollUntil(kStartTimeout,
                 [&] { return ReadFile(s->sdp_).find("m=audio") != std::string::npos; })) {
    return Fail(error, "no SDP file", s->sender_.get()), nullptr;
  }
  return s;
}

// ---- SilentTcpServer ----

SilentTcpServer::SilentTcpServer() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Nothing calls accept: the kernel completes the handshake from the listen backlog, so a client
  // connects and then gets no reply. port_ is set only if every step succeeded.
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      listen(fd_, 64) == 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port_ = ntohs(addr.sin_port);
  }
}

SilentTcpServer::~SilentTcpServer() {
  if (fd_ >= 0) close(fd_);
}

// ---- TcpRelay ----

std::unique_ptr<TcpRelay> TcpRelay::Start(int upstream_port, const RelayBehaviour& behaviour,
                                          std::string* error) {
  std::unique_ptr<TcpRelay> r(new TcpRelay());
  r->relay_ = ChildProcess::Start(
      {kPython, ScriptPath("tcp_relay.py"), "--upstream-port", std::to_string(upstream_port),
       "--stall-after", std::to_string(behaviour.stall_after_s), "--drop-after",
       std::to_string(behaviour.drop_after_s), "--max-conns", std::to_string(behaviour.max_conns),
       "--max-seconds", "300"},
      r->dir_.File("relay.log"), 310, error);
  if (!r->relay_) return nullptr;
  std::string port;
  if (!r->relay_->WaitForLine(std::regex("^PORT (\\d+)"), kStartTimeout, &port)) {
    return Fail(error, "tcp_relay.py did not start", r->relay_.get()), nullptr;
  }
  r->port_ = std::stoi(port);
  return r;
}

// Like drops below, a running total of printed lines; closed connections still count.
int TcpRelay::connections() const { return relay_->CountLines(std::regex("^CONN ")); }

int TcpRelay::drops() const { return relay_->CountLines(std::regex("^DROP ")); }

bool TcpRelay::WaitForDrops(int n, Millis timeout) {
  return PollUntil(timeout, [&] { return drops() >= n; });
}

bool TcpRelay::WaitForStall(Millis timeout) {
  // Searches the output from the beginning, so a stall that happened before the call is found at
  // once.
  return relay_->WaitForLine(std::regex("^STALL "), timeout);
}

// ---- audio check ----

double ToneShare(const int16_t* samples, size_t count, int sample_rate, double hz) {
  if (count == 0) return 0;
  // The Goertzel recurrence measures the energy at one frequency without a full transform. It
  // keeps only the last two states, s1 and s2, while total sums the squared samples.
  const double w = 2 * M_PI * hz / sample_rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0, total = 0;
  for (size_t i = 0; i < count; ++i) {
    const double x = samples[i];
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
    total += x * x;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // Scaled so that a pure tone at hz gives about 1. For amplitude A over N samples, power is
  // A*A*N*N/4 and total is A*A*N/2, so 2 * power / (N * total) is 1. Silence returns 0 instead of
  // dividing by zero.
  return total > 0 ? 2 * power / (static_cast<double>(count) * total) : 0;
}

}  // namespace livetest
