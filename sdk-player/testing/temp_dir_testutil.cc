/*
 * Makes a uniquely named folder under /tmp with mkdtemp and deletes the whole tree on destruction.
 */
#include "temp_dir_testutil.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace playertest {

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  buffer.push_back('\0');
  // On failure path_ stays empty, and the destructor then removes nothing.
  if (const char* made = mkdtemp(buffer.data())) path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace playertest
