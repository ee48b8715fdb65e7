/*
 * Ties the statistics of a run together: one sampler feeds the time series files and progress
 * line, the metrics endpoint, or both, as the options ask. The constructor picks the sinks,
 * openMetrics binds the port, start and stop drive the sampler, and writeHtmlReport turns the CSV
 * file into a page afterwards. A mutex serialises these calls, though not construction and
 * destruction.
 */
#include "lumobench/report/run_statistics.h"

#include <glog/logging.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "lumobench/report/html_report.h"
#include "lumobench/report/report_sibling.h"
#include "lumobench/stats/run_counters.h"

RunStatistics::RunStatistics(Options options, StatsSampler::Reader reader)
    : m_options(std::move(options)),
      m_csvPath(reportSibling(m_options.reportPath, ".csv")),
      m_jsonlPath(reportSibling(m_options.reportPath, ".jsonl")),
      m_htmlPath(reportSibling(m_options.reportPath, ".html")),
      m_series(m_csvPath, m_jsonlPath, m_options.rows),
      m_progress(ProgressLine::forStdout()) {
  const bool series = m_options.periodSeconds > 0;
  const bool metrics = m_options.metricsPort > 0;
  // With both outputs off m_sampler stays null, and start and stop then do nothing.
  if (!series && !metrics) return;
  std::vector<IStatsSink*> sinks;
  if (series) sinks = {&m_series, &m_progress};
  if (metrics) {
    m_metrics.setExtraText(m_options.summaryGauges);
    sinks.push_back(&m_metrics);
  }
  // Metrics without a time series have no period of their own, so they are sampled once a second.
  const std::chrono::seconds period(series ? m_options.periodSeconds : 1);
  // The sampler gets plain pointers to members of this object, so it must not outlive them.
  m_sampler = std::make_unique<StatsSampler>(period, m_options.usersTarget, std::move(reader),
                                             RunCounters::process(), std::move(sinks));
}

bool RunStatistics::openMetrics(std::string* error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A disabled endpoint counts as success, so the caller need not check the option first.
  if (m_options.metricsPort <= 0) return true;
  return m_metrics.start(m_options.metricsAddress, m_options.metricsPort, error);
}

RunStatistics::~RunStatistics() {
  // The sampler calls into the sinks: it goes first.
  m_sampler.reset();
  m_metrics.stop();
}

void RunStatistics::start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_sampler) return;
  m_sampler->start();
}

void RunStatistics::stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_sampler) return;
  // The sampler stops before the endpoint, which can therefore still be scraped until sampling has
  // ended.
  m_sampler->stop(true);
  m_metrics.stop();
}

// Needs the CSV file on disk. The leading :: in the last call selects the free function; without
// it this method would call itself.
void RunStatistics::writeHtmlReport() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_options.htmlReport) return;
  if (m_options.periodSeconds <= 0) {
    LOG(WARNING) << "[Stats] no HTML page: statfreq 0 records no statistics over time";
    return;
  }
  std::error_code error;
  // This overload reports trouble through error instead of throwing, and then returns false, which
  // ends in the warning below.
  if (!std::filesystem::exists(m_csvPath, error)) {
    LOG(WARNING) << "[Stats] no HTML page: the run wrote no time series";
    return;
  }
  ::writeHtmlReport(m_csvPath, m_htmlPath);
}
