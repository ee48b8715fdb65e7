// lumobench: a load generator for the conferencing service.
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <cstdio>

#include "lumobench/app/benchmark.h"
#include "lumobench/config/settings.h"
#include "lumobench/config/system.h"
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

  // Everything the run would refuse has been checked by now.
  if (benchmark.settings().m_check_flags) {
    if (!benchmark.checkInputFiles()) return -1;
    std::printf("lumobench: flags OK (shard %s)\n", benchmark.settings().m_shard.text().c_str());
    return 0;
  }

  // A conversion run never starts a load test.
  if (benchmark.convert()) {
    LOG(ERROR) << "lumobench need convert media file.";
    return 0;
  }

  // Bad media is refused before anything is started.
  if (!benchmark.checkInputFiles()) return -1;

  if (!benchmark.init()) {
    LOG(ERROR) << "lumobench init failed.";
    return -1;
  }

  std::puts("main run... \r");
  TimeService::main()->run();
  benchmark.uninit();
  std::puts("main end \r");
  // A failed run fails the process, so that a CI job can tell.
  benchmark.printVerdict();
  return benchmark.exitStatus();
}
