#include "log_testutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zarvo {
namespace testing {

TempFolder::TempFolder() {
  char tmpl[] = "/tmp/clipdeck_comm.XXXXXX";
  if (mkdtemp(tmpl)) path_ = std::string(tmpl) + "/";
}

TempFolder::~TempFolder() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace testing
}  // namespace zarvo
