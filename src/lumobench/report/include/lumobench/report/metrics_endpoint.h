// The run's statistics in the Prometheus text format, served over HTTP on
// one address (127.0.0.1 unless told otherwise) so that a dashboard can
// scrape a long run: GET /metrics answers the figures of the last sample.
//
// Threads. One server thread serves every connection at once without
// blocking (poll over non-blocking sockets), up to kMaxConnections; each
// connection has kRequestDeadline to send its request and take the answer,
// so a slow or idle client delays nobody and is closed when its time is
// up. stop wakes the thread through a pipe, so it ends at once whatever the
// clients do. onSample (sampler thread) replaces the text under
// m_textMutex.
#ifndef LUMOBENCH_METRICS_ENDPOINT_H_
#define LUMOBENCH_METRICS_ENDPOINT_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumobench/stats/stats_sample.h"

class MetricsEndpoint : public IStatsSink {
 public:
  static constexpr int kMaxConnections = 64;
  static constexpr std::chrono::milliseconds kRequestDeadline{2000};
  // Exposition text of the figures a sample does not carry (the summary's
  // gauges), appended to each sample's text.
  using ExtraText = std::function<std::string(const StatsSample&)>;

  MetricsEndpoint() = default;
  // Stops the server.
  ~MetricsEndpoint() override;

  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // Listens on address:port (port 0: the system picks one, see port()).
  // False, with the reason in `error` and the log, when the address cannot
  // be used (for example a port already in use).
  bool start(const std::string& address, int port, std::string* error = nullptr);
  void stop();
  int port() const { return m_port; }
  void setExtraText(ExtraText extra) { m_extra = std::move(extra); }

  void onSample(const StatsSample& sample) override;

  // The exposition text of one sample.
  static std::string text(const StatsSample& sample);

 private:
  struct Connection {
    int fd = -1;
    std::string request;
    std::string answer;  // set once the request is whole
    size_t sent = 0;
    std::chrono::steady_clock::time_point deadline;
  };

  void serve();
  void accept();
  // Reads or writes what the socket takes now; false when the connection
  // is done (answered, closed by the client, or failed).
  bool advance(Connection& connection, short events);
  std::string answerTo(const std::string& request);

  int m_listen = -1;
  int m_wake[2] = {-1, -1};  // a write to m_wake[1] ends the server thread
  int m_port = 0;
  std::thread m_thread;
  std::vector<Connection> m_connections;  // the server thread's alone
  ExtraText m_extra;                      // set before start

  std::mutex m_textMutex;  // guards m_text
  std::string m_text;
};

#endif  // LUMOBENCH_METRICS_ENDPOINT_H_
