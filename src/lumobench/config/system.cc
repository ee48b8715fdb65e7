#include "lumobench/config/system.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "lumobench/config/settings.h"

namespace {

struct LocalTime {
  std::tm tm;
  int millisecond;
};

LocalTime localNow() {
  timeval now;
  gettimeofday(&now, nullptr);
  LocalTime result;
  localtime_r(&now.tv_sec, &result.tm);
  result.millisecond = static_cast<int>(now.tv_usec / 1000);
  return result;
}

// Why a --flagfile named on the command line cannot be read, or "": the
// flag library skips such a file without a word, and the run would then
// use every default.
std::string flagfileProblem(int argc, char** argv, std::string* name) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.rfind("--", 0) == 0) arg.erase(0, 1);
    if (arg == "-flagfile" && i + 1 < argc) {
      *name = argv[i + 1];
    } else if (arg.rfind("-flagfile=", 0) == 0) {
      *name = arg.substr(std::string("-flagfile=").size());
    } else {
      continue;
    }
    struct stat info;
    if (::stat(name->c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    std::FILE* file = std::fopen(name->c_str(), "r");
    if (file == nullptr) return std::strerror(errno);
    std::fclose(file);
  }
  return "";
}

}  // namespace

constexpr const char* kUsage =
    "load-tests a video-conferencing service: schedules rooms, joins simulated users that "
    "publish and subscribe, writes a report and a summary, and exits 0 when the run passed, 1 "
    "when it failed, 255 when it could not be set up.\n"
    "  lumobench --mcu=embedded --confnum=3 --user_count=2 --media_h264_file=clip.record "
    "--duration=1 [--threshold=p95_join_ms<800]\n"
    "  lumobench --media_file=clip.mp4   (makes the record file ./MP4ToRaw.h264.tmp)";

// --helpshort lists the flags of lumobench itself: the flag library would
// look for them in a file named after the program and find none.
void showShortHelpIfAsked(const char* program) {
  std::string value;
  if (!gflags::GetCommandLineOption("helpshort", &value) || value != "true") return;
  gflags::ShowUsageWithFlagsRestrict(program, "lumobench/config/settings.cc");
  std::exit(1);  // as the flag library's own help flags do
}

bool System::init(int argc, char** argv) {
  std::string flagfile;
  const std::string problem = flagfileProblem(argc, argv, &flagfile);
  if (!problem.empty()) {
    std::fprintf(stderr, "lumobench: flag file %s: %s\n", flagfile.c_str(), problem.c_str());
    return false;
  }
  static std::once_flag usageSet;
  std::call_once(usageSet, [] { gflags::SetUsageMessage(kUsage); });
  gflags::ParseCommandLineNonHelpFlags(&argc, &argv, true);
  BM::hideSecretFromHelp();
  showShortHelpIfAsked(argv[0]);
  gflags::HandleCommandLineHelpFlags();

  if (!dirExists(kLogDir)) {
    std::printf("log directory '%s' does not exist, create it.\n", kLogDir);
    std::fflush(stdout);
    if (!createDir(kLogDir)) {
      std::fprintf(stderr, "Failed to create log directory: %s\n", kLogDir);
      std::exit(-1);
    }
  }
  return initLog(argv[0], kLogDir);
}

std::string System::getCurtime() {
  const LocalTime now = localNow();
  char text[50];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d-%02d:%02d:%02d:%03d", now.tm.tm_year + 1900,
                now.tm.tm_mon + 1, now.tm.tm_mday, now.tm.tm_hour, now.tm.tm_min, now.tm.tm_sec,
                now.millisecond);
  return text;
}

std::string System::getTimes() {
  const LocalTime now = localNow();
  char text[50];
  std::snprintf(text, sizeof(text), "%02d-%02d-%02d-%03d", now.tm.tm_hour, now.tm.tm_min,
                now.tm.tm_sec, now.millisecond);
  return text;
}

bool System::dirExists(const char* path) { return access(path, F_OK) == 0; }

bool System::createDir(const char* path) { return mkdir(path, 0770) == 0; }

bool initLog(const char* programName, const char* logDir) {
  if (!google::IsGoogleLoggingInitialized()) {
    google::InitGoogleLogging(programName);
  }
  gflags::SetCommandLineOption("alsologtostderr", "true");
  gflags::SetCommandLineOption("stderrthreshold", "0");
  gflags::SetCommandLineOption("colorlogtostderr", "true");
  gflags::SetCommandLineOption("log_dir", logDir);
  gflags::SetCommandLineOption("logbuflevel", "-1");
  gflags::SetCommandLineOption("logbufsecs", "1");
  return true;
}
