/*
 * Turns one statistics sample into a page of text and serves it to HTTP clients from a thread of
 * its own. Data comes in through onSample, which formats the whole page and swaps it into m_text;
 * answer copies that page out for each scrape, so no formatting happens while a client waits.
 * start binds the socket before it launches the thread, and serve then polls, accepts and answers
 * until stop sets m_stop. The two sides share the page under m_textMutex.
 */
#include "lumobench/metrics_endpoint.h"

#include <arpa/inet.h>
#include <glog/logging.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

namespace {

// Upper bound on one idle wait in serve, and so on how long stop waits for an idle server to
// notice m_stop.
constexpr int kPollMs = 200;
// Checked before each read, so a request can pass it by part of one buffer: 8191 bytes read so far
// still allow another 1024.
constexpr int kRequestLimit = 8192;

// A label value with backslash, quote and line end escaped.
std::string label(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Writes the two lines that introduce a metric name. Call it once per name, ahead of that name's
// samples.
void header(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n";
  out += std::string("# TYPE ") + name + " " + type + "\n";
}

void metric(std::string& out, const char* name, const char* type, const char* help,
            const std::string& value) {
  header(out, name, type, help);
  out += std::string(name) + " " + value + "\n";
}

// Always three decimals, so 640.5 is written as 640.500.
std::string number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.3f", value);
  return buffer;
}

// name{room="1",user="..."[,medium="..."]} value
void userLine(std::string& out, const char* name, const UserStatsRow& u, const char* medium,
              const std::string& value) {
  out += std::string(name) + "{room=\"" + std::to_string(u.room) + "\",user=\"" + label(u.userId) +
         "\"";
  // A null medium leaves the label out altogether, for figures that are not split into video and
  // audio.
  if (medium != nullptr) out += std::string(",medium=\"") + medium + "\"";
  out += "} " + value + "\n";
}

void userLine(std::string& out, const char* name, const UserStatsRow& u, const char* medium,
              int64_t value) {
  userLine(out, name, u, medium, std::to_string(value));
}

// One figure of every user, in base units.
void perUser(std::string& out, const StatsSample& sample, const char* name, const char* type,
             const char* help, const std::function<std::string(const UserStatsRow&)>& value) {
  // The header is written even when the sample has no users, so the metric stays declared with no
  // lines under it.
  header(out, name, type, help);
  for (const UserStatsRow& u : sample.users) userLine(out, name, u, nullptr, value(u));
}

// Takes milliseconds. Six decimals keep whole microseconds: 42 ms becomes 0.042000 and 1500 ms
// becomes 1.500000.
std::string seconds(double ms) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.6f", ms / 1000.0);
  return buffer;
}

