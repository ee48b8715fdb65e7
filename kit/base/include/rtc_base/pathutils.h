// A file path split into folder (with its trailing "/"), base name and
// extension (with its dot): "log/run_1.log" is "log/", "run_1", ".log".
// A leading dot does not start an extension (".profile" has none).
#ifndef KIT_RTC_BASE_PATHUTILS_H_
#define KIT_RTC_BASE_PATHUTILS_H_

#include <string>

namespace rtc {

class Pathname {
 public:
  Pathname() = default;
  explicit Pathname(const std::string& pathname) { SetPathname(pathname); }
  Pathname(const std::string& folder, const std::string& filename);

  void SetPathname(const std::string& pathname);
  std::string pathname() const { return folder_ + basename_ + extension_; }
  bool empty() const { return folder_.empty() && basename_.empty() && extension_.empty(); }
  void clear();

  const std::string& folder() const { return folder_; }
  // A non-empty folder gets a trailing "/".
  void SetFolder(const std::string& folder);

  const std::string& basename() const { return basename_; }
  void SetBasename(const std::string& basename) { basename_ = basename; }

  const std::string& extension() const { return extension_; }
  // A non-empty extension gets a leading dot.
  void SetExtension(const std::string& extension);

  std::string filename() const { return basename_ + extension_; }
  void SetFilename(const std::string& filename);

 private:
  std::string folder_;
  std::string basename_;
  std::string extension_;
};

}  // namespace rtc

#endif  // KIT_RTC_BASE_PATHUTILS_H_
