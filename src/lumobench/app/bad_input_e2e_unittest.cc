// End-to-end: media and flag files the run cannot use are refused at start,
// before any room is scheduled, with the file named and the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lumobench/testing/lumobench_process_testutil.h"
#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct BadInputCase {
  const char* name;
  const char* flag;  // the flag that names the file, after any other flag and a blank
  // Makes the file at the path; the text the refusal gives as the reason.
  std::function<void(const std::string&)> make;
  const char* reason;
};

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

// Run without the capabilities that let root read any file, so that a file
// of mode 000 cannot be read by the test's root either.
std::vector<std::string> withoutReadOverride(std::vector<std::string> args) {
  if (geteuid() != 0) return args;
  args.insert(args.begin(), {"--bounding-set=-dac_override,-dac_read_search",
                             "--inh-caps=-dac_override,-dac_read_search", LUMOBENCH_BIN});
  return args;
}

TEST_P(BadInputTest, RefusedAtStartWithTheFileNamed) {
  const BadInputCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("input.bin");
  c.make(path);
  std::vector<std::string> args = {"--mcu=embedded", "--confnum=1", "--user_count=2"};
  std::string flag = c.flag;
  if (flag.find(' ') != std::string::npos) {  // a further flag first
    args.push_back(flag.substr(0, flag.find(' ')));
    flag.erase(0, flag.find(' ') + 1);
  }
  args.push_back(flag + path);
  args = withoutReadOverride(args);
  const auto start = std::chrono::steady_clock::now();
  LumobenchProcess run(dir.path(), args, geteuid() == 0 ? "/usr/bin/setpriv" : LUMOBENCH_BIN);
  EXPECT_EQ(run.wait(), 255);
  RecordProperty("refused_after_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()));
  EXPECT_THAT(readFile(dir.file("stderr.txt")), HasSubstr(path + ": " + c.reason));
  EXPECT_THAT(run.log(), Not(HasSubstr("Scheduling new room")));
  EXPECT_TRUE(run.reportPath().empty()) << "nothing ran";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(
        BadInputCase{"Missing", "--media_h264_file=", [](const std::string&) {},
                     "No such file or directory"},
        BadInputCase{"Unreadable", "--media_h264_file=",
                     [](const std::string& p) {
                       writeBytes(p, std::string(64, 'x'));
                       chmod(p.c_str(), 0);
                     },
                     "Permission denied"},
        BadInputCase{"Directory", "--media_h264_file=",
                     [](const std::string& p) { std::filesystem::create_directory(p); },
                     "not a regular file"},
        BadInputCase{"Empty", "--media_h264_file=", [](const std::string& p) { writeBytes(p, ""); },
                     "empty"},
        BadInputCase{"Zeros", "--media_h264_file=",
                     [](const std::string& p) { writeBytes(p, std::string(1 << 20, '\0')); },
                     "not a record file (its header and first record are zeros)"},
        // 640x480, then a record of 100 bytes of which the file holds 10.
        BadInputCase{"FirstRecordCut", "--media_h264_file=",
                     [](const std::string& p) {
                       writeBytes(p, std::string("\x80\x02\0\0\xe0\x01\0\0\x64\0\0\0\0\0\0\0", 16) +
                                         std::string(10, 'x'));
                     },
                     "the file ends inside its first frame record (10 of its 100 bytes)"},
        BadInputCase{"PcmDirectory", "--push_max_videos=0 --media_pcm_file=",
                     [](const std::string& p) { std::filesystem::create_directory(p); },
                     "not a regular file"},
        BadInputCase{"FlagfileDirectory", "--flagfile=",
                     [](const std::string& p) { std::filesystem::create_directory(p); },
                     "Is a directory"},
        BadInputCase{"FlagfileUnreadable", "--flagfile=",
                     [](const std::string& p) {
                       writeBytes(p, "--confnum=3\n");
                       chmod(p.c_str(), 0);
                     },
                     "Permission denied"}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

}  // namespace
