#include "lumobench/run_statistics.h"

#include <glog/logging.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "lumobench/html_report.h"
#include "lumobench/report_sibling.h"
#include "lumobench/run_counters.h"

RunStatistics::RunStatistics(Options options, StatsSampler::Reader reader)
    : m_options(std::move(options)),
      m_csvPath(reportSibling(m_options.reportPath, ".csv")),
      m_jsonlPath(reportSibling(m_options.reportPath, ".jsonl")),
      m_htmlPath(reportSibling(m_options.reportPath, ".html")),
      m_series(m_csvPath, m_jsonlPath),
      m_progress(ProgressLine::forStdout()) {
  if (m_options.periodSeconds <= 0) return;
  std::vector<IStatsSink*> sinks = {&m_series, &m_progress};
  if (m_options.metricsPort > 0) sinks.push_back(&m_metrics);
  m_sampler = std::make_unique<StatsSampler>(std::chrono::seconds(m_options.periodSeconds),
                                             m_options.usersTarget, std::move(reader),
                                             RunCounters::process(), std::move(sinks));
}

RunStatistics::~RunStatistics() {
  // The sampler calls into the sinks: it goes first.
  m_sampler.reset();
  m_metrics.stop();
}

void RunStatistics::start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_sampler) return;
  if (m_options.metricsPort > 0) m_metrics.start(m_options.metricsAddress, m_options.metricsPort);
  m_sampler->start();
}

void RunStatistics::stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_sampler) return;
  m_sampler->stop(true);
  m_metrics.stop();
}

void RunStatistics::writeHtmlReport() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_options.htmlReport) return;
  if (!m_sampler) {
    LOG(WARNING) << "[Stats] no HTML page: statfreq 0 records no statistics over time";
    return;
  }
  std::error_code error;
  if (!std::filesystem::exists(m_csvPath, error)) {
    LOG(WARNING) << "[Stats] no HTML page: the run wrote no time series";
    return;
  }
  ::writeHtmlReport(m_csvPath, m_htmlPath);
}
