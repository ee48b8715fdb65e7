// The conversion run of the real lumobench program: an ordinary media file in,
// the raw record file and its elementary-stream copy out, checked against
// FFmpeg's own decoding of both the source and the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lumobench/testing/lumobench_process_testutil.h"
#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 25;
constexpr int kSeconds = 2;
constexpr const char* kNoServer = "--mcu=unreachable://nowhere";

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

bool haveFfmpeg() { return sh("ffmpeg -version >/dev/null 2>&1"); }

// Makes `name` in `dir` from ffmpeg's test source; true on success.
bool makeClip(const std::string& dir, const std::string& name, const std::string& codec_args) {
  return sh("cd '" + dir + "' && ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
            std::to_string(kWidth) + "x" + std::to_string(kHeight) +
            ":rate=" + std::to_string(kFps) +
            " -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-t " +
            std::to_string(kSeconds) + " -pix_fmt yuv420p " + codec_args + " " + name);
}

struct Record {
  uint32_t ts = 0;
  std::vector<uint8_t> payload;
};

struct RecordFile {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Record> records;
};

uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Header (width, height), then (length, timestamp, payload) per frame, all
// 32-bit little-endian.
RecordFile parseRecordFile(const std::string& bytes) {
  RecordFile file;
  if (bytes.size() < 8) return file;
  file.width = le32(bytes, 0);
  file.height = le32(bytes, 4);
  size_t at = 8;
  while (at + 8 <= bytes.size()) {
    const uint32_t len = le32(bytes, at);
    Record r;
    r.ts = le32(bytes, at + 4);
    if (at + 8 + len > bytes.size()) return file;
    r.payload.assign(bytes.begin() + at + 8, bytes.begin() + at + 8 + len);
    file.records.push_back(std::move(r));
    at += 8 + len;
  }
  file.ok = at == bytes.size();
  return file;
}

// FFmpeg's yuv420p decode of a file, one picture after the other.
std::vector<std::string> decodePictures(const std::string& dir, const std::string& input) {
  const std::string raw = dir + "/decoded.yuv";
  std::vector<std::string> pictures;
  if (!sh("ffmpeg -nostdin -loglevel error -y -i '" + input +
          "' -f rawvideo -pix_fmt yuv420p -vsync passthrough '" + raw + "'")) {
    return pictures;
  }
  const std::string bytes = readFile(raw);
  std::remove(raw.c_str());
  const size_t size = kWidth * kHeight * 3 / 2;
  for (size_t at = 0; at + size <= bytes.size(); at += size)
    pictures.push_back(bytes.substr(at, size));
  return pictures;
}

// The display times in ms of the pictures FFmpeg decodes from a file.
std::vector<double> pictureTimesMs(const std::string& dir, const std::string& input) {
  const std::string list = dir + "/times.txt";
  std::vector<double> times;
  if (!sh("ffprobe -v error -select_streams v -show_entries frame=best_effort_timestamp_time "
          "-of csv=p=0 '" +
          input + "' > '" + list + "'")) {
    return times;
  }
  std::istringstream lines(readFile(list));
  std::remove(list.c_str());
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::stod(line) * 1000);
  }
  return times;
}

// The index of the time in `times` nearest to `ms`.
size_t nearest(const std::vector<double>& times, double ms) {
  size_t best = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    if (std::abs(times[i] - ms) < std::abs(times[best] - ms)) best = i;
  }
  return best;
}

double psnr(const std::string& a, const std::string& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    sum += d * d;
  }
  const double mse = sum / a.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class ConversionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveFfmpeg()) GTEST_SKIP() << "no ffmpeg to make media";
  }
  // Runs a conversion of `file` in the scratch folder; the exit status.
  int convert(const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--media_file=" + file, kNoServer};
    args.insert(args.end(), extra.begin(), extra.end());
    m_run = std::make_unique<LumobenchProcess>(m_dir.path(), args);
    return m_run->wait(std::chrono::seconds(90));
  }
  std::string record() const { return readFile(m_dir.file("MP4ToRaw.h264.tmp")); }
  std::string elementary() const { return readFile(m_dir.file("VideoOut.h264")); }

  TempDir m_dir;
  std::unique_ptr<LumobenchProcess> m_run;
};

struct InputCase {
  const char* name;
  const char* file;
  const char* codec_args;
};

class ConversionInputTest : public ConversionRunTest,
                            public ::testing::WithParamInterface<InputCase> {};

