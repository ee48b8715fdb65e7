#include "lumobench/video_thread_importer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zarvo/lumo/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lumobench/file_wirter.h"
#include "lumobench/log_capture_testutil.h"
#include "lumobench/media_recorder_testutil.h"
#include "lumobench/temp_dir_testutil.h"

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

// The stream keeps the file's cadence, each gap applied one frame late: the
// first two frames of every pass go out back to back, also after a rewind.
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
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(frames[i].data, order[i]) << "frame " << i;
    EXPECT_EQ(frames[i].fourcc, zarvo::lumo::kFourccH264);
    EXPECT_EQ(frames[i].width, 640);
    EXPECT_EQ(frames[i].height, 480);
    EXPECT_EQ(frames[i].timestamp, 0u);
    EXPECT_EQ(frames[i].rotation, 0);
    EXPECT_FALSE(frames[i].keyFrame);
  }
  EXPECT_GE(msBetween(frames[1], frames[2]), 295) << "gap a->b, applied after b";
  EXPECT_GE(msBetween(frames[2], frames[3]), 95) << "gap b->c, applied after c";
  EXPECT_LT(msBetween(frames[0], frames[1]), 295) << "first two of a pass back to back";
  EXPECT_LT(msBetween(frames[3], frames[4]), 295) << "first two after the rewind back to back";
  EXPECT_TRUE(m_log.has(google::GLOG_INFO, "from head to read"));
  EXPECT_TRUE(m_log.has(google::GLOG_INFO, "------------------------sleep=300"));
}

TEST_F(VideoThreadImporterTest, OneFrameFileLoops) {
  writeFile(path(), recordFile(320, 240, {{"only", 40}}));
  videoThreadImporter importer(path(), &m_sink);
  importer.start();
  ASSERT_TRUE(m_sink.waitForFrames(5));
  importer.stop();
  for (const auto& frame : m_sink.frames()) {
    EXPECT_EQ(frame.data, "only");
  }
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

// A truncated last record is read to the end and skipped; the intact
// records go on looping.
TEST_F(VideoThreadImporterTest, TruncatedRecordIsSkipped) {
  std::string content = recordFile(640, 480, {{"intact", 0}, {std::string(100, 'z'), 0}});
  content.resize(content.size() - 50);
  writeFile(path(), content);
  videoThreadImporter importer(path(), &m_sink);
  importer.start();
  ASSERT_TRUE(m_sink.waitForFrames(3));
  importer.stop();
  for (const auto& frame : m_sink.frames()) {
    EXPECT_EQ(frame.data, "intact");
  }
  EXPECT_TRUE(m_log.has(google::GLOG_ERROR, "for next read left = "));
}

// Files without a single record would make the loop spin without
// delivering: the thread ends instead.
TEST_F(VideoThreadImporterTest, FileWithoutRecordsEndsTheThread) {
  int ended = 0;
  for (const std::string& content : {std::string(), recordFile(640, 480, {})}) {
    writeFile(path(), content);
    videoThreadImporter importer(path(), &m_sink);
    importer.start();
    ASSERT_TRUE(m_log.waitFor(google::GLOG_ERROR, "no frame record in " + path(), ++ended));
    importer.stop();
  }
  EXPECT_EQ(m_log.count(google::GLOG_ERROR, "no frame record in "), 2);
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
  ASSERT_TRUE(m_sink.waitForFrames(3));  // now pausing 600 s after "c"
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(importer.stop());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
}

}  // namespace
