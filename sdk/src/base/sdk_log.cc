#include "base/sdk_log.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

namespace lumo {
namespace {

const char* levelLetter(LogLevel level) {
  switch (level) {
    case LogLevel::kVerbose:
      return "V";
    case LogLevel::kDebug:
      return "D";
    case LogLevel::kInfo:
      return "I";
    case LogLevel::kWarning:
      return "W";
    case LogLevel::kError:
      return "E";
  }
  return "?";
}

bool parseLevelWord(const std::string& word, int* level) {
  static const struct {
    const char* name;
    LogLevel level;
  } kNames[] = {{"verbose", LogLevel::kVerbose},
                {"debug", LogLevel::kDebug},
                {"info", LogLevel::kInfo},
                {"warning", LogLevel::kWarning},
                {"error", LogLevel::kError}};
  for (const auto& entry : kNames) {
    if (word == entry.name) {
      *level = static_cast<int>(entry.level);
      return true;
    }
  }
  return false;
}

// mkdir -p of the folder part of path.
void makeParentDirs(const std::string& path) {
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    ::mkdir(path.substr(0, pos).c_str(), 0755);
  }
}

std::string timeStamp(bool wallClock) {
  char text[64];
  if (wallClock) {
    timeval now;
    gettimeofday(&now, nullptr);
    tm local;
    localtime_r(&now.tv_sec, &local);
    size_t n = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    snprintf(text + n, sizeof text - n, ".%03ld", static_cast<long>(now.tv_usec / 1000));
  } else {
    static const auto start = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
             static_cast<long long>(ms % 1000));
  }
  return text;
}

}  // namespace

SdkLog& SdkLog::get() {
  static SdkLog* const log = new SdkLog();  // used until the very end of the process
  return *log;
}

bool SdkLog::configure(const std::string& level, const std::string& file, std::string* error) {
  int newLevel = static_cast<int>(LogLevel::kInfo);
  bool wallClock = false;
  std::istringstream words(level);
  for (std::string word; words >> word;) {
    if (word == "realtstamp") {
      wallClock = true;
    } else if (!parseLevelWord(word, &newLevel)) {
      if (error) *error = "unknown log level word '" + word + "'";
      return false;
    }
  }
  FILE* opened = nullptr;
  if (!file.empty()) {
    makeParentDirs(file);
    opened = fopen(file.c_str(), "a");
    if (!opened) {
      if (error) *error = "cannot open log file " + file + ": " + strerror(errno);
      return false;
    }
  }
  rtc::MutexLock lock(&mutex_);
  if (file_) fclose(file_);
  file_ = opened;
  level_ = newLevel;
  wallClock_ = wallClock;
  updateThreshold();
  return true;
}

void SdkLog::setConsole(bool on) {
  rtc::MutexLock lock(&mutex_);
  console_ = on;
  updateThreshold();
}

void SdkLog::updateThreshold() {
  threshold_.store(file_ || console_ ? level_ : kOff, std::memory_order_relaxed);
}

void SdkLog::write(LogLevel level, const char* file, int line, const std::string& text) {
  const char* base = strrchr(file, '/');
  base = base ? base + 1 : file;
  rtc::MutexLock lock(&mutex_);
  if (static_cast<int>(level) < level_ || (!file_ && !console_)) return;
  const std::string stamp = timeStamp(wallClock_);
  if (file_) {
    fprintf(file_, "%s %s [lumo] %s:%d %s\n", stamp.c_str(), levelLetter(level), base, line,
            text.c_str());
    fflush(file_);
  }
  if (console_) {
    fprintf(stderr, "%s %s [lumo] %s:%d %s\n", stamp.c_str(), levelLetter(level), base, line,
            text.c_str());
  }
}

}  // namespace lumo