// Every input is decoded and re-encoded: the record file holds every frame
// with its timestamp, its payloads are exactly the elementary stream, and
// FFmpeg decodes that stream to the source's pictures.
TEST_P(ConversionInputTest, ConvertsToH264ThatFfmpegDecodesToTheSource) {
  const InputCase& c = GetParam();
  ASSERT_TRUE(makeClip(m_dir.path(), c.file, c.codec_args));
  ASSERT_EQ(convert(c.file), 0) << m_run->log();

  const std::string log = m_run->log();
  EXPECT_THAT(log, HasSubstr("[Bench ]transfer to 264 data"));
  EXPECT_THAT(log, HasSubstr("[Bench ]------------ play result:0,msg:" + std::string(c.file)));
  EXPECT_THAT(log, HasSubstr("-----------------ts:width:height:len="));
  EXPECT_THAT(log, HasSubstr("loop------------ stop"));
  EXPECT_THAT(log, HasSubstr("[Bench ]transfer to 264 data  end...."));
  EXPECT_THAT(log, HasSubstr("lumobench need convert media file."));
  EXPECT_EQ(m_run->sdkLog(), "") << "the conferencing engine must not be started";

  const RecordFile file = parseRecordFile(record());
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.width, static_cast<uint32_t>(kWidth));
  EXPECT_EQ(file.height, static_cast<uint32_t>(kHeight));
  std::string joined;
  for (size_t i = 0; i < file.records.size(); ++i) {
    joined.append(file.records[i].payload.begin(), file.records[i].payload.end());
    if (i > 0) {
      EXPECT_GE(file.records[i].ts, file.records[i - 1].ts) << "record " << i;
    }
  }
  EXPECT_EQ(joined, elementary());

  const auto source = decodePictures(m_dir.path(), m_dir.file(c.file));
  const auto converted = decodePictures(m_dir.path(), m_dir.file("VideoOut.h264"));
  ASSERT_EQ(source.size(), static_cast<size_t>(kFps * kSeconds));
  EXPECT_GE(converted.size(), source.size() * 9 / 10);
  ASSERT_LE(converted.size(), file.records.size());
  // Each decoded picture belongs to the source picture nearest in time to
  // its record's timestamp (records and pictures are both in display order;
  // real files have gaps in their timestamps).
  const std::vector<double> times = pictureTimesMs(m_dir.path(), m_dir.file(c.file));
  ASSERT_EQ(times.size(), source.size());
  const double offset = times[0] - (file.records.empty() ? 0 : file.records[0].ts);
  double total = 0, worst = 99;
  for (size_t i = 0; i < converted.size(); ++i) {
    const size_t frame = nearest(times, file.records[i].ts + offset);
    const double db = psnr(converted[i], source[frame]);
    total += db;
    worst = std::min(worst, db);
  }
  EXPECT_GE(total / converted.size(), 32) << "worst frame " << worst << " dB";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ConversionInputTest,
    ::testing::Values(
        InputCase{"H264Baseline", "clip.mp4", "-c:v libx264 -profile:v baseline -bf 0 -c:a aac"},
        InputCase{"H264WithBFrames", "clip.mov", "-c:v libx264 -profile:v high -bf 3 -c:a aac"},
        InputCase{"Vp8", "clip.webm", "-c:v libvpx -b:v 2M -c:a libopus"},
        InputCase{"Mpeg4", "clip.avi", "-c:v mpeg4 -q:v 2 -c:a mp3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without video the record file stays empty, and a rerun truncates both
// files left by an earlier conversion.
TEST_F(ConversionRunTest, AudioOnlyFileTruncatesBothFilesToNothing) {
  ASSERT_TRUE(makeClip(m_dir.path(), "clip.mp4", "-c:v libx264 -c:a aac"));
  ASSERT_EQ(convert("clip.mp4"), 0);
  ASSERT_GT(record().size(), 8u);
  ASSERT_TRUE(sh("cd '" + m_dir.path() +
                 "' && ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440 -t 2 "
                 "-c:a aac tone.m4a"));
  ASSERT_EQ(convert("tone.m4a"), 0) << m_run->log();
  EXPECT_THAT(m_run->log(), HasSubstr("[Bench ]------------ play result:0,msg:tone.m4a"));
  EXPECT_EQ(record().size(), 0u);
  EXPECT_EQ(elementary().size(), 0u);
}

// A file no player can open ends the run at once with a clear error line
// (no end report ever comes for it), and the program still ends with 0.
TEST_F(ConversionRunTest, UnplayableFileEndsAtOnceWithAnError) {
  ASSERT_TRUE(sh("echo 'not a media file' > '" + m_dir.file("notes.mp4") + "'"));
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(convert("notes.mp4"), 0);
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_THAT(m_run->log(), HasSubstr("[Bench ]------------ cannot play notes.mp4"));
  EXPECT_THAT(m_run->log(), HasSubstr("[Bench ]transfer to 264 data  end...."));
  EXPECT_LT(took, std::chrono::seconds(60)) << "it must not wait for an end report";
}

// Converting as fast as possible gives the same bytes as at playing speed.
TEST_F(ConversionRunTest, FastConversionIsByteIdentical) {
  ASSERT_TRUE(makeClip(m_dir.path(), "clip.mp4", "-c:v libx264 -bf 2 -c:a aac"));
  ASSERT_EQ(convert("clip.mp4"), 0);
  const std::string paced_record = record();
  const std::string paced_stream = elementary();
  ASSERT_GT(paced_record.size(), 8u);
  ASSERT_EQ(convert("clip.mp4", {"--media_convert_fast"}), 0) << m_run->log();
  EXPECT_EQ(record(), paced_record);
  EXPECT_EQ(elementary(), paced_stream);
}

// The converted record file is what a load test publishes: subscribers
// receive its video.
TEST_F(ConversionRunTest, ConvertedRecordFileIsPublishedInALoadTest) {
  ASSERT_TRUE(makeClip(m_dir.path(), "clip.mp4", "-c:v libx264 -c:a aac"));
  ASSERT_EQ(convert("clip.mp4"), 0);
  ASSERT_GT(record().size(), 8u);
  LumobenchProcess run(m_dir.path(), {"--mcu=embedded", "--confnum=1", "--user_count=2",
                                      "--media_h264_file=MP4ToRaw.h264.tmp"});
  ASSERT_TRUE(run.waitForLog(" all user is processed join .stop timeout join... "));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  run.signal(SIGINT);
  ASSERT_EQ(run.wait(), 0);
  const std::string report = run.report();
  static const std::regex kVideo(R"(\[video\] recive:(\d+)B,send:(\d+)B)");
  int receivers = 0;
  for (std::sregex_iterator it(report.begin(), report.end(), kVideo), end; it != end; ++it) {
    if (std::stoll((*it)[1]) > 0) ++receivers;
  }
  EXPECT_EQ(receivers, 2) << report;
}

}  // namespace
