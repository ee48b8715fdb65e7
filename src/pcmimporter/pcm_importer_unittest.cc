#include "pcmimporter/pcm_importer.h"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/embedded_service.h"

namespace {

TEST(PcmImporterTest, WithoutCapturerNothingIsTaken) {
  PcmImporter importer(nullptr);
  std::vector<unsigned char> chunk(320, 0);
  EXPECT_FALSE(importer.inputAudioFrame(0, 16000, 1, chunk.data(), chunk.size()));
}

TEST(PcmImporterTest, TakesChunksOnlyWhileTheCapturerCaptures) {
  zarvo::lumo::FakeAudioCapturer* capturer = zarvo::lumo::FakeAudioCapturer::Instance();
  ASSERT_NE(capturer, nullptr);
  PcmImporter importer(capturer);
  std::vector<unsigned char> chunk(320, 0);
  capturer->setCapturing(false);
  EXPECT_FALSE(importer.inputAudioFrame(0, 16000, 1, chunk.data(), chunk.size()));

  capturer->setCapturing(true);
  long long before = capturer->encodedPackets();
  // An empty chunk is taken, and nothing reaches the capturer.
  EXPECT_TRUE(importer.inputAudioFrame(0, 16000, 1, nullptr, 0));
  EXPECT_TRUE(importer.inputAudioFrame(0, 16000, 1, chunk.data(), 0));
  EXPECT_EQ(capturer->encodedPackets(), before);
  // 40 ms of PCM make two 20 ms packets.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(importer.inputAudioFrame(i * 10, 16000, 1, chunk.data(), chunk.size()));
  }
  EXPECT_TRUE(waitUntil([&] { return capturer->encodedPackets() >= before + 2; }));
  zarvo::lumo::FakeAudioCapturer::Destroy(capturer);
}

}  // namespace
