/*
 * Splits a path into folder, base name and extension. The folder keeps its trailing slash and the
 * extension its leading dot, so the parts join without added separators.
 */
#include "rtc_base/pathutils.h"

namespace rtc {

Pathname::Pathname(const std::string& folder, const std::string& filename) {
  SetFolder(folder);
  SetFilename(filename);
}

void Pathname::SetPathname(const std::string& pathname) {
  size_t slash = pathname.rfind('/');
  if (slash == std::string::npos) {
    folder_.clear();
    SetFilename(pathname);
  } else {
    // The slash stays with the folder: "a/b/c.txt" gives "a/b/" and "c.txt".
    folder_ = pathname.substr(0, slash + 1);
    SetFilename(pathname.substr(slash + 1));
  }
}

void Pathname::clear() {
  folder_.clear();
  basename_.clear();
  extension_.clear();
}

void Pathname::SetFolder(const std::string& folder) {
  folder_ = folder;
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

void Pathname::SetExtension(const std::string& extension) {
  extension_ = extension;
  if (!extension_.empty() && extension_[0] != '.') extension_.insert(0, 1, '.');
}

void Pathname::SetFilename(const std::string& filename) {
  size_t dot = filename.rfind('.');
  // A dot in first place belongs to the name, so ".profile" has no extension, while "a.tar.gz"
  // splits into "a.tar" and ".gz".
  if (dot == std::string::npos || dot == 0) {
    basename_ = filename;
    extension_.clear();
  } else {
    basename_ = filename.substr(0, dot);
    extension_ = filename.substr(dot);
  }
}

}  // namespace rtc
