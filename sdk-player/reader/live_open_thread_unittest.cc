// FFmpeg's blocking open runs without the locks other calls take: while a
// server that accepts and never answers holds the open, the getters, a seek
// and a stop on another thread return at once, and the stop ends the open.
#include <chrono>
#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "testing/live_player_testutil.h"
#include "testing/live_server_testutil.h"

namespace livetest {
namespace {

constexpr int64_t kPromptMs = 3000;

int64_t CallMs(const std::function<void()>& call) {
  const auto begin = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - begin).count();
}

TEST(LiveOpenThreadTest, CallsDuringABlockedOpenReturnAtOnceAndStopEndsIt) {
  SilentTcpServer silent;
  ASSERT_GT(silent.port(), 0);
  LivePlayer lp;
  IMfs2Player* p = lp.player();
  // Far longer than the bounds below: waiting the open out cannot pass.
  ASSERT_TRUE(p->setOption("play_timeout", "60000"));
  // A file over HTTP: not live, so a seek is tried rather than refused.
  ASSERT_TRUE(lp.Play("http://127.0.0.1:" + std::to_string(silent.port()) + "/clip.mp4"));
  std::this_thread::sleep_for(Millis(500));  // the open is blocked in FFmpeg by now
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"getPlayingInfo", [p] { EXPECT_FALSE(p->getPlayingInfo().has_video); }},
      {"getStats", [p] { p->getStats(); }},
      {"getCurPosition", [p] { EXPECT_EQ(p->getCurPosition(), 0); }},
      {"setCurPosition", [p] { EXPECT_FALSE(p->setCurPosition(0)); }},
      {"setResultCb", [p] { p->setResultCb([](void*, int, const std::string&) {}); }},
      {"pause", [p] { p->pause(); }},
  };
  for (const auto& c : calls) EXPECT_LT(CallMs(c.call), kPromptMs) << c.name;
  EXPECT_LT(lp.Stop(), kPromptMs);
  EXPECT_FALSE(p->isplaying());
  EXPECT_LT(lp.Destroy(), kPromptMs);
}

}  // namespace
}  // namespace livetest
