/*
 * Turns the gflags flags defined here into one Settings object and the ConfCfg that the rooms
 * read. Validators see values while gflags parses the command line; Settings::parse() runs after
 * that, copies the flags through tables, then derives file names, the shard, the thresholds and
 * the room limits. hideSecretFromHelp() belongs between the two, before help output is handled.
 * Repeated --threshold values travel outside the flag itself, in a process-wide list that the
 * validator fills and parse() empties.
 */
#include "lumobench/config/settings.h"

#include <glog/logging.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "lumobench/config/start_time.h"
#include "lumobench/config/system.h"

namespace BM {

DEFINE_string(mcu, "embedded", "mcu address");
DEFINE_string(appkey, "trial_ident", "app key");
DEFINE_string(secretkey, "spare_value", "secret key");
// Units differ between the time flags: seconds here, minutes for duration, milliseconds for
// join_interval_ms. parse() copies the numbers unconverted, so the code that uses a setting has to
// know its unit.
DEFINE_int32(statfreq, 3, "statistic frequency in seconds");
DEFINE_int32(duration, 5, "duration in minutes, default 5 min (if value is -1 will never to stop)");
DEFINE_int32(confnum, 15, "room conference number");
DEFINE_string(log_level, "info realtstamp",
              "log's level can set one of the error|warning|info|debug\u00a0");
DEFINE_string(log_file, "./log/run", "output logs in this directory");
DEFINE_string(videoquality, "middle", "video quality: {low, middle, high, veryhigh}");
DEFINE_string(media_file, "", "input media file ,import video use mp4 file.");
DEFINE_bool(media_loop, true, "false|true ,if loop play meida file,defulat is true");
DEFINE_bool(auto_cloud_record, false, "false|true ,create room by using auto record.");
DEFINE_bool(mix_record, false, "default is false,start mix record if true");
DEFINE_string(test_report, "./report_file", "generate the test report file to in this directory");
DEFINE_string(media_h264_file, "./MP4ToRaw.h264.tmp", "h264 file.");
DEFINE_string(media_pcm_file, "", "pcm file.");
DEFINE_string(mix_record_file, "", "use start mix record tmplete file to replace params.");
DEFINE_int32(user_count, 2, "number of user in the room.");
DEFINE_int32(pull_max_videos, 5, "max number of pull video.");
DEFINE_int32(pull_max_usr, 0,
             "max number of user can subscribe video which have been published in the room.do "
             "not use now!");
DEFINE_int32(push_max_videos, 5, "max number of push video ,one user can only push one . ");
DEFINE_int32(auto_max_subaudio, 1, "number of user can auto subscribe audio  in the room");
DEFINE_int32(min_bitrate, 0, "最小码流. 默认是不需要使用，有需要则自己设置 ");
DEFINE_int32(max_bitrate, 0, "最大码流. 默认是不需要使用，有需要则自己设置");
DEFINE_string(roomid, "", "setting a valid roomid");
DEFINE_int32(push_max_audios, 0, "max number of push audio.");
DEFINE_bool(usedtls, false, "use dtls ,default is false.");
DEFINE_bool(dropdata, true, "subscribe remote will drop received data,default is true");
DEFINE_bool(isavcmod, false,
            "default is false,only sub the one mixed video stream if true,else sub all video "
            "streams.");
DEFINE_int32(metrics_port, 0,
             "port of an HTTP endpoint serving the run's statistics in the Prometheus text "
             "format, 0 for none");
// The loopback default answers only clients on the same machine; a Prometheus server elsewhere
// needs an address it can reach.
DEFINE_string(metrics_address, "127.0.0.1", "address the metrics endpoint listens on");
DEFINE_bool(html_report, false,
            "at the end of the run, write an HTML page with plots of the statistics beside the "
            "report");
DEFINE_int32(decode_check, 0,
             "number of subscribers that decode the video they receive (libavcodec) and count "
             "decoded frames and decode errors, 0 for none");
DEFINE_int32(join_interval_ms, 500,
             "ms between the join ticks; users still join one at a time, each after the "
             "previous one's result");
DEFINE_string(shard, "",
              "I/N: run shard I (from 0) of N of the test: rooms I, I+N, I+2N, ... of --confnum "
              "(with --roomid, that share of the room's users); auto: the index and count of a "
              "Kubernetes Indexed Job (JOB_COMPLETION_INDEX, LUMO_SHARD_COUNT) or a Slurm job "
              "array (SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_COUNT)");
DEFINE_string(start_at, "",
              "set up, then start the first room at this time: ms since the Unix epoch or "
              "ISO-8601 with a zone (2026-01-03T09:00:00Z); a time in the past starts at once");
DEFINE_bool(check_flags, false,
            "validate the flags and files, then exit with 0 when they are good (255 if not) "
            "without running");

DEFINE_string(threshold, "",
              "METRIC OP NUMBER, e.g. p95_join_ms<800: the run fails (exit status 1) when one is "
              "broken; repeatable and comma-separated. OP: <, <=, >, >=. METRIC: join_success "
              "(users joined / asked), recv_ratio (video bytes received / what the "
              "subscriptions should have carried), p50_join_ms, p95_join_ms, p99_join_ms, "
              "failures (failed rooms and joins, drops, refused publications and "
              "subscriptions), p95_latency_ms, freeze_ratio, loss_pct, send_dropped (packets "
              "lumobench built but could not send). Defaults, unless the "
              "same metric is given: join_success>=1, recv_ratio>=0.95");

DEFINE_string(stats_rows, "user",
              "rows of the statistics over time: user (one per user per period), room (one per "
              "room, its users added up) or run (one per period)");

namespace {

// Every value --threshold was given, in order: the flag library keeps only
// the last one of a repeated flag, so its validator collects them.
std::vector<std::string>& givenThresholds() {
  // A function-local static is built on first use, so the list is ready whenever a validator runs,
  // whatever the order in which globals are initialised.
  static std::vector<std::string> given;
  return given;
}

// Accepts every text, since the syntax is checked later by parseThresholds(), whose error parse()
// can report. An empty value, such as the flag's default, adds no entry.
bool collectThreshold(const char* /*flagname*/, const std::string& value) {
  if (!value.empty()) givenThresholds().push_back(value);
  return true;
}

}  // namespace

// gflags calls the validator for values that go through its own parsing and setters. A direct
// assignment to FLAGS_threshold bypasses it, which is why parse() also looks at the flag.
DEFINE_validator(threshold, &collectThreshold);

// Zero passes. On false gflags refuses the value, and during command-line parsing it ends the
// process, so parse() does not see a negative count given there.
bool numChecker(const char* flagname, int value) {
  if (value >= 0) {
    return true;
  }
  LOG(ERROR) << "Invalid argument: " << flagname << "=" << value;
  return false;
}

// Unlike numChecker it also refuses 0, which is no usable period for a repeating tick.
bool positiveChecker(const char* flagname, int value) {
  if (value > 0) {
    return true;
  }
  LOG(ERROR) << "Invalid argument: " << flagname << "=" << value;
  return false;
}

// 65535 is the highest TCP port; 0 has to pass because it turns the endpoint off.
bool portChecker(const char* flagname, int value) {
  if (value >= 0 && value <= 65535) {
    return true;
  }
  LOG(ERROR) << "Invalid argument: " << flagname << "=" << value;
  return false;
}

// These registrations run during static initialisation, before main() parses anything. duration
// must stay out of the numChecker list, because its negative values have a meaning: no time limit.
DEFINE_validator(confnum, &numChecker);
DEFINE_validator(user_count, &numChecker);
DEFINE_validator(pull_max_videos, &numChecker);
DEFINE_validator(pull_max_usr, &numChecker);
DEFINE_validator(push_max_videos, &numChecker);
DEFINE_validator(push_max_audios, &numChecker);
DEFINE_validator(metrics_port, &portChecker);
DEFINE_validator(join_interval_ms, &positiveChecker);
DEFINE_validator(decode_check, &numChecker);

// The level is set to middle before anything is compared, so the caller has a usable value even
// when the result is false. The name is taken by value, so lowering its case leaves the caller's
// string alone: "HIGH" gives kHigh.
bool getVideoQuality(std::string name, VideoQuality& level) {
  level = kMiddle;
  for (char& c : name) {
    // std::tolower is undefined for negative values other than EOF, and a plain char above 127 may
    // be negative, hence the cast to unsigned char first.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (name.empty() || name == "middle") {
    return true;
  }
  if (name == "veryhigh") {
    level = kVeryHigh;
  } else if (name == "high") {
    level = kHigh;
  } else if (name == "low") {
    level = kLow;
  } else {
    return false;
  }
  return true;
}

namespace {

// The flags whose presence makes the flag library print flags and exit.
constexpr const char* kHelpFlags[] = {"help",   "helpfull",  "helpshort",  "helpxml",
                                      "helpon", "helpmatch", "helppackage"};
// The fixed length keeps even the length of the real secret out of the output.
constexpr const char* kHiddenSecret = "********";

// Looks at whether a help flag has been set, so the flags must already be parsed but not yet acted
// on. A name that gflags does not know is skipped.
bool helpRequested() {
  for (const char* name : kHelpFlags) {
    gflags::CommandLineFlagInfo info;
    if (gflags::GetCommandLineFlagInfo(name, &info) && !info.is_default) {
      return true;
    }
  }
  return false;
}

// "_<pid>_<time of day>", which keeps the files of concurrent runs apart.
std::string uniqueSuffix() {
  // The buffer is ample: a pid and a time of day need about 25 characters, for example
  // "_4711_09-08-07-006".
  char suffix[100];
  std::snprintf(suffix, sizeof(suffix), "_%d_%s", static_cast<int>(getpid()),
                System::getTimes().c_str());
  return suffix;
}

}  // namespace

void hideSecretFromHelp() {
  // Without this return an ordinary run would lose its key, because parse() later copies
  // FLAGS_secretkey into m_secretkey.
  if (!helpRequested()) {
    return;
  }
  // Both the default and the current value are shown by the help output.
  gflags::SetCommandLineOptionWithMode("secretkey", kHiddenSecret, gflags::SET_FLAGS_DEFAULT);
  // Changing the default leaves a value given on the command line as it is, so the current value
  // needs its own call.
  gflags::SetCommandLineOption("secretkey", kHiddenSecret);
}

namespace {

// A flag whose value a setting takes unchanged.
template <typename T, typename Owner>
struct FlagCopy {
  // A reference, not a copy: the tables in parse() are static and built once, yet each parse()
  // reads the flags' present values through them.
  const T& flag;
  T Owner::*setting;
};

// One table holds one value type and one owner type, so a row that pairs a flag with a field of
// another type does not compile. The array length N is deduced, so adding a row is enough.
template <typename T, typename Owner, size_t N>
void copyFlags(const FlagCopy<T, Owner> (&table)[N], Owner& owner) {
  for (const FlagCopy<T, Owner>& row : table) {
    owner.*row.setting = row.flag;
  }
}

}  // namespace

namespace {

// What the flags --shard and --start_at mean, checked against the rest of
// the test; false with the reason in `error` when they cannot be run.
bool parseDistribution(Settings& settings, std::string* error) {
  // Needs m_roomid, m_user_count and m_confnum, so the flag tables must have been copied first.
  // The environment is passed in as a function, which parseShardPlan() uses for "auto".
  if (!parseShardPlan(
          FLAGS_shard, [](const char* name) { return std::getenv(name); }, &settings.m_shard,
          error)) {
    return false;
  }
  if (!parseStartTime(FLAGS_start_at, &settings.m_start_at_ms, error)) return false;
  const ShardPlan& shard = settings.m_shard;
  const bool givenRoom = !settings.m_roomid.empty();
  // Shards split the users when they all share one given room, and otherwise split the rooms.
  const int items = givenRoom ? settings.m_user_count : settings.m_confnum;
  // With 15 rooms, shard 1/4 gets (15 - 1 + 3) / 4 = 4 of them: 1, 5, 9 and 13. With 3 rooms,
  // shard 3/4 gets none and is refused. A total of 0 is let through, since then no shard has work.
  if (shard.sharded() && items > 0 && shard.shareOf(items) == 0) {
    *error = "--shard=" + shard.text() + ": " + std::to_string(shard.count) + " shards for " +
             std::to_string(items) + (givenRoom ? " users of --roomid" : " rooms (--confnum)") +
             " leave shard " + std::to_string(shard.index) + " with nothing to run";
    return false;
  }
  return true;
}

}  // namespace

// On false the fields copied so far keep their new values, so the object should not be used for a
// run.
bool Settings::parse() {
  // Flags without a row in these tables are read by name further down: videoquality, check_flags,
  // shard, start_at, threshold, stats_rows and the four push and pull limits.
  static const FlagCopy<std::string, Settings> kTexts[] = {
      {FLAGS_mcu, &Settings::m_mcu},
      {FLAGS_appkey, &Settings::m_appkey},
      {FLAGS_secretkey, &Settings::m_secretkey},
      {FLAGS_log_level, &Settings::m_log_level},
      {FLAGS_log_file, &Settings::m_log_file},
      {FLAGS_media_file, &Settings::m_media_file},
      {FLAGS_test_report, &Settings::m_test_report},
      {FLAGS_mix_record_file, &Settings::m_mix_record_file},
      {FLAGS_roomid, &Settings::m_roomid},
      {FLAGS_media_h264_file, &Settings::m_media_h264_file},
      {FLAGS_media_pcm_file, &Settings::m_media_pcm_file},
      {FLAGS_metrics_address, &Settings::m_metrics_address},
  };
  static const FlagCopy<int32_t, Settings> kNumbers[] = {
      {FLAGS_statfreq, &Settings::m_statfreq},
      {FLAGS_duration, &Settings::m_duration},
      {FLAGS_confnum, &Settings::m_confnum},
      {FLAGS_user_count, &Settings::m_user_count},
      {FLAGS_metrics_port, &Settings::m_metrics_port},
      {FLAGS_join_interval_ms, &Settings::m_join_interval_ms},
      {FLAGS_decode_check, &Settings::m_decode_check},
  };
  static const FlagCopy<bool, Settings> kSwitches[] = {
      {FLAGS_media_loop, &Settings::m_media_loop},
      {FLAGS_auto_cloud_record, &Settings::m_auto_cloud_record},
      {FLAGS_mix_record, &Settings::m_mix_record},
      {FLAGS_usedtls, &Settings::m_usedtls},
      {FLAGS_dropdata, &Settings::m_dropdata},
      {FLAGS_isavcmod, &Settings::m_isavcmod},
      {FLAGS_html_report, &Settings::m_html_report},
  };
  // What every room reads straight from the flags.
  static const FlagCopy<int32_t, ConfCfg> kRoomNumbers[] = {
      {FLAGS_auto_max_subaudio, &ConfCfg::auto_max_subaudio},
      {FLAGS_min_bitrate, &ConfCfg::min_bitrate},
      {FLAGS_max_bitrate, &ConfCfg::max_bitrate},
  };
  // These five flags also go to Settings through kSwitches. The two copies are independent, so
  // changing one after parse() does not change the other.
  static const FlagCopy<bool, ConfCfg> kRoomSwitches[] = {
      {FLAGS_auto_cloud_record, &ConfCfg::auto_cloud_record},
      {FLAGS_mix_record, &ConfCfg::mix_record},
      {FLAGS_usedtls, &ConfCfg::usedtls},
      {FLAGS_dropdata, &ConfCfg::dropdata},
      {FLAGS_isavcmod, &ConfCfg::isavcmod},
  };
  // The copies come first because the later steps read the fields. They also reset the file names,
  // so a second parse() does not append a second suffix to the first.
  copyFlags(kTexts, *this);
  copyFlags(kNumbers, *this);
  copyFlags(kSwitches, *this);
  copyFlags(kRoomNumbers, m_cfg);
  copyFlags(kRoomSwitches, m_cfg);

  // The suffix added below contains no slash, so the directories are the same with or without it.
  checkLogDir(m_log_file);
  // One suffix serves both files, so a run's report and log can be matched by name: "./log/run"
  // becomes, say, "./log/run_4711_09-08-07-006.log".
  const std::string suffix = uniqueSuffix();
  m_test_report += suffix + ".txt";
  m_log_file += suffix + ".log";
  m_cfg.has_pcm = !m_media_pcm_file.empty();
  // An unknown quality is only a warning: the level is already middle and parsing goes on.
  if (!getVideoQuality(FLAGS_videoquality, m_cfg.videoquality)) {
    LOG(WARNING) << "Video quality not valid, using default";
  }
  m_check_flags = FLAGS_check_flags;
  std::string error;
  if (!parseDistribution(*this, &error)) {
    LOG(ERROR) << error;
    std::fprintf(stderr, "lumobench: %s\n", error.c_str());
    return false;
  }
  // Must follow parseDistribution(), which fills m_shard. Shard 1/4 gives "-s1", so ids from
  // different shards do not collide.
  m_cfg.id_tag = m_shard.idTag();
  // Those given since the last parse; a value set without the flag
  // library's setters (as tests do) counts alone.
  std::vector<std::string> thresholds;
  // The swap also empties the shared list; the values keep the order in which they were given.
  thresholds.swap(givenThresholds());
  if (thresholds.empty() && !FLAGS_threshold.empty()) thresholds.push_back(FLAGS_threshold);
  if (!parseStatsRows(FLAGS_stats_rows, &m_stats_rows)) {
    error = "--stats_rows=" + FLAGS_stats_rows + ": not user, room or run";
    LOG(ERROR) << error;
    std::fprintf(stderr, "lumobench: %s\n", error.c_str());
    return false;
  }
  if (!parseThresholds(thresholds, &m_thresholds, &error)) {
    LOG(ERROR) << error;
    std::fprintf(stderr, "lumobench: %s\n", error.c_str());
    return false;
  }
  // Reached only when every check has passed; after a failed first parse() the source is still
  // kNone.
  m_source = kArguments;

  // The secret key must stay out of this line.
  LOG(INFO) << "log leve=" << m_log_level << ",log file=" << m_log_file
            << ",m_media_file=" << m_media_file << ",m_user_count=" << m_user_count
            << ",confNum=" << m_confnum << ",m_auto_cloud_record=" << m_auto_cloud_record
            << ",avc mode=" << m_isavcmod << ",m_mix_record=" << m_mix_record;

  updateCfgInfo(FLAGS_push_max_videos, FLAGS_pull_max_videos, FLAGS_pull_max_usr,
                FLAGS_push_max_audios, m_user_count, m_media_file, m_media_loop);
  return m_source != kNone;
}

std::string Settings::sourceName(Source source) {
  switch (source) {
    case kArguments:
      return "arguments";
    case kFile:
      return "file";
    default:
      return "none";
  }
}

// mediafile and isloop are only logged; the other values go into m_cfg.
void Settings::updateCfgInfo(int max_pubvideo, int max_subvideo, int max_user_sub, int max_pubaudio,
                             int user_count, std::string mediafile, bool isloop) {
  LOG(INFO) << "max_pubvideo:max_subvideo:max_user_sub:user_cout:meidiafile:isloop=" << max_pubvideo
            << "," << max_subvideo << "," << max_user_sub << "," << user_count << "," << mediafile
            << "," << isloop;
  m_cfg.push_max_videos = max_pubvideo;
  m_cfg.pull_max_videos = max_subvideo;
  m_cfg.pull_max_usr = max_user_sub;
  m_cfg.push_max_audios = max_pubaudio;
  // This is the count for the whole room, even when the shard runs only part of its users.
  m_cfg.user_count = user_count;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // The remainder is 0 to 100, so a rand() of 250 gives 48 + 100 = 148 ms.
  m_cfg.create_room_interval = std::rand() % 101 + 100;
}

// Walks from the shortest prefix to the longest, because createDir() needs the parent to exist.
// For "./log/run" it skips "." and creates "./log" if missing; "run" is not touched.
bool Settings::checkLogDir(const std::string& path) {
  if (path.empty()) {
    LOG(ERROR) << "log file is null!";
    return false;
  }
  // Every prefix that ends just before a '/' is a directory on the way to
  // the file; the last component is the file name stem and is left alone.
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    // The prefix is empty when the path starts with '/', as the root itself needs no creating.
    if (dir.empty() || dir == "." || System::dirExists(dir.c_str())) {
      continue;
    }
    std::printf("log directory '%s' does not exist, create it.\n", dir.c_str());
    std::fflush(stdout);
    // A failure is reported but does not end the walk or change the result, so true does not mean
    // that the directories exist.
    if (!System::createDir(dir.c_str())) {
      std::fprintf(stderr, "Failed to create log directory: %s\n", dir.c_str());
    }
  }
  return true;
}

}  // namespace BM
