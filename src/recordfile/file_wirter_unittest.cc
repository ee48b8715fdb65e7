#include "recordfile/file_wirter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/temp_dir.h"

namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    out.push_back(static_cast<char>(v));
  }
  return out;
}

const unsigned char* data(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

class FileWirterTest : public ::testing::Test {
 protected:
  std::string recordPath() const { return m_dir.file("MP4ToRaw.h264.tmp"); }
  std::string esPath() const { return m_dir.file("VideoOut.h264"); }

  TempDir m_dir;
};

TEST_F(FileWirterTest, WritesHeaderOfFirstFrameAndOneRecordPerFrame) {
  const std::string first = "abcde";
  const std::string second(300, 'x');
  {
    fileWirter writer(recordPath(), esPath());
    EXPECT_TRUE(writer.writevideodata(1280, 720, data(first), first.size(), 40));
    // A later frame of another size changes nothing in the header.
    EXPECT_TRUE(writer.writevideodata(640, 480, data(second), second.size(), 80));
  }
  const std::string expected = bytes({0x00, 0x05, 0x00, 0x00, 0xD0, 0x02, 0x00, 0x00}) +
                               bytes({0x05, 0, 0, 0, 0x28, 0, 0, 0}) + first +
                               bytes({0x2C, 0x01, 0, 0, 0x50, 0, 0, 0}) + second;
  EXPECT_EQ(readFile(recordPath()), expected);
  EXPECT_EQ(readFile(esPath()), first + second);
}

TEST_F(FileWirterTest, WriterWithoutFramesLeavesEmptyFiles) {
  { fileWirter writer(recordPath(), esPath()); }
  EXPECT_TRUE(std::filesystem::exists(recordPath()));
  EXPECT_EQ(readFile(recordPath()), "");
  EXPECT_EQ(readFile(esPath()), "");
}

TEST_F(FileWirterTest, SecondWriterOnTheSameNamesTruncatesBoth) {
  const std::string frame = "frame";
  {
    fileWirter writer(recordPath(), esPath());
    writer.writevideodata(320, 240, data(frame), frame.size(), 1);
  }
  { fileWirter writer(recordPath(), esPath()); }
  EXPECT_EQ(readFile(recordPath()), "");
  EXPECT_EQ(readFile(esPath()), "");
}

TEST_F(FileWirterTest, EmptyStreamNameWritesOnlyTheRecordFile) {
  const std::string frame = "xy";
  {
    fileWirter writer(recordPath(), "");
    EXPECT_TRUE(writer.writevideodata(2, 2, data(frame), frame.size(), 7));
  }
  EXPECT_EQ(readFile(recordPath()).size(), 8u + 8u + frame.size());
  EXPECT_FALSE(std::filesystem::exists(esPath()));
}

TEST_F(FileWirterTest, UnopenableRecordFileIsSkippedAndStreamStillWritten) {
  const std::string frame = "payload";
  {
    fileWirter writer(m_dir.file("missing/dir/record.tmp"), esPath());
    EXPECT_TRUE(writer.writevideodata(640, 480, data(frame), frame.size(), 0));
  }
  EXPECT_EQ(readFile(esPath()), frame);
}

TEST_F(FileWirterTest, FullDiskFailsTheFrame) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full on this machine";
  }
  const std::string frame(1 << 16, 'f');  // larger than the stream buffer
  fileWirter writer("/dev/full", "");
  EXPECT_FALSE(writer.writevideodata(640, 480, data(frame), frame.size(), 0));
}

}  // namespace
