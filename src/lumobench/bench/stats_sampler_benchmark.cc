// Cost of one statistics sample of 500 users (100 rooms x 5), with the time
// series written (to files in /tmp) and the console line (to /dev/null).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lumobench/report/progress_line.h"
#include "lumobench/report/time_series_writer.h"
#include "lumobench/stats/stats_sampler.h"

namespace {

// The counters grow in proportion to `step`, like running totals of a steady stream: from step 1
// to step 2 the video bytes go from 75000 to 150000, so successive samples differ by the same
// amount.
std::vector<UserStatsReading> users(int rooms, int perRoom, int64_t step) {
  std::vector<UserStatsReading> all;
  for (int r = 1; r <= rooms; ++r) {
    for (int u = 1; u <= perRoom; ++u) {
      UserStatsReading reading;
      reading.room = r;
      reading.userIndex = u;
      reading.userId = "userid-" + std::to_string(100000 + r) + "-" + std::to_string(u);
      reading.joined = true;
      reading.video.bytes_sent = reading.video.bytes_received = 75000 * step;
      reading.audio.bytes_sent = reading.audio.bytes_received = 4000 * step;
      reading.video.packets_sent = reading.video.packets_received = 70 * step;
      all.push_back(reading);
    }
  }
  return all;
}

void BM_SampleOf500Users(benchmark::State& state) {
  // The process id keeps the files of two runs at the same time apart.
  const std::string stem = "/tmp/stats_sampler_benchmark_" + std::to_string(getpid());
  TimeSeriesWriter series(stem + ".csv", stem + ".jsonl");
  std::FILE* devnull = std::fopen("/dev/null", "w");
  ProgressLine line(devnull, false);
  RunCounters counters;
  int64_t step = 0;
  // `step` is raised before the readings are built, so the first sample sees step 1 and not zeros.
  // The lambda and the list of outputs refer to locals declared above, which outlive the sampler.
  StatsSampler sampler(std::chrono::seconds(1), 500, [&](bool) { return users(100, 5, ++step); },
                       counters, {&series, &line});
  // Opening and removing the files stays outside the loop and so outside the timing.
  for (auto _ : state) sampler.sampleOnce(false);
  series.onFinish();
  std::fclose(devnull);
  std::remove((stem + ".csv").c_str());
  std::remove((stem + ".jsonl").c_str());
}
BENCHMARK(BM_SampleOf500Users)->Unit(benchmark::kMillisecond);

}  // namespace
