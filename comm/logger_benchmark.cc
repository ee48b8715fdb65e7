// The cost of a filtered per-frame log statement, and the throughput of
// enabled lines into a rotating log file from 4 threads, beside glog writing
// the same lines in the same run.
#include <glog/logging.h>

#include <cstdint>
#include <memory>
#include <string>

#include "benchmark/benchmark.h"
#include "comm/logger.h"
#include "log_testutil.h"
#include "logfile.h"
#include "rtc_base/logging.h"

namespace {

std::unique_ptr<zarvo::testing::TempFolder> g_folder;

void StartFolder(const benchmark::State&) {
  g_folder = std::make_unique<zarvo::testing::TempFolder>();
}

void RemoveFolder(const benchmark::State&) {
  zarvo::LogFile::instance()->resetForTesting();
  rtc::LogMessage::ResetForTesting();
  g_folder.reset();
}

// Our log at info into a rotating file: per-frame (logic level) lines are
// filtered out, info lines are written.
void ConfigureOurLog(const benchmark::State& state) {
  StartFolder(state);
  zarvo::AvmLogMessage::setLogFile("info", g_folder->path() + "run.log");
}

// glog into its own files in the same folder, nothing on standard error.
void ConfigureGlog(const benchmark::State& state, bool unbuffered) {
  StartFolder(state);
  static bool initialised = false;
  if (!initialised) {
    google::InitGoogleLogging("comm_benchmarks");
    initialised = true;
  }
  FLAGS_logtostderr = false;
  FLAGS_alsologtostderr = false;
  FLAGS_stderrthreshold = google::GLOG_FATAL;
  // glog names its files by the second, so it cannot rotate at 10 MB as ours
  // does at these rates (the next file's name is taken): it writes one file.
  FLAGS_max_log_size = 2048;                // MB; glog takes 4096 and above as 1
  FLAGS_logbuflevel = unbuffered ? -1 : 0;  // -1: every line written at once, as ours
  google::SetLogDestination(google::GLOG_INFO, (g_folder->path() + "glog_").c_str());
}
void ConfigureGlogBuffered(const benchmark::State& state) { ConfigureGlog(state, false); }
void ConfigureGlogUnbuffered(const benchmark::State& state) { ConfigureGlog(state, true); }

void BM_DisabledFrameLog(benchmark::State& state) {
  uint32_t ts = 0;
  const void* self = &state;
  for (auto _ : state) {
    RTC_LOG_V(rtc::logicLogLevel()) << self << ": decoded frame ts:" << ts << " len:" << 1234;
    benchmark::DoNotOptimize(++ts);
  }
}
BENCHMARK(BM_DisabledFrameLog)->Setup(ConfigureOurLog)->Teardown(RemoveFolder);

// The same through the exported front end, as a host program writes it.
void BM_DisabledHostLog(benchmark::State& state) {
  uint32_t ts = 0;
  for (auto _ : state) {
    AVM_LOG(zarvo::LS_VERBOSE) << "decoded frame ts:" << ts << " len:" << 1234;
    benchmark::DoNotOptimize(++ts);
  }
}
BENCHMARK(BM_DisabledHostLog)->Setup(ConfigureOurLog)->Teardown(RemoveFolder);

void BM_RotatingFileLines(benchmark::State& state) {
  const void* self = &state;
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    RTC_LOG(LS_INFO) << self << ": delivered frame " << i << " ts:" << 40 * i << " len:" << 1234;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RotatingFileLines)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime()
    ->Setup(ConfigureOurLog)
    ->Teardown(RemoveFolder);

void BM_GlogLines(benchmark::State& state) {
  const void* self = &state;
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    LOG(INFO) << self << ": delivered frame " << i << " ts:" << 40 * i << " len:" << 1234;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlogLines)
    ->Name("BM_GlogLines/buffered")
    ->Threads(4)
    ->UseRealTime()
    ->Setup(ConfigureGlogBuffered)
    ->Teardown(RemoveFolder);
BENCHMARK(BM_GlogLines)
    ->Name("BM_GlogLines/unbuffered")
    ->Threads(4)
    ->UseRealTime()
    ->Setup(ConfigureGlogUnbuffered)
    ->Teardown(RemoveFolder);

}  // namespace
