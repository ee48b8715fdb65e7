/*
 * Carries out file system requests through direct POSIX calls and turns their failures into false.
 */
#include "rtc_base/fileutils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace rtc {

bool Filesystem::CreateFolder(const std::string& folder) {
  if (folder.empty()) return false;
  // Each prefix ending at a "/" is a parent to create first.
  for (size_t pos = folder.find('/', 1); pos != std::string::npos;
       pos = folder.find('/', pos + 1)) {
    // The search starts at 1 to skip a leading "/", so "/a/b" makes "/a" here and "/a/b" after the
    // loop.
    std::string parent = folder.substr(0, pos);
    if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  // EEXIST also covers a plain file of that name, so this last check confirms that a folder is
  // there.
  return IsFolder(folder);
}

bool Filesystem::MoveFile(const std::string& old_path, const std::string& new_path) {
  // rename works only within one file system; a move to another returns false.
  return rename(old_path.c_str(), new_path.c_str()) == 0;
}

bool Filesystem::DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool Filesystem::IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Filesystem::IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Filesystem::GetFileSize(const std::string& path, size_t* size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *size = static_cast<size_t>(st.st_size);
  return true;
}

bool Filesystem::GetAppPathname(Pathname* path) {
  char buf[PATH_MAX];
  // readlink adds no terminator, so the returned length has to bound the string.
  ssize_t len = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (len <= 0) return false;
  path->SetPathname(std::string(buf, static_cast<size_t>(len)));
  return true;
}

std::string Filesystem::GetAppFolder() {
  Pathname path;
  if (!GetAppPathname(&path) || path.folder().empty()) return "./";
  return path.folder();
}

}  // namespace rtc
