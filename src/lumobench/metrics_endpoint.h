// The run's statistics in the Prometheus text format, served over HTTP on
// one address (127.0.0.1 unless told otherwise) so that a dashboard can
// scrape a long run: GET /metrics answers the figures of the last sample.
//
// Threads. The server thread accepts and answers one connection at a time;
// onSample (sampler thread) replaces the text under m_textMutex. A client
// that sends nothing is dropped after a second, so it cannot hold the
// server for long.
#ifndef LUMOBENCH_METRICS_ENDPOINT_H_
#define LUMOBENCH_METRICS_ENDPOINT_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "lumobench/stats_sample.h"

class MetricsEndpoint : public IStatsSink {
 public:
  MetricsEndpoint() = default;
  // Stops the server.
  ~MetricsEndpoint() override;

  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // Listens on address:port (port 0: the system picks one, see port()).
  // False, with the reason logged, when the address cannot be used.
  bool start(const std::string& address, int port);
  void stop();
  int port() const { return m_port; }

  void onSample(const StatsSample& sample) override;

  // The exposition text of one sample.
  static std::string text(const StatsSample& sample);

 private:
  void serve();
  void answer(int connection);

  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;

  std::mutex m_textMutex;  // guards m_text
  std::string m_text;
};

#endif  // LUMOBENCH_METRICS_ENDPOINT_H_
