// Live test servers on 127.0.0.1 for the player's network inputs: RTSP
// (gst-rtsp-server), RTMP and UDP/RTP senders (ffmpeg), HLS and plain HTTP
// (python3's http.server), HTTPS (nginx), a server that never answers and a
// relay that stalls or drops connections on purpose.
//
// Every server runs as a child process in its own process group on a port
// the system picks; destroying the object stops the group (SIGTERM, then
// SIGKILL) and removes its files, so a failing test cleans up too. Each child
// also runs under `timeout`, so none outlives a killed test binary for long.
#ifndef CLIPDECK_SDK_PLAYER_LIVE_SERVER_TESTUTIL_H_
#define CLIPDECK_SDK_PLAYER_LIVE_SERVER_TESTUTIL_H_

#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir_testutil.h"

namespace livetest {

using Millis = std::chrono::milliseconds;

// The player tests' scratch folder (temp_dir_testutil.h), named for live tests.
class TempDir : public playertest::TempDir {
 public:
  TempDir() : playertest::TempDir("clipdeck-live") {}
};

// A child process in a process group of its own. Its stdin is a pipe that we
// hold (scripts end when it closes), its stdout is collected line by line,
// its stderr goes to a log file.
class ChildProcess {
 public:
  // Starts argv under `timeout max_seconds`; null (and *error set) on failure.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                             const std::string& log_path, int max_seconds,
                                             std::string* error);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for a stdout line matching `re`; the first capture group (or the
  // whole line) goes to *capture. False on time-out or when the child ended.
  bool WaitForLine(const std::regex& re, Millis timeout, std::string* capture = nullptr);
  // How many stdout lines so far match `re`.
  int CountLines(const std::regex& re) const;
  // Everything it wrote to stdout so far, one line per line.
  std::string Output() const;
  // The stdout lines with the steady clock (microseconds) at which each was read.
  std::vector<std::pair<int64_t, std::string>> TimedLines() const;
  bool WaitForStdoutClosed(Millis timeout);
  // Waits for the child to exit; its exit status, or -1 on time-out.
  int Wait(Millis timeout);
  bool Running();
  // Sends sig to the child (the process under `timeout`).
  void Signal(int sig);
  // Stops the whole process group now (SIGTERM, then SIGKILL after 2 s).
  void Stop();
  std::string LogTail(size_t max_bytes = 4000) const;

 private:
  ChildProcess() = default;
  void CollectStdout(int fd);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int exit_status_ = -1;
  std::string log_path_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<int64_t> line_times_us_;
  bool stdout_closed_ = false;
};

// A port on 127.0.0.1 that was free a moment ago (SOCK_STREAM or SOCK_DGRAM).
int PickFreePort(int socktype);
// An even UDP port whose successor is free too (RTP and RTCP).
int PickFreeRtpPort();
// Waits until something listens on TCP `port` of 127.0.0.1 (read from
// /proc/net/tcp, so a one-client server is not used up by probing).
bool WaitForTcpListen(int port, Millis timeout);
// Waits until a UDP socket is bound to `port` of 127.0.0.1.
bool WaitForUdpBound(int port, Millis timeout);
// Runs ffmpeg (or another tool) to completion; true when it exits with 0.
// *log gets its stderr when it fails; *out its stdout.
bool RunTool(const std::vector<std::string>& argv, int max_seconds, std::string* log = nullptr,
             std::string* out = nullptr);
// The test folder's scripts (sdk-player/testing/NAME).
std::string ScriptPath(const std::string& name);

// What the servers send: a moving test picture (H.264, 25 fps, key frame every
// second, no B-frames) and a sine tone.
constexpr int kToneHz = 1000;

enum class RtspAudio { kPcmu, kAac, kNone };
enum class RtspTransport { kUdp, kTcp, kAny };

// gst-rtsp-server: each client gets its own live pipeline.
class RtspServer {
 public:
  // config_interval is rtph264pay's: -1 sends SPS and PPS before every IDR,
  // 0 only in the SDP's sprop-parameter-sets (as many cameras do).
  // credentials "USER:PASSWORD": clients must authenticate. stall_after_s:
  // each client's media stop after that long, its session and RTCP go on.
  static std::unique_ptr<RtspServer> Start(RtspAudio audio, RtspTransport transport,
                                           std::string* error, int tone_hz = kToneHz,
                                           int config_interval = -1,
                                           const std::string& credentials = "",
                                           double stall_after_s = 0);
  int port() const { return port_; }
  std::string url() const;
  std::string url_at(int port) const;  // the same stream through a relay
  int clients() const;

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
};

// ffmpeg -re ... -f flv -listen 1: one client, `seconds` of media, then it
// closes the connection; with `sessions` above 1 it listens again for the
// next client that many times. On `port` when given, else one the system picks.
class RtmpServer {
 public:
  static std::unique_ptr<RtmpServer> Start(int seconds, std::string* error, int port = 0,
                                           int sessions = 1);
  std::string url() const;
  int port() const { return port_; }
  ChildProcess& process() { return *server_; }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
};

// Live HLS made by ffmpeg's hls muxer while the test runs, a finished clip
// "clip.mp4" for plain download, both served by python3 -m http.server.
class HlsServer {
 public:
  static std::unique_ptr<HlsServer> Start(std::string* error);
  std::string playlist_url() const;  // http://127.0.0.1:PORT/live.m3u8
  std::string file_url() const;      // http://127.0.0.1:PORT/clip.mp4
  // Any file of its folder; besides the above "tail.mp4" (the clip with its
  // index at the end) and "vod.m3u8" (the clip as a finished playlist).
  std::string url(const std::string& file) const;
  const std::string& dir() const { return dir_.path(); }
  // The live playlist stops growing, unfinished (killed: no #EXT-X-ENDLIST);
  // the server still serves what it has.
  void StopSegmenter() {
    segmenter_->Signal(SIGKILL);
    segmenter_.reset();
  }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> segmenter_;
  std::unique_ptr<ChildProcess> http_;
  int port_ = 0;
};

// nginx over TLS with a self-signed certificate made for the test, serving
// `root` (for example an HlsServer's folder).
class HttpsServer {
 public:
  static std::unique_ptr<HttpsServer> Start(const std::string& root, std::string* error);
  std::string url(const std::string& file) const;

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> nginx_;
  int port_ = 0;
};

// ffmpeg -re sending MPEG-TS to udp://127.0.0.1:PORT; the port is chosen
// first so that the receiver may be started before the sender.
class UdpTsSender {
 public:
  UdpTsSender() : port_(PickFreePort(SOCK_DGRAM)) {}
  bool Start(int seconds, std::string* error);
  std::string url() const;
  void Stop() { sender_.reset(); }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> sender_;
  int port_;
};

// ffmpeg -re sending H.264 and PCMU over RTP, described by an SDP file.
class RtpSdpSender {
 public:
  static std::unique_ptr<RtpSdpSender> Start(int seconds, std::string* error);
  const std::string& sdp_path() const { return sdp_; }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> sender_;
  std::string sdp_;
};

// Accepts TCP connections (the kernel completes them) and never answers.
class SilentTcpServer {
 public:
  SilentTcpServer();
  ~SilentTcpServer();
  SilentTcpServer(const SilentTcpServer&) = delete;
  SilentTcpServer& operator=(const SilentTcpServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// tcp_relay.py in front of a TCP server: stalls (keeps the connection, stops
// forwarding the server's bytes) or drops connections after a while, and
// stops listening after a number of connections.
struct RelayBehaviour {
  double stall_after_s = 0;
  double drop_after_s = 0;
  int max_conns = 0;
};

class TcpRelay {
 public:
  static std::unique_ptr<TcpRelay> Start(int upstream_port, const RelayBehaviour& behaviour,
                                         std::string* error);
  int port() const { return port_; }
  int connections() const;
  int drops() const;
  bool WaitForDrops(int n, Millis timeout);
  bool WaitForStall(Millis timeout);

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> relay_;
  int port_ = 0;
};

// Share of the signal's power at `hz` (Goertzel over the whole buffer,
// against the buffer's total power): near 1 for a clean tone.
double ToneShare(const int16_t* samples, size_t count, int sample_rate, double hz);

}  // namespace livetest

#endif  // CLIPDECK_SDK_PLAYER_LIVE_SERVER_TESTUTIL_H_
