// Users per core: lumobench against Janus with rooms of 5 users publishing
// 640x480 H.264 at 25 frames/s and Opus and subscribing to each other,
// measured by lumobench's own CPU time over 20 s of steady state. The
// reference generator on aiortc, with the side-by-side driver, is
// bench/janus/users_per_core.py.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "janus/service/testing/lumobench_run_testutil.h"
#include "janus/signaling/json_fields.h"
#include "janus/signaling/testing/janus_server_testutil.h"

namespace lumo {
namespace janus {
namespace {

namespace fs = std::filesystem;
using lumo_test::JanusServer;
using lumo_test::LumobenchRun;
using lumo_test::TestNetwork;

// Sets the load per room: with 5 users each watching the 4 others, a room adds 5 users and 20
// subscriptions, so 4 rooms make 20 users and 80 subscriptions.
constexpr int kUsersPerRoom = 5;
constexpr int kMeasureSeconds = 20;

// Holds what one run needs. Members are destroyed in reverse order, so the server goes before the
// network it was started on; keep network declared first.
struct Bench {
  std::unique_ptr<TestNetwork> network;
  std::unique_ptr<JanusServer> janus;
  fs::path folder;

  bool setUp(benchmark::State& state, const std::string& name) {
    std::string error;
    network = TestNetwork::create(&error);
    // Without a network, janus stays null and error keeps the network's message, so the one check
    // below covers both failures.
    if (network) janus = JanusServer::start(*network, JanusServer::Options(), &error);
    folder = fs::path("/tmp") / ("lumo-janus-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::create_directories(folder);
    if (!janus || !lumo_test::makeLumobenchMedia(folder, 640, 480, 10, &error)) {
      state.SkipWithError(error.c_str());
      return false;
    }
    return true;
  }
  ~Bench() {
    // With an error_code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  // Subscriber handles with video flowing.
  int flowingSubscriptions() const {
    // Adds one for each video entry, so a handle with two flowing videos counts twice. Packet
    // totals are cumulative: a video that flowed and then stalled still counts.
    int n = 0;
    for (const auto& info : janus->handleInfos()) {
      if (textField(field(info, "plugin_specific"), "type") != "subscriber") continue;
      const nlohmann::json& media = field(field(info, "webrtc"), "media");
      for (auto it = media.begin(); media.is_object() && it != media.end(); ++it) {
        if (textField(*it, "type") == "video" &&
            intField(field(field(*it, "stats"), "out"), "packets") > 0) {
          ++n;
        }
      }
    }
    return n;
  }
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Turns CPU seconds into cores by dividing by elapsed time: 10 CPU seconds over 20 s is 0.5 cores,
// which for 20 users gives 40 users per core. wall must not be zero; zero cpu reports 0 users per
// core.
void report(benchmark::State& state, int users, double cpu, double wall, double janusCpu,
            int subscriptions) {
  const double cores = cpu / wall;
  state.counters["users"] = users;
  state.counters["subscriptions"] = subscriptions;
  state.counters["cores"] = cores;
  state.counters["users_per_core"] = cores > 0 ? users / cores : 0;
  state.counters["janus_cores"] = janusCpu / wall;
}

void LumobenchUsersPerCore(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Bench bench;
    // setUp has already marked the state as skipped, which is what allows leaving the loop early.
    if (!bench.setUp(state, "lumobench")) return;
    const int users = rooms * kUsersPerRoom;
    LumobenchRun run(
        bench.folder,
        {"--mcu=" + bench.janus->httpUrl() + "?ice=" + bench.network->hostInterface() +
             "&publishers=" + std::to_string(kUsersPerRoom),
         "--confnum=" + std::to_string(rooms), "--user_count=" + std::to_string(kUsersPerRoom),
         "--duration=10", "--push_max_audios=" + std::to_string(kUsersPerRoom),
         "--push_max_videos=" + std::to_string(kUsersPerRoom),
         // each user subscribes to the four others
         "--pull_max_videos=" + std::to_string(kUsersPerRoom * (kUsersPerRoom - 1)),
         "--media_h264_file=" + (bench.folder / "clip.record").string(),
         "--media_pcm_file=" + (bench.folder / "tone.pcm").string()});
    // Allows a second per user plus 30 s: 50 s for 20 users. Passing the deadline does not fail
    // the run; it goes on with those who joined.
    const auto joinDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(users + 30);
    while (count(run.report(), "join success") < users &&
           std::chrono::steady_clock::now() < joinDeadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the last subscriptions settle
    // CPU readings are running totals, so subtracting these keeps start-up and joining out of the
    // result.
    const double cpu0 = run.cpuSeconds();
    const double janus0 = lumo_test::processCpuSeconds(bench.janus->pid());
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
    const double cpu1 = run.cpuSeconds();
    const double janus1 = lumo_test::processCpuSeconds(bench.janus->pid());
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Read before the interrupt, while the subscriber handles still exist on the server.
    const int subscriptions = bench.flowingSubscriptions();
    const int joined = count(run.report(), "join success");
    run.interrupt();
    run.wait(std::chrono::seconds(60));
    report(state, joined, cpu1 - cpu0, wall, janus1 - janus0, subscriptions);
  }
}

// The arguments are room counts, giving 20 and 60 users. One iteration already spans a whole
// measurement, and real time is used because the load runs in other processes.
BENCHMARK(LumobenchUsersPerCore)
    ->Arg(4)
    ->Arg(12)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace janus
}  // namespace lumo
