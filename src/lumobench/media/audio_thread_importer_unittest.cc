#include "lumobench/media/audio_thread_importer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lumobench/testing/media_recorder_testutil.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace {

void writeFile(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// Bytes 0, 1, 2, ... so that every chunk can be told apart.
std::string countingBytes(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<char>(i * 7 + i / 256);
  }
  return out;
}

class AudioThreadImporterTest : public ::testing::Test {
 protected:
  std::string path() const { return m_dir.file("input.pcm"); }

  TempDir m_dir;
  LogCapture m_log;
  MediaRecorder m_sink;
};

// 1000 bytes are three whole chunks (960 bytes); the last 40 are dropped.
TEST_F(AudioThreadImporterTest, DeliversWholeChunksAndRewinds) {
  const std::string pcm = countingBytes(1000);
  writeFile(path(), pcm);
  audioThreadImporter importer(path(), &m_sink);
  importer.start();
  ASSERT_TRUE(m_sink.waitForChunks(7));
  EXPECT_TRUE(importer.stop());

  const auto chunks = m_sink.chunks();
  for (size_t i = 0; i < chunks.size(); ++i) {
    const size_t offset = (i % 3) * 320;
    EXPECT_EQ(chunks[i].data, pcm.substr(offset, 320)) << "chunk " << i;
    EXPECT_EQ(chunks[i].timestamp, 0u);
    EXPECT_EQ(chunks[i].sampleRate, 16000);
    EXPECT_EQ(chunks[i].channels, 1);
  }
  EXPECT_GE(m_log.count(google::GLOG_INFO, "File reached end, reset."), 2);
}

// Every chunk is due 10 ms after the one before, so the stream keeps real
// time; arrivals differ from the deadlines only by the delivery's jitter.
TEST_F(AudioThreadImporterTest, ChunksNeverRunFasterThanRealTime) {
  writeFile(path(), countingBytes(320 * 50));
  audioThreadImporter importer(path(), &m_sink);
  importer.start();
  ASSERT_TRUE(m_sink.waitForChunks(21));
  importer.stop();
  const auto chunks = m_sink.chunks();
  // The first chunk may itself be late on a loaded machine.
  EXPECT_GE(chunks[20].arrival - chunks[0].arrival, std::chrono::milliseconds(180));
}

TEST_F(AudioThreadImporterTest, MissingFileEndsTheThreadWithItsLine) {
  const std::string missing = m_dir.file("missing.pcm");
  audioThreadImporter importer(missing, &m_sink);
  importer.start();
  ASSERT_TRUE(m_log.waitFor(google::GLOG_ERROR, "Failed to open " + missing));
  EXPECT_TRUE(importer.stop());
  EXPECT_TRUE(m_sink.chunks().empty());
}

// A file shorter than one chunk would make the loop spin without delivering.
TEST_F(AudioThreadImporterTest, FileShorterThanOneChunkEndsTheThread) {
  writeFile(path(), countingBytes(319));
  audioThreadImporter importer(path(), &m_sink);
  importer.start();
  ASSERT_TRUE(m_log.waitFor(google::GLOG_ERROR, "holds less than 320 bytes"));
  importer.stop();
  EXPECT_TRUE(m_sink.chunks().empty());
}

TEST_F(AudioThreadImporterTest, DestroyingAnUnstartedImporterEndsItsThread) {
  writeFile(path(), countingBytes(640));
  {
    audioThreadImporter importer(path(), &m_sink);
    EXPECT_FALSE(importer.stop());
  }
  EXPECT_TRUE(m_sink.chunks().empty());
  EXPECT_FALSE(m_log.has(google::GLOG_ERROR, "Failed to open"));
}

}  // namespace