// Received video: what each user saw, and the run's frame latency.
void receivedVideo(std::string& out, const StatsSample& sample) {
  auto count = [](int64_t value) { return std::to_string(value); };
  perUser(out, sample, "lumobench_user_video_frames_received_total", "counter",
          "Complete video frames a user received.",
          [&](const UserStatsRow& u) { return count(u.framesReceived); });
  perUser(out, sample, "lumobench_user_video_key_frames_received_total", "counter",
          "Complete key frames a user received.",
          [&](const UserStatsRow& u) { return count(u.keyFramesReceived); });
  perUser(out, sample, "lumobench_user_video_frames_per_second", "gauge",
          "Complete video frames a user received per second, over the last 2 seconds.",
          [&](const UserStatsRow& u) { return number(u.framesPerSecond); });
  perUser(out, sample, "lumobench_user_video_freezes_total", "counter", "Video freezes a user saw.",
          [&](const UserStatsRow& u) { return count(u.freezes); });
  perUser(out, sample, "lumobench_user_video_freeze_seconds_total", "counter",
          "Time a user's video stood still in freezes.",
          [&](const UserStatsRow& u) { return seconds(static_cast<double>(u.freezeMs)); });
  perUser(out, sample, "lumobench_user_video_watched_seconds_total", "counter",
          "Time from a user's first video frame to its last, over its subscriptions.",
          [&](const UserStatsRow& u) { return seconds(static_cast<double>(u.watchedMs)); });
  perUser(out, sample, "lumobench_user_video_jitter_seconds", "gauge",
          "Interarrival jitter of a user's received video (RFC 3550).",
          [&](const UserStatsRow& u) { return seconds(u.jitterMs); });
  perUser(out, sample, "lumobench_user_video_packets_missed_total", "counter",
          "Video packets that did not reach a user the first time.",
          [&](const UserStatsRow& u) { return count(u.packetsMissed); });
  perUser(out, sample, "lumobench_user_video_loss_ratio", "gauge",
          "Share of a user's video packets lost for good.",
          [&](const UserStatsRow& u) { return number(u.lostPercent / 100.0); });
  perUser(out, sample, "lumobench_user_video_first_frame_seconds", "gauge",
          "Time from subscribing to the first complete frame (-1: none yet).",
          [&](const UserStatsRow& u) {
            // The marker for "none yet" must bypass the conversion; passed through seconds, -1
            // would come out as -0.001000.
            return u.firstFrameMs < 0 ? std::string("-1") : seconds(u.firstFrameMs);
          });
  perUser(
      out, sample, "lumobench_user_join_seconds", "gauge",
      "Time from a user's join request to joined (-1: not joined).",
      [&](const UserStatsRow& u) { return u.joinMs < 0 ? std::string("-1") : seconds(u.joinMs); });
  const char* latency = "lumobench_user_video_frame_latency_seconds";
  header(out, latency, "gauge",
         "Publisher's send to a user's complete reception of its video frames, by quantile.");
  for (const UserStatsRow& u : sample.users) {
    // A user without latency samples gets no quantile lines, rather than a made-up zero that would
    // read as a perfect result.
    if (u.frameLatency.empty()) continue;
    // Each pair holds the label text and the matching percentile, so 0.95 in the output is
    // percentileMs(95). The text is kept as a string so that it is printed exactly as written.
    for (const auto& [quantile, percent] :
         {std::pair<const char*, double>{"0.5", 50}, {"0.95", 95}, {"0.99", 99}}) {
      out += std::string(latency) + "{room=\"" + std::to_string(u.room) + "\",user=\"" +
             label(u.userId) + "\",quantile=\"" + quantile + "\"} " +
             seconds(u.frameLatency.percentileMs(percent)) + "\n";
    }
  }
  const zarvo::lumo::LatencyHistogram& run = sample.run.frameLatency;
  const char* runLatency = "lumobench_video_frame_latency_seconds";
  header(out, runLatency, "gauge",
         "Publisher's send to complete reception of every user's video frames, by quantile.");
  // Same rule as for the users: the header stays, the quantile lines wait for the first latency
  // sample.
  if (!run.empty()) {
    for (const auto& [quantile, percent] :
         {std::pair<const char*, double>{"0.5", 50}, {"0.95", 95}, {"0.99", 99}}) {
      out += std::string(runLatency) + "{quantile=\"" + quantile + "\"} " +
             seconds(run.percentileMs(percent)) + "\n";
    }
  }
  metric(out, "lumobench_video_frames_received_total", "counter",
         "Complete video frames every user received.", std::to_string(sample.run.framesReceived));
}

// send may take only part of the data, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE could
// end the whole process. A time-out or error gives false.
bool sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

MetricsEndpoint::~MetricsEndpoint() { stop(); }

bool MetricsEndpoint::start(const std::string& address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The range check uses the original int, since the cast above wraps: 65536 would become port 0
  // and pass as "pick any port".
  if (port < 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    LOG(ERROR) << "[Stats] metrics endpoint: not an IPv4 address and port: " << address << ":"
               << port;
    return false;
  }
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // The chain stops at the first call that fails, so errno in the message belongs to that call.
  // SO_REUSEADDR lets a new run bind a port whose old connections still linger in TIME_WAIT. The
  // message is written before close, which could change errno.
  if (m_listen < 0 || ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
      ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(m_listen, 8) != 0) {
    LOG(ERROR) << "[Stats] metrics endpoint cannot listen on " << address << ":" << port << ": "
               << std::strerror(errno);
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
    return false;
  }
  // With port 0 the system has chosen a port by now; reading the address back is how port() learns
  // it.
  socklen_t length = sizeof(addr);
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length);
  m_port = ntohs(addr.sin_port);
  LOG(INFO) << "[Stats] metrics at http://" << address << ":" << m_port << "/metrics";
  // Started last, because serve reads m_listen without a lock and needs it set before the thread
  // exists.
  m_thread = std::thread([this] { serve(); });
  return true;
}

// The order matters: serve uses m_listen until it returns, so the socket is closed only after the
// join. Closed earlier, the descriptor number could be reused elsewhere while serve still polls
// it. A second call, such as the destructor's after an explicit stop, finds nothing to join or
// close.
void MetricsEndpoint::stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_listen >= 0) ::close(m_listen);
  m_listen = -1;
}

