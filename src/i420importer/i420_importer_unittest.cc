#include "i420importer/i420_importer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testsupport/embedded_service.h"
#include "testsupport/log_capture.h"

namespace {

class NoListener : public zarvo::lumo::FakeVideoCapturer::Listener {
 public:
  bool OnStart() override { return true; }
  void OnStop() override {}
};

TEST(I420ImporterTest, WithoutCapturerTheFrameIsDroppedWithANotice) {
  I420Importer::notReadyLogLimit().reset();
  LogCapture log;
  I420Importer importer(nullptr, 1920, 1080);
  std::vector<unsigned char> frame = fakeH264Frame(100);
  importer.inputVideoFrame(0, zarvo::lumo::kFourccH264, 640, 480, frame.data(), frame.size(), 0,
                           true);
  EXPECT_TRUE(log.has(google::GLOG_INFO, "inputVideoFramecpture = "));
  EXPECT_TRUE(log.has(google::GLOG_INFO, "run "));
}

TEST(I420ImporterTest, UnpublishedCapturerIsNotReadyAndTheNoticeIsRateLimited) {
  EmbeddedService service;
  ASSERT_TRUE(service.ready());
  NoListener listener;
  zarvo::lumo::FakeVideoCapturer* capturer =
      zarvo::lumo::FakeVideoCapturer::Create(&listener, zarvo::lumo::kFourccH264, false);
  ASSERT_NE(capturer, nullptr);
  {
    I420Importer::notReadyLogLimit().reset();
    LogCapture log;
    // Every user's importer drops frames until its publication is confirmed:
    // together they still write only a burst of notices.
    std::vector<std::unique_ptr<I420Importer>> importers;
    for (int user = 0; user < 20; ++user) {
      importers.push_back(std::make_unique<I420Importer>(capturer, 1920, 1080));
    }
    EXPECT_EQ(importers[0]->width(), 1920u);
    EXPECT_EQ(importers[0]->height(), 1080u);
    std::vector<unsigned char> frame = fakeH264Frame(100);
    for (int i = 0; i < 150; ++i) {
      for (auto& importer : importers) {
        importer->inputVideoFrame(i * 40, zarvo::lumo::kFourccH264, 640, 480, frame.data(),
                                  frame.size(), 0, i == 0);
      }
    }
    EXPECT_EQ(log.count(google::GLOG_INFO, "inputVideoFramecpture = "),
              LogRateLimit::kDefaultBurst);
  }
  zarvo::lumo::FakeVideoCapturer::Destroy(capturer);
}

}  // namespace
