// Writes the run's statistics over time beside the test report: one row per
// user per period (a period without users gives one row of room 0 and an
// empty user, for the run's figures), the same fields in a CSV file and in a
// JSON-lines file.
// Both files are flushed after every period, so that a reader can follow a
// long run and a crash loses at most one period.
#ifndef LUMOBENCH_TIME_SERIES_WRITER_H_
#define LUMOBENCH_TIME_SERIES_WRITER_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lumobench/stats/stats_rows.h"
#include "lumobench/stats/stats_sample.h"

class TimeSeriesWriter : public IStatsSink {
 public:
  // One field of a row: its column name, its value as text, and whether
  // the value is text (quoted in JSON) or a number.
  struct Field {
    const char* name;
    std::string value;
    bool text;
  };

  // `csvPath` and `jsonlPath` are created (truncated) at the first sample.
  // `rows`: a row per user, per room or per run.
  TimeSeriesWriter(std::string csvPath, std::string jsonlPath, StatsRows rows = StatsRows::kUser);

  void onSample(const StatsSample& sample) override;
  void onFinish() override;

  // The fields of one row, in column order.
  static std::vector<Field> fields(const RunStatsFigures& run, const UserStatsRow& user);
  static std::string csvHeader();
  static std::string csvLine(const std::vector<Field>& fields);
  static std::string jsonLine(const std::vector<Field>& fields);

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  using File = std::unique_ptr<std::FILE, FileCloser>;

  bool open();

  std::string m_csvPath;
  std::string m_jsonlPath;
  StatsRows m_rows;
  File m_csv;
  File m_jsonl;
  bool m_failed = false;  // the files could not be created: said once
};

#endif  // LUMOBENCH_TIME_SERIES_WRITER_H_
