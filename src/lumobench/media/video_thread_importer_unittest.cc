#include "lumobench/media/video_thread_importer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zarvo/lumo/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/log_rate_limit.h"
#include "lumobench/testing/media_recorder_testutil.h"
#include "recordfile/file_wirter.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace {

using std::chrono::milliseconds;

struct Record {
  std::string payload;
  uint32_t ts;
};

void appendU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>(v >> (8 * i)));
  }
}

// A record file as fileWirter writes it, built byte by byte so that tests
// can also make files the writer never produces.
std::string recordFile(uint32_t width, uint32_t height, const std::vector<Record>& records) {
  std::string out;
  appendU32(out, width);
  appendU32(out, height);
  for (const Record& r : records) {
    appendU32(out, static_cast<uint32_t>(r.payload.size()));
    appendU32(out, r.ts);
    out += r.payload;
  }
  return out;
}

void writeFile(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

long long msBetween(const MediaRecorder::Frame& a, const MediaRecorder::Frame& b) {
  return std::chrono::duration_cast<milliseconds>(b.arrival - a.arrival).count();
}

class VideoThreadImporterTest : public ::testing::Test {
 protected:
  std::string path() const { return m_dir.file("record.tmp"); }

  TempDir m_dir;
  LogCapture m_log;
  MediaRecorder m_sink;
};

// Every frame is due at its timestamp's distance from the first frame of
// its pass; a pass lasts its frames times their mean gap, so the first frame
// of the next pass follows the last one by that gap.
TEST_F(VideoThreadImporterTest, ReplaysFramesAtTheirCadenceAndLoops) {
  {
    fileWirter writer(path(), "");
    const std::string a = "frame-a", b = "frame-b", c = "frame-c";
    writer.writevideodata(640, 480, reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                          1000);
    writer.writevideodata(640, 480, reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                          1300);
    writer.writevideodata(640, 480, reinterpret_cast<const unsigned char*>(c.data()), c.size(),
                          1400);
  }
  videoThreadImporter importer(path(), &m_sink);
  EXPECT_EQ(importer.width(), 640u);
  EXPECT_EQ(importer.height(), 480u);
  importer.start();
  ASSERT_TRUE(m_sink.waitForFrames(5));
  EXPECT_TRUE(importer.stop());

  const auto frames = m_sink.frames();
  const std::vector<std::string> order = {"frame-a", "frame-b", "frame-c", "frame-a", "frame-b"};
  // The file's times from its first frame, going on across the rewind.
  const std::vector<unsigned long> stamps = {0, 300, 400, 600, 900};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(frames[i].data, order[i]) << "frame " << i;
    EXPECT_EQ(frames[i].fourcc, zarvo::lumo::kFourccH264);
    EXPECT_EQ(frames[i].width, 640);
    EXPECT_EQ(frames[i].height, 480);
    EXPECT_EQ(frames[i].timestamp, stamps[i]) << "frame " << i;
    EXPECT_EQ(frames[i].rotation, 0);
    EXPECT_FALSE(frames[i].keyFrame);
  }
  // Frames leave at deadlines counted from the first frame, so one frame
  // sent late (a loaded machine) shortens the gap after it: check the
  // deadlines, with room for the first frame's own lateness.
  const struct {
    int offset_ms;
    const char* what;
  } kDeadlines[] = {{300, "a->b"},
                    {400, "b->c"},
                    {600, "c->a: the mean gap of the pass"},
                    {900, "a->b after the rewind"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_GE(msBetween(frames[0], frames[i + 1]), kDeadlines[i].offset_ms - 20)
        << kDeadlines[i].what;
  }
  EXPECT_TRUE(m_log.has(google::GLOG_INFO, "from head to read"));
  EXPECT_TRUE(m_log.has(google::GLOG_INFO, "------------------------sleep=300"));
}

// The time the owner takes for a frame does not stretch the gaps: each
// frame is due at its deadline, not a whole gap after the work ended.
TEST_F(VideoThreadImporterTest, DeliveryTimeDoesNotStretchTheStream) {
  std::vector<Record> records;
  for (uint32_t i = 0; i < 10; ++i) {
    records.push_back({"f" + std::to_string(i), 100 * i});
  }
  writeFile(path(), recordFile(640, 480, records));
  m_sink.simulateRooms(1, std::chrono::microseconds(60000));
  videoThreadImporter importer(path(), &m_sink, milliseconds(2000), 1);
  importer.start();
  ASSERT_TRUE(m_sink.waitForFrames(10));
  importer.stop();
  const auto frames = m_sink.frames();
  // Due at 0, 100, ..., 900 ms; sleeping a whole gap after each 60 ms
  // delivery would take 1440 ms.
  EXPECT_GE(msBetween(frames[0], frames[9]), 880);  // room for the first frame's lateness
  EXPECT_LT(msBetween(frames[0], frames[9]), 1250);
}

// Rooms that take longer than half the time between frames are spread over
// more threads, each part serving its own rooms.
TEST_F(VideoThreadImporterTest, SlowRoomsAreSpreadOverThreads) {
  std::vector<Record> records;
  for (uint32_t i = 0; i < 10; ++i) {
    records.push_back({"f" + std::to_string(i), 20 * i});
  }
  writeFile(path(), recordFile(640, 480, records));
  m_sink.simulateRooms(4, std::chrono::microseconds(10000));  // 40 ms of 20
  videoThreadImporter importer(path(), &m_sink, milliseconds(2000), 2);
  EXPECT_EQ(importer.fanOutThreads(), 1u);
  importer.start();
  // 30 frames decide on a second thread, 30 more find it is not enough.
  ASSERT_TRUE(m_sink.waitForFrames(62, std::chrono::seconds(30)));
  importer.stop();
  EXPECT_EQ(importer.fanOutThreads(), 2u);
  EXPECT_EQ(m_sink.maxParts(), 2u);
  EXPECT_TRUE(m_log.has(google::GLOG_INFO, "video frames go out on 2 threads"));
  EXPECT_TRUE(m_log.has(google::GLOG_WARNING, "on all 2 threads"));
  // Each frame was recorded once, in file order.
  const auto frames = m_sink.frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].data, records[i % records.size()].payload) << "frame " << i;
  }
}

