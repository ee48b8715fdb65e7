/*
 * Checks how paths split and rejoin, and how folders, streams and renames behave on a real disk.
 * The path tests work on strings alone, partly from a table of cases. The file tests share a
 * fixture that gives each one a fresh temporary folder and removes it afterwards, so names can
 * repeat between tests. The last test looks up the running program itself and so depends on the
 * executable's name.
 */
#include "rtc_base/fileutils.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "rtc_base/filestream.h"
#include "rtc_base/pathutils.h"

namespace {

// One path and the three parts it must split into; the parts joined in order must give the path
// again, since the test checks both directions.
struct PathCase {
  const char* path;
  const char* folder;
  const char* basename;
  const char* extension;
};

class PathnameTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathnameTest, SplitsAndRejoins) {
  const PathCase& c = GetParam();
  rtc::Pathname path(c.path);
  EXPECT_EQ(path.folder(), c.folder);
  EXPECT_EQ(path.basename(), c.basename);
  EXPECT_EQ(path.extension(), c.extension);
  EXPECT_EQ(path.pathname(), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathnameTest,
    ::testing::Values(PathCase{"log/run.log", "log/", "run", ".log"},
                      PathCase{"/a/b.c/run_1_2.log", "/a/b.c/", "run_1_2", ".log"},
                      PathCase{"noext", "", "noext", ""},
                      PathCase{"dir/.profile", "dir/", ".profile", ""},
                      PathCase{"dir/", "dir/", "", ""}, PathCase{"", "", "", ""}));

TEST(PathnameTest, ChangingTheBasenameKeepsFolderAndExtension) {
  rtc::Pathname path("log/run.log");
  path.SetBasename(path.basename() + "_1");
  EXPECT_EQ(path.pathname(), "log/run_1.log");
  path.SetExtension("txt");
  path.SetFolder("other");
  // Both setters complete their input: "txt" becomes ".txt" and "other" becomes "other/".
  EXPECT_EQ(path.pathname(), "other/run_1.txt");
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/kitfiles.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf " + dir_).c_str()), 0); }
  std::string dir_;
};

TEST_F(FileTest, CreateFolderMakesParentsAndAcceptsExisting) {
  std::string deep = dir_ + "a/b/c";
  EXPECT_TRUE(rtc::Filesystem::CreateFolder(deep));
  EXPECT_TRUE(rtc::Filesystem::IsFolder(deep));
  // With the trailing "/", the loop treats the whole path as a parent, and the final mkdir meets
  // the same folder again; both must accept EEXIST.
  EXPECT_TRUE(rtc::Filesystem::CreateFolder(deep + "/"));
  EXPECT_FALSE(rtc::Filesystem::CreateFolder(""));
}

TEST_F(FileTest, CreateFolderFailsUnderAFile) {
  rtc::FileStream file;
  ASSERT_TRUE(file.Open(dir_ + "plain", "wb", nullptr));
  file.Close();
  // The parent step passes because "plain" exists, then mkdir of "plain/sub" fails with an error
  // other than EEXIST.
  EXPECT_FALSE(rtc::Filesystem::CreateFolder(dir_ + "plain/sub"));
}

TEST_F(FileTest, StreamWritesUnbufferedAndReportsSize) {
  rtc::FileStream file;
  ASSERT_TRUE(file.Open(dir_ + "data.bin", "wb+", nullptr));
  ASSERT_TRUE(file.DisableBuffering());
  size_t written = 0;
  ASSERT_EQ(file.Write("hello", 5, &written, nullptr), rtc::SR_SUCCESS);
  EXPECT_EQ(written, 5u);
  size_t on_disk = 0;
  // The size is taken by path before GetSize is called, because GetSize flushes and would hide
  // data still held in a buffer.
  ASSERT_TRUE(rtc::Filesystem::GetFileSize(dir_ + "data.bin", &on_disk));
  EXPECT_EQ(on_disk, 5u) << "unbuffered data is on disk without a flush";
  size_t size = 0;
  ASSERT_TRUE(file.GetSize(&size));
  EXPECT_EQ(size, 5u);

  // C streams opened for update need a reposition or flush between writing and reading; this one
  // also returns to the first byte.
  ASSERT_TRUE(file.SetPosition(0));
  char back[8] = {};
  size_t read = 0;
  // Asks for 8 bytes where 5 exist: the short read succeeds, and only the next one, which gets
  // nothing, reports SR_EOS.
  ASSERT_EQ(file.Read(back, sizeof(back), &read, nullptr), rtc::SR_SUCCESS);
  EXPECT_EQ(std::string(back, read), "hello");
  EXPECT_EQ(file.Read(back, sizeof(back), &read, nullptr), rtc::SR_EOS);
  file.Close();
  EXPECT_EQ(file.GetState(), rtc::SS_CLOSED);
  EXPECT_EQ(file.Write("x", 1, &written, nullptr), rtc::SR_ERROR);
  EXPECT_FALSE(file.GetSize(&size));
}

TEST_F(FileTest, OpenFailureGivesTheErrorNumber) {
  rtc::FileStream file;
  int error = 0;
  EXPECT_FALSE(file.Open(dir_ + "missing/x.log", "wb", &error));
  // Mode "wb" creates a missing file but not its missing folder.
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(file.GetState(), rtc::SS_CLOSED);
}

TEST_F(FileTest, MoveFileRenames) {
  rtc::FileStream file;
  ASSERT_TRUE(file.Open(dir_ + "old.txt", "wb", nullptr));
  file.Close();
  EXPECT_TRUE(rtc::Filesystem::MoveFile(dir_ + "old.txt", dir_ + "new.txt"));
  EXPECT_FALSE(rtc::Filesystem::IsFile(dir_ + "old.txt"));
  EXPECT_TRUE(rtc::Filesystem::IsFile(dir_ + "new.txt"));
  EXPECT_FALSE(rtc::Filesystem::MoveFile(dir_ + "old.txt", dir_ + "again.txt"));
}

TEST(AppFolderTest, IsTheFolderOfThisTestProgram) {
  rtc::Pathname app;
  ASSERT_TRUE(rtc::Filesystem::GetAppPathname(&app));
  // Tied to the build's name for this executable; renaming the target means changing it here and
  // below.
  EXPECT_EQ(app.basename(), "kit_base_unittests");
  std::string folder = rtc::Filesystem::GetAppFolder();
  EXPECT_EQ(folder, app.folder());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(rtc::Filesystem::IsFile(folder + "kit_base_unittests"));
}

}  // namespace
