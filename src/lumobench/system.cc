#include "lumobench/system.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "lumobench/settings.h"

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

}  // namespace

bool System::init(int argc, char** argv) {
  gflags::ParseCommandLineNonHelpFlags(&argc, &argv, true);
  BM::hideSecretFromHelp();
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
