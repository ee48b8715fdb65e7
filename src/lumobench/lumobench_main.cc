// lumobench: a load generator for the conferencing service.
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <cstdio>

#include "lumobench/benchmark.h"
#include "lumobench/settings.h"
#include "lumobench/system.h"
#include "timeservice/time_service.h"

int main(int argc, char** argv) {
  std::puts("main begin... \r");

  // Taken before anything else so that it binds to the SDK's main thread.
  TimeService::main();

  gflags::SetVersionString(kLumobenchVersion);

  System system;
  if (!system.init(argc, argv)) {
    std::fprintf(stderr, "System init failed.\n");
    return -1;
  }

  Benchmark benchmark;
  if (!benchmark.prepare()) {
    LOG(ERROR) << "lumobench param parse failed.";
    return -1;
  }

  const BM::Settings& settings = benchmark.settings();
  if (!settings.m_media_file.empty()) {
    LOG(ERROR) << "lumobench cannot convert " << settings.m_media_file
               << ": media conversion is not built into this program yet.";
    return -1;
  }

  if (!benchmark.init()) {
    LOG(ERROR) << "lumobench init failed.";
    return -1;
  }

  std::puts("main run... \r");
  TimeService::main()->run();
  benchmark.uninit();
  std::puts("main end \r");
  return 0;
}