void MetricsEndpoint::serve() {
  while (!m_stop) {
    pollfd fd{m_listen, POLLIN, 0};
    // Zero is a time-out and a negative result an error; both go back to the loop condition, where
    // m_stop is looked at again.
    if (::poll(&fd, 1, kPollMs) <= 0) continue;
    const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Applies to each blocking recv and send on this connection. Without it a silent client would
    // block the only server thread, and stop would hang in its join.
    const timeval timeout{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    answer(connection);
    ::close(connection);
  }
}

void MetricsEndpoint::answer(int connection) {
  std::string request;
  char buffer[1024];
  // The search runs over everything received so far, so a blank line split between two reads is
  // still found. Reaching the size limit also ends the loop, and the request line is then judged
  // as it stands.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kRequestLimit) {
    const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
    // The client closed, failed or timed out before finishing its request; it gets no answer, and
    // serve closes the connection.
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // The space after the path makes the match exact: "GET /metrics " passes, while "GET /metrics2 "
  // or a path with a query gets the 404.
  const bool metrics = request.rfind("GET /metrics ", 0) == 0 || request.rfind("GET / ", 0) == 0;
  std::string body;
  if (metrics) {
    // Copied under the lock and sent after it is released, so a slow client cannot hold up
    // onSample. Before the first sample the copy is empty and the answer is a 200 without a body.
    std::lock_guard<std::mutex> lock(m_textMutex);
    body = m_text;
  } else {
    body = "only GET /metrics is served\n";
  }
  const std::string head = std::string(metrics ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
                           "\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8"
                           "\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  sendAll(connection, head + body);
}

void MetricsEndpoint::onSample(const StatsSample& sample) {
  // Formatted before the lock is taken, which leaves just a swap inside it. The previous page ends
  // up in fresh, which is declared before the lock and so is freed after the unlock.
  std::string fresh = text(sample);
  std::lock_guard<std::mutex> lock(m_textMutex);
  m_text.swap(fresh);
}

// Works from the sample alone and touches no members, so it needs no lock. The run's totals come
// first, then the figures per user.
std::string MetricsEndpoint::text(const StatsSample& sample) {
  const RunStatsFigures& r = sample.run;
  std::string out;
  metric(out, "lumobench_time_seconds", "gauge", "Seconds since the sampling started.",
         number(r.timeS));
  metric(out, "lumobench_rooms_created_total", "counter", "Rooms created.",
         std::to_string(r.roomsCreated));
  metric(out, "lumobench_rooms_failed_total", "counter", "Room creations that failed.",
         std::to_string(r.roomsFailed));
  metric(out, "lumobench_users_joined", "gauge", "Users in a room now.",
         std::to_string(r.usersJoined));
  metric(out, "lumobench_users_target", "gauge", "Users the run asks for.",
         std::to_string(r.usersTarget));
  metric(out, "lumobench_joins_failed_total", "counter", "Join attempts that failed.",
         std::to_string(r.joinsFailed));
  metric(out, "lumobench_reconnects_total", "counter", "Connections that reconnected.",
         std::to_string(r.reconnects));
  metric(out, "lumobench_drops_total", "counter", "Users the service gave up.",
         std::to_string(r.drops));
  metric(out, "lumobench_failures_total", "counter", "Failed rooms, failed joins and drops.",
         std::to_string(r.failures()));
  metric(out, "lumobench_send_kbps", "gauge", "Bit rate all users sent over the last period.",
         number(r.sendKbps));
  metric(out, "lumobench_recv_kbps", "gauge", "Bit rate all users received over the last period.",
         number(r.recvKbps));
  metric(out, "lumobench_cpu_percent", "gauge", "CPU of lumobench over the last period.",
         number(r.cpuPercent));
  metric(out, "lumobench_rss_bytes", "gauge", "Resident memory of lumobench.",
         std::to_string(r.rssBytes));
  // Each name goes to both the header and the sample lines, so one variable keeps the two from
  // drifting apart.
  const char* sent = "lumobench_user_sent_bytes_total";
  const char* received = "lumobench_user_received_bytes_total";
  const char* nacks = "lumobench_user_nacks_total";
  const char* latency = "lumobench_user_latency_ms";
  header(out, sent, "counter", "Bytes a user sent, per medium.");
  // One loop per metric name, not one loop over users for all names: the text format wants the
  // lines of a name together under their header.
  for (const UserStatsRow& u : sample.users) {
    userLine(out, sent, u, "video", u.videoSentBytes);
    userLine(out, sent, u, "audio", u.audioSentBytes);
  }
  header(out, received, "counter", "Bytes a user received, per medium.");
  for (const UserStatsRow& u : sample.users) {
    userLine(out, received, u, "video", u.videoRecvBytes);
    userLine(out, received, u, "audio", u.audioRecvBytes);
  }
  header(out, nacks, "counter", "Video NACKs a user sent and received.");
  for (const UserStatsRow& u : sample.users) userLine(out, nacks, u, nullptr, u.nacks);
  header(out, latency, "gauge", "Latency of the media a user receives.");
  for (const UserStatsRow& u : sample.users) userLine(out, latency, u, nullptr, u.latencyMs);
  receivedVideo(out, sample);
  return out;
}
