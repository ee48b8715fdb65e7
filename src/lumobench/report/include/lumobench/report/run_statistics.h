// The statistics of one run over time: the sampler with its outputs (the
// time series beside the report, the live console line, the optional
// metrics endpoint) and, at the end, the optional HTML page.
//
// Created before the run starts; start, stop and writeHtmlReport may come
// from different threads and each acts once.
#ifndef LUMOBENCH_RUN_STATISTICS_H_
#define LUMOBENCH_RUN_STATISTICS_H_

#include <memory>
#include <mutex>
#include <string>

#include "lumobench/report/metrics_endpoint.h"
#include "lumobench/report/progress_line.h"
#include "lumobench/report/time_series_writer.h"
#include "lumobench/stats/stats_sampler.h"

class RunStatistics {
 public:
  struct Options {
    int periodSeconds = 0;  // 0 or less: no statistics over time
    int64_t usersTarget = 0;
    std::string reportPath;  // the series and the page take its stem
    int metricsPort = 0;     // 0: no endpoint
    std::string metricsAddress = "127.0.0.1";
    bool htmlReport = false;
    StatsRows rows = StatsRows::kUser;  // of the time series
    // The summary's gauges for the metrics endpoint, from each sample.
    MetricsEndpoint::ExtraText summaryGauges;
  };

  RunStatistics(Options options, StatsSampler::Reader reader);
  ~RunStatistics();

  // Opens the metrics endpoint, if asked for, so that a port in use fails
  // the start; false with the reason in `error`.
  bool openMetrics(std::string* error);
  // The run has begun: sampling starts.
  void start();
  // The run ends, after the report was written: a last sample from the
  // report's readings closes the series.
  void stop();
  // When asked for, the HTML page from the finished series.
  void writeHtmlReport();

  std::string csvPath() const { return m_csvPath; }
  std::string jsonlPath() const { return m_jsonlPath; }
  std::string htmlPath() const { return m_htmlPath; }

 private:
  std::mutex m_mutex;  // serialises start, stop and writeHtmlReport
  const Options m_options;
  const std::string m_csvPath;
  const std::string m_jsonlPath;
  const std::string m_htmlPath;
  TimeSeriesWriter m_series;
  ProgressLine m_progress;
  MetricsEndpoint m_metrics;
  // Null without a period and without an endpoint; with an endpoint alone
  // it samples every second for the endpoint only.
  std::unique_ptr<StatsSampler> m_sampler;
};

#endif  // LUMOBENCH_RUN_STATISTICS_H_
