/*
 * Turns each statistics sample into Prometheus text and hands the latest text to HTTP clients.
 * onSample builds the whole text through the helpers below and swaps it into m_text; answerTo
 * copies it into a connection's answer, so a scrape never computes figures and a client keeps the
 * text it began with. start opens the listening socket and the wake pipe before it launches serve,
 * whose loop polls, advances the connections and accepts new ones. stop wakes and joins that
 * thread before closing the descriptors it polls, and must come between two successful starts.
 */
#include "lumobench/report/metrics_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// In bytes, the point at which advance stops waiting for the end of a request and answers what it
// has.
constexpr int kRequestLimit = 8192;

// A label value with backslash, quote and line end escaped.
std::string label(const std::string& value) {
  std::string out;
  for (char c : value) {
    // These two get a backslash in front and are then appended below. A line end is replaced by
    // two characters instead and skips that append, because a raw one would split the sample line
    // in this line-based format.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// The format wants HELP and TYPE once per metric name, ahead of its samples, so callers with
// several lines per metric write this once and then loop over the users.
void header(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n";
  out += std::string("# TYPE ") + name + " " + type + "\n";
}

void metric(std::string& out, const char* name, const char* type, const char* help,
            const std::string& value) {
  header(out, name, type, help);
  out += std::string(name) + " " + value + "\n";
}

std::string number(double value) {
  char buffer[64];
  // Six significant digits: 1234567 would come out as 1.23457e+06, which is why byte and event
  // counts go through std::to_string instead.
  std::snprintf(buffer, sizeof(buffer), "%.6g", value);
  return buffer;
}

// name{room="1",user="..."[,medium="..."]} value
void userLine(std::string& out, const char* name, unsigned int room, const std::string& user,
              const char* medium, const std::string& value) {
  out += std::string(name) + "{room=\"" + std::to_string(room) + "\",user=\"" + label(user) + "\"";
  // The medium is written unescaped, so it must be a plain literal such as video; null leaves the
  // label out.
  if (medium != nullptr) out += std::string(",medium=\"") + medium + "\"";
  out += "} " + value + "\n";
}

void userLine(std::string& out, const char* name, const UserStatsRow& u, const char* medium,
              const std::string& value) {
  userLine(out, name, u.room, u.userId, medium, value);
}

// One figure of every user, in base units.
void perUser(std::string& out, const StatsSample& sample, const char* name, const char* type,
             const char* help, const std::function<std::string(const UserStatsRow&)>& value) {
  // The header comes out even when the sample has no users, so the metric stays declared. Going
  // through the users metric by metric keeps all lines of one name together, as the format asks.
  header(out, name, type, help);
  for (const UserStatsRow& u : sample.users) userLine(out, name, u, nullptr, value(u));
}

std::string seconds(double ms) {
  char buffer[64];
  // Fixed point down to the microsecond: 12.3456 ms gives 0.012346.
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
  // The percentage becomes a ratio, the base unit used here: 2.5 percent is written as 0.025.
  perUser(out, sample, "lumobench_user_video_loss_ratio", "gauge",
          "Share of a user's video packets lost for good.",
          [&](const UserStatsRow& u) { return number(u.lostPercent / 100.0); });
  perUser(out, sample, "lumobench_user_video_first_frame_seconds", "gauge",
          "Time from subscribing to the first complete frame (-1: none yet).",
          [&](const UserStatsRow& u) {
            // The negative marker must bypass the conversion, or -1 would be written as -0.001000
            // and no longer match the help text. The join time below does the same.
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
    // A user without measured frames gets no line, since a percentile of an empty histogram would
    // not be a measurement.
    if (u.frameLatency.empty()) continue;
    // Each pair holds the label's text and the percentile it stands for, so 0.95 goes with
    // percentileMs(95).
    for (const auto& [quantile, percent] :
         {std::pair<const char*, double>{"0.5", 50}, {"0.95", 95}, {"0.99", 99}}) {
      // Written by hand because userLine has no place for a quantile label; the user still has to
      // pass through label().
      out += std::string(latency) + "{room=\"" + std::to_string(u.room) + "\",user=\"" +
             label(u.userId) + "\",quantile=\"" + quantile + "\"} " +
             seconds(u.frameLatency.percentileMs(percent)) + "\n";
    }
  }
  const zarvo::lumo::LatencyHistogram& run = sample.run.frameLatency;
  const char* runLatency = "lumobench_video_frame_latency_seconds";
  header(out, runLatency, "gauge",
         "Publisher's send to complete reception of every user's video frames, by quantile.");
  // Until a frame latency is known the metric has its header alone.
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

}  // namespace

// A std::thread destroyed while joinable ends the program, and serve uses this object's members,
// so the thread must be joined first.
MetricsEndpoint::~MetricsEndpoint() { stop(); }

bool MetricsEndpoint::start(const std::string& address, int port, std::string* error) {
  std::string reason;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The cast can wrap, for example 70000 to 4464, but the range check on the next line refuses
  // such a port before the address is used.
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton returns 1 for a dotted IPv4 address alone, so a host name such as localhost is
  // refused here.
  if (port < 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    reason = "not an IPv4 address and port: " + address + ":" + std::to_string(port);
  } else {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    // The chain stops at the first call that fails, so errno still belongs to that call when the
    // reason is made. SO_REUSEADDR lets a new run bind the port while connections of an earlier
    // one linger in TIME_WAIT.
    if (m_listen < 0 || ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(m_listen, kMaxConnections) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      reason =
          "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    }
  }
  if (!reason.empty()) {
    LOG(ERROR) << "[Stats] metrics endpoint: " << reason;
    if (error != nullptr) *error = reason;
    // No thread exists yet, so this just closes whichever descriptors were opened and sets them
    // back to -1, which leaves the object ready for another start.
    stop();
    return false;
  }
  // With port 0 the number is known only after the bind, so it is read back from the socket.
  socklen_t length = sizeof(addr);
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length);
  m_port = ntohs(addr.sin_port);
  LOG(INFO) << "[Stats] metrics at http://" << address << ":" << m_port << "/metrics";
  // Launched last, because serve reads m_listen and m_wake without a lock; they then stay
  // unchanged until stop has joined the thread.
  m_thread = std::thread([this] { serve(); });
  return true;
}

void MetricsEndpoint::stop() {
  // One byte makes the pipe readable, which serve takes as its order to end. The result can be
  // ignored: a full pipe would be readable already. After a stop the descriptor is -1, so a second
  // call does nothing.
  if (m_wake[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
  }
  if (m_thread.joinable()) m_thread.join();
  // Closing comes after the join, since a descriptor closed earlier could be reused elsewhere
  // while serve still polls its number.
  for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void MetricsEndpoint::serve() {
  pthread_setname_np(pthread_self(), "lumo-metrics");
  while (true) {
    std::vector<pollfd> fds;
    // The order of entries matters: 0 is the wake pipe, 1 the listener, and entry i + 2 belongs to
    // m_connections[i].
    fds.push_back(pollfd{m_wake[0], POLLIN, 0});
    const bool room = m_connections.size() < static_cast<size_t>(kMaxConnections);
    // poll ignores a negative descriptor and reports no events for it. At the limit the listener
    // is masked this way, which keeps its place in the list while new clients wait in the system's
    // backlog.
    fds.push_back(pollfd{room ? m_listen : -1, POLLIN, 0});
    auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::seconds(1);
    for (const Connection& c : m_connections) {
      // An empty answer means the request is still being read. Waiting for POLLOUT then would wake
      // the loop at once, as an idle socket is nearly always writable.
      fds.push_back(pollfd{c.fd, static_cast<short>(c.answer.empty() ? POLLIN : POLLOUT), 0});
      // The wait ends at the nearest deadline, or after one second when none is nearer.
      next = std::min(next, c.deadline);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    // The cast to milliseconds drops the fraction, so one is added: with 0.4 ms left poll waits 1
    // ms rather than spinning with 0. A deadline already past gives a negative wait, which max
    // raises to 0. After EINTR the loop goes on with revents of zero, as after a timeout.
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, wait) + 1)) < 0 &&
        errno != EINTR) {
      LOG(ERROR) << "[Stats] metrics endpoint: poll failed: " << std::strerror(errno);
      break;
    }
    // The byte is never read out of the pipe, so the stop signal cannot be lost.
    if (fds[0].revents != 0) break;  // stopped
    now = std::chrono::steady_clock::now();
    // Serve what is ready, drop what is done or out of time.
    std::vector<Connection> kept;
    for (size_t i = 0; i < m_connections.size(); ++i) {
      Connection& c = m_connections[i];
      const short events = fds[i + 2].revents;
      // The deadline also applies to a connection with no events, which is how an idle client is
      // dropped. It covers reading and sending together, as nothing extends it.
      const bool goOn = (events == 0 || advance(c, events)) && now < c.deadline;
      if (goOn) {
        kept.push_back(std::move(c));
      } else {
        ::close(c.fd);
      }
    }
    m_connections.swap(kept);
    // Accepting waits until the loop above is done, because a connection added earlier would have
    // no entry in fds.
    if (fds[1].revents != 0) accept();
  }
  // Reached on a stop and on a failed poll alike; unfinished answers are cut off here.
  for (Connection& c : m_connections) ::close(c.fd);
  m_connections.clear();
}

void MetricsEndpoint::accept() {
  while (m_connections.size() < static_cast<size_t>(kMaxConnections)) {
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for again. Once no client is waiting the call fails and the loop ends.
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    Connection c;
    c.fd = fd;
    c.deadline = std::chrono::steady_clock::now() + kRequestDeadline;
    m_connections.push_back(std::move(c));
  }
}

bool MetricsEndpoint::advance(Connection& c, short events) {
  if (c.answer.empty()) {
    if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
    char buffer[1024];
    const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
    // These three errors mean nothing can be read just now, so the connection is kept; others end
    // it.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;  // closed before its request was whole
    c.request.append(buffer, static_cast<size_t>(n));
    // Headers end at a blank line. The search covers all the text gathered so far, because the
    // line ends may arrive split over two reads; bare line feeds are accepted too.
    const bool whole = c.request.find("\r\n\r\n") != std::string::npos ||
                       c.request.find("\n\n") != std::string::npos;
    // At the limit the request is answered without its end, which bounds the memory a client can
    // take; answerTo looks just at the beginning anyway.
    if (!whole && c.request.size() < kRequestLimit) return true;
    c.answer = answerTo(c.request);
  }
  // Tried right after the request is whole, without another poll. If the socket takes 1000 of 5000
  // bytes, sent becomes 1000 and the next POLLOUT resumes there. MSG_NOSIGNAL turns a write to a
  // closed connection into an error instead of a SIGPIPE that could end the program.
  const ssize_t n = ::send(c.fd, c.answer.data() + c.sent, c.answer.size() - c.sent, MSG_NOSIGNAL);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  c.sent += static_cast<size_t>(n);
  return c.sent < c.answer.size();
}

std::string MetricsEndpoint::answerTo(const std::string& request) {
  // rfind from position 0 tests the prefix alone. The space after the path is part of it, so
  // /metrics?x=1 gets a 404, while the root path gets the same figures as /metrics.
  const bool metrics = request.rfind("GET /metrics ", 0) == 0 || request.rfind("GET / ", 0) == 0;
  std::string body;
  if (metrics) {
    // Held just for the copy, so a slow client never holds up the sampler. Before the first sample
    // the body is empty, yet the headers keep the answer non-empty, which advance relies on.
    std::lock_guard<std::mutex> lock(m_textMutex);
    body = m_text;
  } else {
    body = "only GET /metrics is served\n";
  }
  return std::string(metrics ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
         "\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8"
         "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void MetricsEndpoint::onSample(const StatsSample& sample) {
  // The text is built before the lock is taken. After the swap fresh holds the old text, which is
  // freed once the lock is released, as fresh was declared first.
  std::string fresh = text(sample);
  if (m_extra) fresh += m_extra(sample);
  std::lock_guard<std::mutex> lock(m_textMutex);
  m_text.swap(fresh);
}

std::string MetricsEndpoint::text(const StatsSample& sample) {
  const RunStatsFigures& r = sample.run;
  std::string out;
  const auto count = [&out](const char* name, const char* help, int64_t value) {
    metric(out, name, "counter", help, std::to_string(value));
  };
  const auto gauge = [&out](const char* name, const char* help, const std::string& value) {
    metric(out, name, "gauge", help, value);
  };
  gauge("lumobench_time_seconds", "Seconds since the sampling started.", number(r.timeS));
  count("lumobench_rooms_created_total", "Rooms created.", r.roomsCreated);
  count("lumobench_rooms_failed_total", "Room creations that failed.", r.roomsFailed);
  gauge("lumobench_users_joined", "Users in a room now.", std::to_string(r.usersJoined));
  gauge("lumobench_users_target", "Users the run asks for.", std::to_string(r.usersTarget));
  count("lumobench_joins_failed_total", "Join attempts that failed.", r.joinsFailed);
  count("lumobench_reconnects_total", "Connections that reconnected.", r.reconnects);
  count("lumobench_drops_total", "Users the service gave up.", r.drops);
  count("lumobench_publish_failed_total", "Publications the service refused.", r.publishFailed);
  count("lumobench_subscribe_failed_total", "Subscriptions the service refused.",
        r.subscribeFailed);
  count("lumobench_failures_total",
        "Failed rooms and joins, drops, refused publications and "
        "subscriptions.",
        r.failures());
  // Relative to one core, so the ratio can pass 1: 250 percent is written as 2.5.
  gauge("lumobench_cpu_usage_ratio", "CPU of lumobench over the last period, of one core.",
        number(r.cpuPercent / 100.0));
  gauge("lumobench_resident_memory_bytes", "Resident memory of lumobench.",
        std::to_string(r.rssBytes));
  const char* sent = "lumobench_user_sent_bytes_total";
  const char* received = "lumobench_user_received_bytes_total";
  const char* nacks = "lumobench_user_nacks_total";
  const char* latency = "lumobench_user_latency_seconds";
  header(out, sent, "counter", "Bytes a user sent, per medium.");
  // Both media of a user share one metric name and differ in the medium label, so a query can add
  // them up.
  for (const UserStatsRow& u : sample.users) {
    userLine(out, sent, u, "video", std::to_string(u.videoSentBytes));
    userLine(out, sent, u, "audio", std::to_string(u.audioSentBytes));
  }
  header(out, received, "counter", "Bytes a user received, per medium.");
  for (const UserStatsRow& u : sample.users) {
    userLine(out, received, u, "video", std::to_string(u.videoRecvBytes));
    userLine(out, received, u, "audio", std::to_string(u.audioRecvBytes));
  }
  header(out, nacks, "counter", "Video NACKs a user sent and received.");
  for (const UserStatsRow& u : sample.users) {
    userLine(out, nacks, u, nullptr, std::to_string(u.nacks));
  }
  header(out, latency, "gauge", "Mean latency of the media a user receives.");
  for (const UserStatsRow& u : sample.users) {
    // Written with significant digits, unlike seconds(): 45.5 ms gives 0.0455 here and would give
    // 0.045500 there.
    userLine(out, latency, u, nullptr, number(u.latencyMs / 1000.0));
  }
  receivedVideo(out, sample);
  perUser(out, sample, "lumobench_user_packets_send_dropped_total", "counter",
          "Packets a user built to send that never left lumobench's host.",
          [](const UserStatsRow& u) { return std::to_string(u.packetDrops.sendDropped); });
  perUser(out, sample, "lumobench_user_packets_receive_dropped_total", "counter",
          "Packets a user received on streams it does not track, dropped unread.",
          [](const UserStatsRow& u) { return std::to_string(u.packetDrops.receiveDropped); });
  perUser(out, sample, "lumobench_user_plis_sent_total", "counter",
          "Key frame requests a user sent for the video it receives.",
          [](const UserStatsRow& u) { return std::to_string(u.packetDrops.plisSent); });
  // The text ends with a line end, so onSample can append the extra text directly.
  return out;
}
