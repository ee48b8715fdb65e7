#include "lumobench/config/settings.h"

#include <gflags/gflags.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "lumobench/config/system.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace BM {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Each test starts from the flag defaults in an empty working directory.
class SettingsTest : public ::testing::Test {
 protected:
  gflags::FlagSaver m_flags;
  TempDir m_dir;
  ScopedChdir m_cwd{m_dir.path()};
};

struct FlagDefault {
  const char* name;
  const char* type;
  const char* value;
};

TEST(SettingsFlagsTest, DefaultsAndTypes) {
  const FlagDefault kDefaults[] = {
      {"mcu", "string", "embedded"},
      {"appkey", "string", "trial_ident"},
      {"secretkey", "string", "spare_value"},
      {"statfreq", "int32", "3"},
      {"duration", "int32", "5"},
      {"confnum", "int32", "15"},
      {"log_level", "string", "info realtstamp"},
      {"log_file", "string", "./log/run"},
      {"videoquality", "string", "middle"},
      {"media_file", "string", ""},
      {"media_loop", "bool", "true"},
      {"auto_cloud_record", "bool", "false"},
      {"mix_record", "bool", "false"},
      {"test_report", "string", "./report_file"},
      {"media_h264_file", "string", "./MP4ToRaw.h264.tmp"},
      {"media_pcm_file", "string", ""},
      {"mix_record_file", "string", ""},
      {"user_count", "int32", "2"},
      {"pull_max_videos", "int32", "5"},
      {"pull_max_usr", "int32", "0"},
      {"push_max_videos", "int32", "5"},
      {"auto_max_subaudio", "int32", "1"},
      {"min_bitrate", "int32", "0"},
      {"max_bitrate", "int32", "0"},
      {"roomid", "string", ""},
      {"push_max_audios", "int32", "0"},
      {"usedtls", "bool", "false"},
      {"dropdata", "bool", "true"},
      {"isavcmod", "bool", "false"},
      {"join_interval_ms", "int32", "500"},
      {"decode_check", "int32", "0"},
  };
  for (const FlagDefault& flag : kDefaults) {
    SCOPED_TRACE(flag.name);
    gflags::CommandLineFlagInfo info;
    ASSERT_TRUE(gflags::GetCommandLineFlagInfo(flag.name, &info));
    EXPECT_EQ(info.type, flag.type);
    EXPECT_EQ(info.default_value, flag.value);
  }
}

// Help texts whose exact bytes are easy to lose: trailing blanks, a no-break
// space, double blanks and non-ASCII text.
TEST(SettingsFlagsTest, HelpTextsKeepTheirExactBytes) {
  const std::pair<const char*, const char*> kTexts[] = {
      {"log_level", "log's level can set one of the error|warning|info|debug\xc2\xa0"},
      {"push_max_videos", "max number of push video ,one user can only push one . "},
      {"auto_max_subaudio", "number of user can auto subscribe audio  in the room"},
      {"min_bitrate", "最小码流. 默认是不需要使用，有需要则自己设置 "},
      {"max_bitrate", "最大码流. 默认是不需要使用，有需要则自己设置"},
      {"duration", "duration in minutes, default 5 min (if value is -1 will never to stop)"},
  };
  for (const auto& [name, text] : kTexts) {
    SCOPED_TRACE(name);
    gflags::CommandLineFlagInfo info;
    ASSERT_TRUE(gflags::GetCommandLineFlagInfo(name, &info));
    EXPECT_EQ(info.description, text);
  }
}

TEST(NumCheckerTest, AcceptsZeroAndAboveRejectsNegatives) {
  const std::pair<int, bool> kCases[] = {
      {0, true}, {1, true}, {INT_MAX, true}, {-1, false}, {INT_MIN, false}};
  for (const auto& [value, accepted] : kCases) {
    EXPECT_EQ(numChecker("user_count", value), accepted) << value;
  }
}

