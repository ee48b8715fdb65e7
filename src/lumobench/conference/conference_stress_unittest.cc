// Tear-down under load: users given up by the service (their Client is
// destroyed from inside an SDK callback) while frames are fed and joins,
// notices and publications are in flight, and the owner stopping every room
// in the middle of it. Run under AddressSanitizer and ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "lumobench/conference/conference.h"
#include "lumobench/testing/conference_testutil.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr int kRooms = 3;
constexpr int kUsersPerRoom = 4;

// Ends the process when an iteration hangs, so a deadlock fails at once
// instead of at the test time-out.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : m_thread([this, limit] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
            std::fprintf(stderr, "conference stress: iteration hung (deadlock?)\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

// A thread that runs `step` every `periodMs` until destroyed.
class Repeater {
 public:
  Repeater(int periodMs, std::function<void()> step)
      : m_thread([this, periodMs, step = std::move(step)] {
          while (!m_stop) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
          }
        }) {}
  ~Repeater() {
    m_stop = true;
    m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

struct Iteration {
  int dropAfterMs;  // the service gives every user up this long after its join
  int stopAfterMs;  // the owner stops every room this long after the first joins
};

// The SDK logs this when a listener is detached while one of its callbacks
// is still blocked on another thread, i.e. on a lock the detaching thread
// holds.
constexpr const char* kBlockedCallback = "detached while a call-back is still running";

TEST(ConferenceStressTest, DropsFramesAndStopsInFlightStaySafe) {
  TempDir dir;
  std::vector<unsigned char> frame = fakeH264Frame(3000);
  std::vector<unsigned char> chunk(320, 0);
  const Iteration iterations[] = {{60, 0}, {40, 30}, {80, 120}, {30, 250}, {120, 60}, {50, 10}};
  int round = 0;
  for (const Iteration& it : iterations) {
    SCOPED_TRACE("round " + std::to_string(round));
    Watchdog watchdog(std::chrono::seconds(30));
    std::string sdkLog = dir.file("sdk_" + std::to_string(round++) + ".log");
    EmbeddedService service(
        "latency_ms=1&reconnect_after_ms=15&drop_after_ms=" + std::to_string(it.dropAfterMs),
        sdkLog);
    ASSERT_TRUE(service.ready());
    BM::ConfCfg cfg = defaultConfCfg();
    cfg.user_count = kUsersPerRoom;
    cfg.pull_max_videos = 8;
    cfg.pull_max_usr = 1;
    cfg.has_pcm = true;
    cfg.push_max_audios = 2;
    {
      TestOwner owner;
      for (int r = 1; r <= kRooms; ++r) {
        std::string roomId = service.scheduleRoom();
        ASSERT_FALSE(roomId.empty());
        owner.addConference(r, cfg, roomId);
      }
      unsigned long timestamp = 0;
      Repeater video(
          2, [&] { owner.feedVideo(frame, timestamp += 40, 640, 480, zarvo::lumo::kFourccH264); });
      Repeater audio(2, [&] { owner.feedAudio(chunk, 0); });
      std::atomic<int> created{0};
      // Joins every user without waiting for outcomes, so that many are in
      // flight, and re-joins the ones refused or not yet answered.
      Repeater joiner(1, [&] {
        int n = created++ % kUsersPerRoom;
        for (int r = 1; r <= kRooms; ++r) {
          if (std::shared_ptr<Conference> conference = owner.conference(r)) {
            conference->toClinet(n);
          }
        }
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(it.stopAfterMs));
      owner.stopAll();
      Conference::stopFackAudioInstance();
    }
    EXPECT_EQ(readFile(sdkLog).find(kBlockedCallback), std::string::npos);
  }
}

// Every user is given up by the service; the last departure of each room
// tells the owner once, which then drops the room from inside the callback.
TEST(ConferenceStressTest, EveryRoomEmptiesWhileFramesFlow) {
  Watchdog watchdog(std::chrono::seconds(30));
  TempDir dir;
  std::string sdkLog = dir.file("sdk.log");
  EmbeddedService service("latency_ms=1&drop_after_ms=150", sdkLog);
  ASSERT_TRUE(service.ready());
  BM::ConfCfg cfg = defaultConfCfg();
  cfg.user_count = kUsersPerRoom;
  std::vector<unsigned char> frame = fakeH264Frame(2000);
  TestOwner owner;
  for (int r = 1; r <= kRooms; ++r) owner.addConference(r, cfg, service.scheduleRoom());
  Repeater video(2, [&] { owner.feedVideo(frame, 0, 640, 480, zarvo::lumo::kFourccH264); });
  for (int n = 0; n < kUsersPerRoom; ++n) {
    for (int r = 1; r <= kRooms; ++r) {
      if (auto conference = owner.conference(r)) conference->toClinet(n);
    }
  }
  ASSERT_TRUE(waitUntil([&] { return owner.conferenceCount() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int r = 1; r <= kRooms; ++r) EXPECT_EQ(owner.leaveNotices(r), 1) << "room " << r;
  EXPECT_EQ(owner.outcomes().size(), static_cast<size_t>(kRooms * kUsersPerRoom));
  EXPECT_EQ(readFile(sdkLog).find(kBlockedCallback), std::string::npos);
}

}  // namespace
