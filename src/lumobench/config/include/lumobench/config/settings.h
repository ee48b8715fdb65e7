// The settings of one benchmark run, taken from the command-line flags.
#ifndef LUMOBENCH_SETTINGS_H_
#define LUMOBENCH_SETTINGS_H_

#include <gflags/gflags.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumobench/config/shard_plan.h"
#include "lumobench/stats/stats_rows.h"
#include "lumobench/stats/thresholds.h"

namespace BM {

// Every flag of lumobench, defined in settings.cc.
DECLARE_string(mcu);
DECLARE_string(appkey);
DECLARE_string(secretkey);
DECLARE_int32(statfreq);
DECLARE_int32(duration);
DECLARE_int32(confnum);
DECLARE_string(log_level);
DECLARE_string(log_file);
DECLARE_string(videoquality);
DECLARE_string(media_file);
DECLARE_bool(media_loop);
DECLARE_bool(auto_cloud_record);
DECLARE_bool(mix_record);
DECLARE_string(test_report);
DECLARE_string(media_h264_file);
DECLARE_string(media_pcm_file);
DECLARE_string(mix_record_file);
DECLARE_int32(user_count);
DECLARE_int32(pull_max_videos);
DECLARE_int32(pull_max_usr);
DECLARE_int32(push_max_videos);
DECLARE_int32(auto_max_subaudio);
DECLARE_int32(min_bitrate);
DECLARE_int32(max_bitrate);
DECLARE_string(roomid);
DECLARE_int32(push_max_audios);
DECLARE_bool(usedtls);
DECLARE_bool(dropdata);
DECLARE_bool(isavcmod);
DECLARE_int32(metrics_port);
DECLARE_string(metrics_address);
DECLARE_bool(html_report);
DECLARE_int32(decode_check);
DECLARE_int32(join_interval_ms);
DECLARE_string(shard);
DECLARE_string(start_at);
DECLARE_bool(check_flags);
DECLARE_string(threshold);
DECLARE_string(stats_rows);

// Capture quality of the published video; a Client uses the level as the
// index into its capture sizes (1920x1080, 1280x720, 640x480, 320x240).
enum VideoQuality {
  kVeryHigh = 0,
  kHigh = 1,
  kMiddle = 2,
  kLow = 3,
};

// The per-room configuration every Conference reads for the whole run.
struct ConfCfg {
  VideoQuality videoquality = kMiddle;
  int push_max_videos = -1;
  int pull_max_videos = -1;
  int pull_max_usr = -1;
  int push_max_audios = -1;
  int user_count = -1;
  int min_bitrate = 0;
  int max_bitrate = 0;
  int create_room_interval = 0;  // ms between room creations, 100 to 200
  bool auto_cloud_record = false;
  bool mix_record = false;
  int auto_max_subaudio = 0;
  bool has_pcm = false;  // a PCM file is named: users publish audio
  bool usedtls = false;
  bool dropdata = false;
  bool isavcmod = false;
  std::string id_tag;  // appended to user ids and names: the shard ("-s1"), if any
};

// Validator of the count flags: negative counts are rejected.
bool numChecker(const char* flagname, int value);
// Validator of the metrics port: 0 to 65535.
bool portChecker(const char* flagname, int value);
// Validator of periods: only positive values.
bool positiveChecker(const char* flagname, int value);

// Maps a quality name (any case) to its level. An empty name gives middle;
// an unknown name gives middle and returns false.
bool getVideoQuality(std::string name, VideoQuality& level);

// Keeps the secret out of the flag library's help output, which shows the
// default and the current value of every flag. Call it after parsing the
// command line without the help flags, and before handling them.
void hideSecretFromHelp();

class Settings {
 public:
  enum Source {
    kNone = 0,
    kFile = 1,
    kArguments = 2,
  };

  Settings() = default;

  // Copies the parsed flags in and derives the per-run file names.
  bool parse();
  Source source() const { return m_source; }
  static std::string sourceName(Source source);

  void updateCfgInfo(int max_pubvideo, int max_subvideo, int max_user_sub, int max_pubaudio,
                     int user_count, std::string mediafile, bool isloop);

  // Creates every missing directory on the way to the file `path`.
  // Returns false only for an empty path.
  static bool checkLogDir(const std::string& path);

  std::string m_mcu;
  std::string m_appkey;
  std::string m_secretkey;  // never logged or printed
  int m_statfreq = 0;
  int m_duration = 0;  // minutes; below 1 runs without a time limit
  int m_confnum = 0;
  ConfCfg m_cfg;
  std::string m_log_level;
  std::string m_log_file;  // with the per-run suffix and ".log"
  std::string m_media_file;
  int m_user_count = 0;
  bool m_media_loop = false;
  std::string m_test_report;  // with the per-run suffix and ".txt"
  std::string m_roomid;
  std::string m_media_h264_file;
  std::string m_media_pcm_file;
  std::string m_mix_record_file;
  bool m_auto_cloud_record = false;
  bool m_mix_record = false;
  bool m_usedtls = false;
  bool m_dropdata = false;
  bool m_isavcmod = false;
  int m_metrics_port = 0;  // 0: no metrics endpoint
  std::string m_metrics_address;
  bool m_html_report = false;
  int m_join_interval_ms = 500;               // period of the join ticks
  int m_decode_check = 0;                     // subscribers that decode what they receive
  ShardPlan m_shard;                          // this process's share of the test
  int64_t m_start_at_ms = 0;                  // ms since the epoch to start at; 0: at once
  bool m_check_flags = false;                 // validate everything, then exit
  StatsRows m_stats_rows = StatsRows::kUser;  // rows of the time series
  std::vector<Threshold> m_thresholds;        // what makes the run pass, defaults included
  Source m_source = kNone;
};

}  // namespace BM

#endif  // LUMOBENCH_SETTINGS_H_
