// Media through the embedded service at benchmark scale: 100 rooms of 5
// users, each publishing 640x480 H.264 at 25 fps and subscribing to the 4
// others. Reports packet deliveries per CPU-second (all threads of the
// process), CPU per simulated user and the number of threads.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/sdk_testutil.h"

namespace lumo_test {
namespace {

using namespace zarvo::lumo;

double processCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

// Args: rooms, users per room, drop received video (1, as the benchmark's
// default) or reassemble and hand it on (0), seconds of media.
void BM_ConferenceMedia(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  const int usersPerRoom = static_cast<int>(state.range(1));
  const bool drop = state.range(2) != 0;
  const int seconds = static_cast<int>(state.range(3));
  for (auto _ : state) {
    state.PauseTiming();
    EngineRecorder engine;
    if (startEngine(engine, "embedded://?latency_ms=1") != kLumoOk) {
      state.SkipWithError("engine did not start");
      return;
    }
    std::vector<std::unique_ptr<TestUser>> users;
    for (int r = 0; r < rooms; ++r) {
      const std::string roomId = scheduleRoom(engine);
      for (int u = 0; u < usersPerRoom; ++u) {
        users.push_back(std::make_unique<TestUser>(roomId, "u" + std::to_string(u)));
        users.back()->keepFrames = false;
        users.back()->join(drop);
        users.back()->room->enableStats(true);
        users.back()->publish();
      }
    }
    for (auto& user : users) {
      for (auto& other : users) {
        if (other.get() != user.get() && other->roomId == user->roomId) {
          user->video->subscribe(other->deviceId());
        }
      }
    }
    rtcbase::RtThread::sleepMs(200);
    // 25 fps, a key frame every 2 s: about 500 kbit/s per camera.
    const std::vector<uint8_t> key = syntheticFrame(30000, true, 1);
    const std::vector<uint8_t> delta = syntheticFrame(2300, false, 2);
    const int frames = seconds * 25;
    state.ResumeTiming();

    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    int refused = 0;
    for (int f = 0; f < frames; ++f) {
      const auto& frame = f % 50 == 0 ? key : delta;
      for (auto& user : users) refused += user->sendFrame(frame, 40ul * f) != kLumoOk;
      std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (f + 1)));
    }
    rtcbase::RtThread::sleepMs(100);  // the last frames reach their subscribers
    const double cpu = processCpuSeconds() - cpuStart;
    const int threads = threadCount();

    state.PauseTiming();
    int64_t deliveries = 0;
    int64_t sent = 0;
    for (auto& user : users) {
      deliveries += user->room->getVideoStats().packets_received;
      sent += user->room->getVideoStats().packets_sent;
    }
    state.counters["deliveries"] = static_cast<double>(deliveries);
    state.counters["packets_sent"] = static_cast<double>(sent);
    state.counters["deliveries_per_cpu_s"] = deliveries / cpu;
    state.counters["cpu_ms_per_user_per_s"] = cpu * 1000 / users.size() / seconds;
    state.counters["cpu_s"] = cpu;
    state.counters["threads"] = threads;
    state.counters["refused_frames"] = refused;
    users.clear();
    ILumoEngine::Instance()->uninit();
    rtcbase::RtThread::sleepMs(50);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ConferenceMedia)
    ->ArgNames({"rooms", "users", "drop", "seconds"})
    ->Args({100, 5, 1, 5})
    ->Args({100, 5, 0, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo_test
