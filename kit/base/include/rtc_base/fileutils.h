// The kit's file system: folders, renames, sizes and the running program's
// location. No function throws; failures return false.
#ifndef KIT_RTC_BASE_FILEUTILS_H_
#define KIT_RTC_BASE_FILEUTILS_H_

#include <cstddef>
#include <string>

#include "rtc_base/pathutils.h"

namespace rtc {

class Filesystem {
 public:
  // Creates the folder and any missing parents; true when it exists after.
  static bool CreateFolder(const std::string& folder);
  // Renames (moves) a file or folder; replaces an existing file at new_path.
  static bool MoveFile(const std::string& old_path, const std::string& new_path);
  static bool DeleteFile(const std::string& path);
  static bool IsFile(const std::string& path);
  static bool IsFolder(const std::string& path);
  static bool GetFileSize(const std::string& path, size_t* size);
  // The full path of the running program.
  static bool GetAppPathname(Pathname* path);
  // Its folder, with a trailing "/"; "./" when it cannot be found.
  static std::string GetAppFolder();
};

}  // namespace rtc

#endif  // KIT_RTC_BASE_FILEUTILS_H_