TEST(RoomShareTest, EveryRoomBelongsToExactlyOnePart) {
  for (unsigned parts = 1; parts <= 5; ++parts) {
    for (unsigned room = 1; room <= 40; ++room) {
      int owners = 0;
      for (unsigned part = 0; part < parts; ++part) {
        owners += RoomShare{part, parts}.has(room) ? 1 : 0;
      }
      EXPECT_EQ(owners, 1) << "room " << room << " of " << parts << " parts";
    }
  }
}

TEST_F(VideoThreadImporterTest, OneFrameFileLoops) {
  writeFile(path(), recordFile(320, 240, {{"only", 40}}));
  videoThreadImporter importer(path(), &m_sink);
  importer.start();
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(m_sink.waitForFrames(200));
  importer.stop();
  // Sent back to back, yet every frame has a time of its own.
  const auto frames = m_sink.frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].data, "only");
    if (i > 0) EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp) << "frame " << i;
  }
  // A rewind per frame, but its line only a few times a second.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin)
          .count();
  EXPECT_LE(m_log.count(google::GLOG_INFO, "from head to read"),
            LogRateLimit::kDefaultBurst * (seconds + 2));
}

TEST_F(VideoThreadImporterTest, LargestPayloadIsAcceptedAndOneMoreEndsTheThread) {
  const std::string largest(videoThreadImporter::kMaxPayload, 'L');
  writeFile(path(), recordFile(640, 480, {{largest, 0}}));
  {
    videoThreadImporter importer(path(), &m_sink);
    importer.start();
    ASSERT_TRUE(m_sink.waitForFrames(1));
    importer.stop();
  }
  EXPECT_EQ(m_sink.frames()[0].data.size(), videoThreadImporter::kMaxPayload);

  const std::string tooLarge(videoThreadImporter::kMaxPayload + 1, 'T');
  writeFile(path(), recordFile(640, 480, {{tooLarge, 0}}));
  const size_t before = m_sink.frames().size();
  videoThreadImporter importer(path(), &m_sink);
  importer.start();
  ASSERT_TRUE(m_log.waitFor(google::GLOG_WARNING, "videoThreadImporter runner is over...", 2));
  EXPECT_TRUE(m_log.has(google::GLOG_ERROR, "read len is invlaid. m_len=1048577"));
  EXPECT_EQ(m_sink.frames().size(), before);
  EXPECT_TRUE(importer.stop()) << "a thread that ended by itself is still joined";
}

struct HeaderCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  bool complains;
};

