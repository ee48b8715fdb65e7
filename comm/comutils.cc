/*
 * Formats clock seconds as local time, rewrites path strings in place, lists and renames files,
 * and tests a block of samples for silence. Both time formatters end in one body, and the
 * temporary names take their number from the same clock call. The path helpers edit the caller's
 * string and share one loop that turns backslashes into slashes. No function here keeps data
 * between calls.
 */
#include "comm/comutils.h"

#include <ctime>
#include <filesystem>

#include "comm/cominternal.h"
#include "comm/inputcheck.h"
#include "rtc_base/fileutils.h"
#include "rtc_base/logging.h"
#include "rtc_base/pathutils.h"

namespace zarvo {

namespace {

void backslashesToSlashes(std::string& path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
}

}  // namespace

unsigned long utcsec4now() { return static_cast<unsigned long>(time(nullptr)); }

std::string time2String(unsigned long t, bool withDate) {
  int ignored = 0;
  return time2StringJudegSecond(t, withDate, ignored);
}

std::string time2StringJudegSecond(unsigned long t, bool withDate, int& second) {
  time_t secs = static_cast<time_t>(t);
  struct tm tm = {};
  localtime_r(&secs, &tm);
  second = tm.tm_sec;
  char buf[64];
  if (withDate) {
    snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  } else {
    snprintf(buf, sizeof(buf), "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  return buf;
}

int getFilesInDir(const std::string& dir, const std::string& suffix,
                  std::vector<std::string>& names) {
  if (InputStringArgValid(dir) != 0) {
    RTC_LOG_F(LS_ERROR) << "comm/comutils.cc"
                        << ":" << __LINE__ << ", "
                        << " Failed: "
                        << "(RT_FAILED(rv))";
    return kErrInvalidArgument;
  }
  std::string folder = dir;
  normalizePathname(folder, true);
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder that cannot be opened leaves ec set, so the loop makes no pass and the result is
  // still 0. A failing increment ends the loop too and keeps the names found so far.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, so that a failed type query does not end the listing; is_directory then
    // returns false and the entry counts as a file.
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    std::string name = it->path().filename().string();
    if (suffix.empty() || EndsWith(name, suffix)) names.push_back(name);
    RTC_LOG_F(LS_VERBOSE) << "item: " << name;
  }
  return 0;
}

void normalizePathname(std::string& path, bool endWithSlash) {
  if (path.empty()) return;
  backslashesToSlashes(path);
  if (endWithSlash && path.back() != '/') path += '/';
}

void normalizeFileNameWithExt(std::string& path, const std::string& ext, std::string suffix) {
  // Looks for both separators because backslashes are converted only in the last step, which also
  // covers those in suffix and ext.
  size_t separator = path.find_last_of("/\\");
  size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  // May lie in a folder name: in "a.d/b" the dot is at 1 and the name starts at 4, so nothing is
  // cut.
  size_t dot = path.rfind('.');
  // A dot that starts the file name begins no extension.
  if (dot != std::string::npos && dot > name_start) path.erase(dot);
  if (!suffix.empty()) path += suffix;
  if (!ext.empty()) path += ext;
  backslashesToSlashes(path);
}

void moveFile(const std::string& from, const std::string& to) {
  rtc::Filesystem::MoveFile(from, to);
}

void moveFileWithAppend(const std::string& path, const std::string& suffix) {
  rtc::Pathname target(path);
  target.SetBasename(target.basename() + suffix);
  moveFile(path, target.pathname());
}

std::string getTempName(const std::string& prefix) {
  char seconds[24];
  snprintf(seconds, sizeof(seconds), "%d", static_cast<int>(utcsec4now()));
  return prefix + seconds;
}

std::string getTempFilename(const std::string& prefix) { return getAppDir() + getTempName(prefix); }

bool ismemoZero(const short* samples, unsigned int count) {
  for (unsigned int i = 0; i < count; ++i) {
    if (samples[i] != 0) return false;
  }
  return true;
}

}  // namespace zarvo