// The validator guards the six count flags and nothing else.
TEST_F(SettingsTest, CountFlagsRejectNegativeValues) {
  const char* kCounts[] = {"confnum",         "user_count",      "pull_max_videos", "pull_max_usr",
                           "push_max_videos", "push_max_audios", "decode_check"};
  for (const char* name : kCounts) {
    SCOPED_TRACE(name);
    EXPECT_EQ(gflags::SetCommandLineOption(name, "-1"), "");
    EXPECT_NE(gflags::SetCommandLineOption(name, "0"), "");
    EXPECT_EQ(gflags::GetCommandLineFlagInfoOrDie(name).current_value, "0");
  }
  for (const char* name : {"duration", "statfreq", "min_bitrate", "auto_max_subaudio"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(gflags::SetCommandLineOption(name, "-1"), "");
  }
}

struct QualityCase {
  const char* name;
  VideoQuality level;
  bool valid;
};

// Stable test names (the default printer shows the bytes, pointers included).
void PrintTo(const QualityCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class VideoQualityTest : public ::testing::TestWithParam<QualityCase> {};

TEST_P(VideoQualityTest, MapsNameToLevel) {
  VideoQuality level = kLow;
  EXPECT_EQ(getVideoQuality(GetParam().name, level), GetParam().valid);
  EXPECT_EQ(level, GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(
    Names, VideoQualityTest,
    ::testing::Values(QualityCase{"veryhigh", kVeryHigh, true},
                      QualityCase{"VeryHigh", kVeryHigh, true}, QualityCase{"HIGH", kHigh, true},
                      QualityCase{"middle", kMiddle, true}, QualityCase{"low", kLow, true},
                      QualityCase{"", kMiddle, true}, QualityCase{"ultra", kMiddle, false},
                      QualityCase{"low ", kMiddle, false}));

TEST_F(SettingsTest, ParseWithoutFlagsGivesTheDefaults) {
  Settings settings;
  EXPECT_EQ(settings.source(), Settings::kNone);
  EXPECT_EQ(settings.m_cfg.user_count, -1);

  ASSERT_TRUE(settings.parse());

  EXPECT_EQ(settings.source(), Settings::kArguments);
  EXPECT_EQ(settings.m_mcu, "embedded");
  EXPECT_EQ(settings.m_appkey, "trial_ident");
  EXPECT_EQ(settings.m_secretkey, "spare_value");
  EXPECT_EQ(settings.m_confnum, 15);
  EXPECT_EQ(settings.m_user_count, 2);
  EXPECT_EQ(settings.m_duration, 5);
  EXPECT_EQ(settings.m_statfreq, 3);
  EXPECT_TRUE(settings.m_media_loop);
  EXPECT_TRUE(settings.m_dropdata);
  EXPECT_FALSE(settings.m_usedtls);
  EXPECT_EQ(settings.m_join_interval_ms, 500);

  const std::string suffix =
      "_" + std::to_string(getpid()) + "_[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{3}";
  EXPECT_THAT(settings.m_test_report, MatchesRegex("\\./report_file" + suffix + "\\.txt"));
  EXPECT_THAT(settings.m_log_file, MatchesRegex("\\./log/run" + suffix + "\\.log"));
  // Both names carry the same suffix.
  EXPECT_EQ(settings.m_test_report.substr(13, settings.m_test_report.size() - 17),
            settings.m_log_file.substr(9, settings.m_log_file.size() - 13));
  EXPECT_TRUE(System::dirExists("log"));

  const ConfCfg& cfg = settings.m_cfg;
  EXPECT_EQ(cfg.videoquality, kMiddle);
  EXPECT_EQ(cfg.push_max_videos, 5);
  EXPECT_EQ(cfg.pull_max_videos, 5);
  EXPECT_EQ(cfg.pull_max_usr, 0);
  EXPECT_EQ(cfg.push_max_audios, 0);
  EXPECT_EQ(cfg.user_count, 2);
  EXPECT_EQ(cfg.auto_max_subaudio, 1);
  EXPECT_FALSE(cfg.has_pcm);
  EXPECT_TRUE(cfg.dropdata);
  EXPECT_GE(cfg.create_room_interval, 100);
  EXPECT_LE(cfg.create_room_interval, 200);
}

TEST_F(SettingsTest, ParseCopiesEveryFlagIntoTheRoomRecord) {
  FLAGS_videoquality = "VeryHigh";
  FLAGS_media_pcm_file = "missing.pcm";  // named is enough, it need not exist
  FLAGS_push_max_videos = 3;
  FLAGS_pull_max_videos = 4;
  FLAGS_pull_max_usr = 1;
  FLAGS_push_max_audios = 2;
  FLAGS_user_count = 7;
  FLAGS_min_bitrate = 100;
  FLAGS_max_bitrate = 900;
  FLAGS_auto_max_subaudio = 0;
  FLAGS_auto_cloud_record = true;
  FLAGS_mix_record = true;
  FLAGS_usedtls = true;
  FLAGS_dropdata = false;
  FLAGS_isavcmod = true;
  FLAGS_roomid = "12345";
  FLAGS_log_file = "run";
  FLAGS_join_interval_ms = 20;

  Settings settings;
  ASSERT_TRUE(settings.parse());
  EXPECT_EQ(settings.m_join_interval_ms, 20);

  const ConfCfg& cfg = settings.m_cfg;
  EXPECT_EQ(cfg.videoquality, kVeryHigh);
  EXPECT_TRUE(cfg.has_pcm);
  EXPECT_EQ(cfg.push_max_videos, 3);
  EXPECT_EQ(cfg.pull_max_videos, 4);
  EXPECT_EQ(cfg.pull_max_usr, 1);
  EXPECT_EQ(cfg.push_max_audios, 2);
  EXPECT_EQ(cfg.user_count, 7);
  EXPECT_EQ(cfg.min_bitrate, 100);
  EXPECT_EQ(cfg.max_bitrate, 900);
  EXPECT_EQ(cfg.auto_max_subaudio, 0);
  EXPECT_TRUE(cfg.auto_cloud_record);
  EXPECT_TRUE(cfg.mix_record);
  EXPECT_TRUE(cfg.usedtls);
  EXPECT_FALSE(cfg.dropdata);
  EXPECT_TRUE(cfg.isavcmod);
  EXPECT_EQ(settings.m_roomid, "12345");
  EXPECT_EQ(settings.m_user_count, 7);
  EXPECT_THAT(settings.m_log_file, MatchesRegex("run_.*\\.log"));
}

TEST_F(SettingsTest, UnknownQualityFallsBackToMiddle) {
  FLAGS_videoquality = "ultra";
  Settings settings;
  ASSERT_TRUE(settings.parse());
  EXPECT_EQ(settings.m_cfg.videoquality, kMiddle);
}

// The configuration lines, exactly, at their severities; never the secret.
TEST_F(SettingsTest, ParseLogsItsConfigurationLines) {
  FLAGS_media_file = "clip.mp4";
  FLAGS_videoquality = "ultra";
  FLAGS_isavcmod = true;
  LogCapture log;
  Settings settings;
  ASSERT_TRUE(settings.parse());

  EXPECT_EQ(log.count(google::GLOG_WARNING, "Video quality not valid, using default"), 1);
  const std::string config = "log leve=info realtstamp,log file=" + settings.m_log_file +
                             ",m_media_file=clip.mp4,m_user_count=2,confNum=15,"
                             "m_auto_cloud_record=0,avc mode=1,m_mix_record=0";
  const std::string counts =
      "max_pubvideo:max_subvideo:max_user_sub:user_cout:meidiafile:isloop=5,5,0,2,clip.mp4,1";
  std::vector<std::string> info;
  for (const LogCapture::Line& line : log.lines()) {
    EXPECT_EQ(line.text.find(settings.m_secretkey), std::string::npos) << line.text;
    if (line.text.rfind("log leve=", 0) == 0 || line.text.rfind("max_pubvideo:", 0) == 0) {
      EXPECT_EQ(line.severity, google::GLOG_INFO) << line.text;
      info.push_back(line.text);
    }
  }
  EXPECT_EQ(info, std::vector<std::string>({config, counts}));
}

TEST(SettingsLogTest, RejectionsLogAtError) {
  LogCapture log;
  EXPECT_FALSE(numChecker("user_count", -1));
  EXPECT_FALSE(Settings::checkLogDir(""));
  std::vector<std::string> errors;
  for (const LogCapture::Line& line : log.lines()) {
    if (line.text.rfind("Invalid argument", 0) == 0 || line.text.rfind("log file", 0) == 0) {
      EXPECT_EQ(line.severity, google::GLOG_ERROR) << line.text;
      errors.push_back(line.text);
    }
  }
  EXPECT_EQ(errors,
            std::vector<std::string>({"Invalid argument: user_count=-1", "log file is null!"}));
}

TEST(SettingsSourceTest, Names) {
  EXPECT_EQ(Settings::sourceName(Settings::kArguments), "arguments");
  EXPECT_EQ(Settings::sourceName(Settings::kFile), "file");
  EXPECT_EQ(Settings::sourceName(Settings::kNone), "none");
  EXPECT_EQ(Settings::sourceName(static_cast<Settings::Source>(7)), "none");
}

TEST_F(SettingsTest, UpdateCfgInfoDrawsTheRoomIntervalFromItsRange) {
  Settings settings;
  for (int i = 0; i < 200; ++i) {
    settings.updateCfgInfo(1, 2, 3, 4, 5, "clip.mp4", true);
    ASSERT_GE(settings.m_cfg.create_room_interval, 100);
    ASSERT_LE(settings.m_cfg.create_room_interval, 200);
  }
  EXPECT_EQ(settings.m_cfg.push_max_videos, 1);
  EXPECT_EQ(settings.m_cfg.pull_max_videos, 2);
  EXPECT_EQ(settings.m_cfg.pull_max_usr, 3);
  EXPECT_EQ(settings.m_cfg.push_max_audios, 4);
  EXPECT_EQ(settings.m_cfg.user_count, 5);
}

struct LogDirCase {
  const char* path;
  std::vector<std::string> created;  // in the order they are announced
};

void PrintTo(const LogDirCase& c, std::ostream* os) { *os << c.path; }

class CheckLogDirTest : public SettingsTest, public ::testing::WithParamInterface<LogDirCase> {};

TEST_P(CheckLogDirTest, CreatesEveryDirectoryOnTheWayButNotTheFile) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Settings::checkLogDir(GetParam().path));
  const std::string out = testing::internal::GetCapturedStdout();

  std::string expected;
  for (const std::string& dir : GetParam().created) {
    expected += "log directory '" + dir + "' does not exist, create it.\n";
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
  }
  EXPECT_EQ(out, expected);
  const std::string path = GetParam().path;
  EXPECT_FALSE(System::dirExists(path.c_str())) << "the file stem must not be created";

  // A second walk finds everything in place and says nothing.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Settings::checkLogDir(path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, CheckLogDirTest,
                         ::testing::Values(LogDirCase{"./a/b/run", {"./a", "./a/b"}},
                                           LogDirCase{"run", {}},
                                           LogDirCase{"./log/run", {"./log"}},
                                           LogDirCase{"x/y/z/run", {"x", "x/y", "x/y/z"}},
                                           LogDirCase{"x//run", {"x"}}));

TEST_F(SettingsTest, CheckLogDirWithAbsolutePath) {
  const std::string path = m_dir.file("abs/run");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Settings::checkLogDir(path));
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("'" + m_dir.file("abs") + "'"));
  EXPECT_TRUE(System::dirExists(m_dir.file("abs").c_str()));
}

TEST_F(SettingsTest, CheckLogDirRejectsEmptyPathAndGoesOnAfterFailures) {
  EXPECT_FALSE(Settings::checkLogDir(""));

  // "plain" is a file, so "plain/sub" cannot be made; the walk still ends true.
  FILE* f = std::fopen("plain", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Settings::checkLogDir("plain/sub/run"));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Failed to create log directory: plain/sub\n"));
}

TEST(HideSecretTest, LeavesTheSecretAloneWithoutHelp) {
  gflags::FlagSaver saver;
  FLAGS_secretkey = "given";
  hideSecretFromHelp();
  EXPECT_EQ(FLAGS_secretkey, "given");
}

}  // namespace
}  // namespace BM
