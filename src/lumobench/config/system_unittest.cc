#include "lumobench/config/system.h"

#include <gflags/gflags.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "testsupport/temp_dir.h"

namespace {

using ::testing::MatchesRegex;

TEST(SystemTimeTest, TimeStampsHaveTheirFormats) {
  EXPECT_THAT(System::getCurtime(),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}"));
  EXPECT_THAT(System::getTimes(), MatchesRegex("[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{3}"));
}

TEST(SystemDirTest, CreatesOneLevelWithGroupAccess) {
  TempDir dir;
  const std::string child = dir.file("child");
  EXPECT_FALSE(System::dirExists(child.c_str()));

  const mode_t oldMask = umask(0);
  EXPECT_TRUE(System::createDir(child.c_str()));
  umask(oldMask);

  struct stat st;
  ASSERT_EQ(stat(child.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0770u);
  EXPECT_TRUE(System::dirExists(child.c_str()));

  EXPECT_FALSE(System::createDir(child.c_str())) << "it exists already";
  EXPECT_FALSE(System::createDir(dir.file("no/parent").c_str())) << "parents are not made";
}

TEST(SystemDirTest, ExistenceIsNotADirectoryTest) {
  TempDir dir;
  const std::string file = dir.file("plain");
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(System::dirExists(file.c_str()));
}

TEST(SystemLogTest, InitLogSetsTheGlogOptions) {
  gflags::FlagSaver saver;
  TempDir dir;
  EXPECT_TRUE(initLog("system_unittest", dir.path().c_str()));
  EXPECT_TRUE(initLog("system_unittest", dir.path().c_str())) << "a second call is harmless";

  const std::pair<const char*, std::string> kOptions[] = {
      {"alsologtostderr", "true"}, {"stderrthreshold", "0"}, {"colorlogtostderr", "true"},
      {"log_dir", dir.path()},     {"logbuflevel", "-1"},    {"logbufsecs", "1"},
  };
  for (const auto& [name, value] : kOptions) {
    std::string current;
    ASSERT_TRUE(gflags::GetCommandLineOption(name, &current)) << name;
    EXPECT_EQ(current, value) << name;
  }
}

}  // namespace