class VideoThreadImporterHeaderTest : public VideoThreadImporterTest,
                                      public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(VideoThreadImporterHeaderTest, OversizedHeaderIsReportedAndStillPlays) {
  const HeaderCase& c = GetParam();
  writeFile(path(), recordFile(c.width, c.height, {{"f", 10}, {"g", 20}}));
  testing::internal::CaptureStdout();
  videoThreadImporter importer(path(), &m_sink);
  const std::string console = testing::internal::GetCapturedStdout();
  importer.start();
  ASSERT_TRUE(m_sink.waitForFrames(2));
  importer.stop();
  const std::string size = std::to_string(c.width) + "," + std::to_string(c.height);
  EXPECT_EQ(m_log.has(google::GLOG_ERROR, "w,h invalid ,m:w=" + size), c.complains);
  EXPECT_EQ(console, c.complains ? "w,h invalid ,m:w=:" + size : "");
  EXPECT_EQ(m_sink.frames()[0].width, static_cast<int>(c.width));
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoThreadImporterHeaderTest,
                         ::testing::Values(HeaderCase{"Largest", 3840, 2160, false},
                                           HeaderCase{"TooWide", 3841, 2160, true},
                                           HeaderCase{"TooHigh", 3840, 2161, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file cut inside a later record replays its whole frames and rewinds
// where they end, saying once what is wrong with it.
TEST_F(VideoThreadImporterTest, FileCutInsideARecordReplaysItsWholeFrames) {
  std::string content =
      recordFile(640, 480, {{"one", 10}, {"two", 20}, {std::string(100, 'z'), 30}});
  content.resize(content.size() - 50);
  writeFile(path(), content);
  videoThreadImporter importer(path(), &m_sink);
  importer.start();
  ASSERT_TRUE(m_sink.waitForFrames(6));
  importer.stop();
  EXPECT_EQ(importer.frames(), 2u);
  const auto frames = m_sink.frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].data, i % 2 == 0 ? "one" : "two") << "frame " << i;
  }
  EXPECT_EQ(m_log.count(google::GLOG_WARNING,
                        "is damaged: the file ends inside frame 3 (58 of its 108 bytes); its 2 "
                        "whole frames are replayed"),
            1);
  EXPECT_FALSE(m_log.has(google::GLOG_ERROR, "for next read left"));
}

// Files without a whole frame are given up with one error when walked; the
// thread ends at once instead of spinning (a 5000-byte cut of a clip whose
// first frame is larger once filled a core and the disk with log lines).
TEST_F(VideoThreadImporterTest, FileWithoutAWholeFrameIsGivenUpWithOneError) {
  struct Case {
    const char* name;
    std::string content;
    const char* why;
  };
  std::string cutFirst = recordFile(560, 320, {{std::string(6000, 'k'), 0}, {"next", 33}});
  cutFirst.resize(5000);
  const std::vector<Case> cases = {
      {"empty", "", "the file is shorter than its 8-byte header"},
      {"header only", recordFile(640, 480, {}), "it holds no record"},
      {"cut inside its first frame", cutFirst,
       "the file ends inside frame 1 (4992 of its 6008 bytes)"},
      // Once a 2 GiB file of zeros: empty records sent as fast as they read.
      {"zeros", std::string(1 << 20, '\0'), "frame 1 is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    writeFile(path(), c.content);
    testing::internal::CaptureStdout();
    videoThreadImporter importer(path(), &m_sink);
    importer.start();
    ASSERT_TRUE(log.waitFor(google::GLOG_WARNING, "videoThreadImporter runner is over..."));
    importer.stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "no whole frame record in " + path() + ", no video is sent\n");
    EXPECT_EQ(log.count(google::GLOG_ERROR,
                        "no whole frame record in " + path() + ": " + c.why + "; no video is sent"),
              1);
    EXPECT_EQ(log.count(google::GLOG_ERROR, ""), 1) << "nothing else to complain about";
  }
  EXPECT_TRUE(m_sink.frames().empty());
}

// The open attempts are counted for the whole process, so this is the only
// test with a missing record file.
TEST_F(VideoThreadImporterTest, MissingFileLogsItsLinesAndEndsTheThread) {
  const std::string missing = m_dir.file("missing.tmp");
  testing::internal::CaptureStdout();
  videoThreadImporter importer(missing, &m_sink, milliseconds(10));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "open failed :" + missing);
  EXPECT_TRUE(m_log.has(google::GLOG_ERROR, "open file :" + missing + "failed ..."));
  importer.start();
  ASSERT_TRUE(m_log.waitFor(google::GLOG_WARNING, "videoThreadImporter runner is over..."));
  EXPECT_EQ(m_log.count(google::GLOG_ERROR, "failed ... ,quit thread"), 3);
  EXPECT_TRUE(m_sink.frames().empty());
  EXPECT_TRUE(importer.stop());
}

TEST_F(VideoThreadImporterTest, StopBeforeStartReportsNotRunning) {
  writeFile(path(), recordFile(640, 480, {{"f", 0}}));
  videoThreadImporter importer(path(), &m_sink);
  EXPECT_FALSE(importer.stop());
  EXPECT_TRUE(m_sink.frames().empty());
}  // the destructor ends the waiting thread

TEST_F(VideoThreadImporterTest, StopWakesALongPause) {
  writeFile(path(), recordFile(640, 480, {{"a", 1}, {"b", 2}, {"c", 600002}}));
  videoThreadImporter importer(path(), &m_sink);
  importer.start();
  ASSERT_TRUE(m_sink.waitForFrames(2));  // now pausing 600 s before "c"
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(importer.stop());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
}

}  // namespace
