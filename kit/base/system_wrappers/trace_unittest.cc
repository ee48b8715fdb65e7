#include "system_wrappers/trace.h"

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "system_wrappers/field_trial.h"

namespace {

class CollectingTrace : public webrtc::TraceCallback {
 public:
  void Print(webrtc::TraceLevel level, const char* message, int length) override {
    lines.emplace_back(message, length);
    levels.push_back(level);
  }
  std::vector<std::string> lines;
  std::vector<webrtc::TraceLevel> levels;
};

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webrtc::Trace::CreateTrace();
    webrtc::Trace::SetTraceCallback(&callback_);
  }
  void TearDown() override {
    webrtc::Trace::SetTraceCallback(nullptr);
    webrtc::Trace::ReturnTrace();
    webrtc::Trace::set_level_filter(webrtc::kTraceDefault);
  }
  CollectingTrace callback_;
};

int g_formatted = 0;
int Counted() { return ++g_formatted; }

TEST_F(TraceTest, OnlyLevelsInTheMaskReachTheCallback) {
  webrtc::Trace::set_level_filter(webrtc::kTraceWarning | webrtc::kTraceInfo);
  g_formatted = 0;
  WEBRTC_TRACE(webrtc::kTraceError, webrtc::kTraceVideo, 1, "dropped %d", Counted());
  EXPECT_EQ(g_formatted, 0) << "a filtered trace must not evaluate its arguments";
  WEBRTC_TRACE(webrtc::kTraceWarning, webrtc::kTraceVideo, 7, "late by %d ms", 40);
  WEBRTC_TRACE(webrtc::kTraceInfo, webrtc::kTraceVoice, -1, "%s", "started");
  ASSERT_EQ(callback_.lines.size(), 2u);
  EXPECT_EQ(callback_.lines[0], "(WARNING:2:7) late by 40 ms");
  EXPECT_EQ(callback_.levels[0], webrtc::kTraceWarning);
  EXPECT_EQ(callback_.lines[1], "(INFO:1:-1) started");
}

TEST_F(TraceTest, NothingIsAddedOnceEveryUserReturnedIt) {
  webrtc::Trace::CreateTrace();
  webrtc::Trace::ReturnTrace();
  webrtc::Trace::Add(webrtc::kTraceWarning, webrtc::kTraceVideo, 0, "still on");
  webrtc::Trace::ReturnTrace();
  webrtc::Trace::Add(webrtc::kTraceWarning, webrtc::kTraceVideo, 0, "off");
  webrtc::Trace::CreateTrace();  // balance TearDown
  ASSERT_EQ(callback_.lines.size(), 1u);
  EXPECT_EQ(callback_.lines[0], "(WARNING:2:0) still on");
}

TEST_F(TraceTest, LongLinesAreCut) {
  std::string text(5000, 'x');
  webrtc::Trace::Add(webrtc::kTraceWarning, webrtc::kTraceVideo, 0, "%s", text.c_str());
  ASSERT_EQ(callback_.lines.size(), 1u);
  EXPECT_EQ(callback_.lines[0].size(), static_cast<size_t>(webrtc::Trace::kMaxLineLength - 1));
}

TEST(FieldTrialTest, ParsesPairsAndRejectsMalformedStrings) {
  EXPECT_TRUE(webrtc::field_trial::InitFieldTrialsFromString("A/Enabled/B-c/Group 2/"));
  EXPECT_EQ(webrtc::field_trial::FindFullName("B-c"), "Group 2");
  EXPECT_TRUE(webrtc::field_trial::IsEnabled("A"));
  EXPECT_EQ(webrtc::field_trial::FindFullName("missing"), "");
  EXPECT_FALSE(webrtc::field_trial::InitFieldTrialsFromString("A/Enabled/B"));
  EXPECT_EQ(webrtc::field_trial::FindFullName("A"), "") << "a malformed string clears the trials";
  EXPECT_TRUE(webrtc::field_trial::InitFieldTrialsFromString(""));
  EXPECT_TRUE(webrtc::field_trial::InitFieldTrialsFromString(nullptr));
}

}  // namespace
