// Helpers shared by the log tests and benchmarks: a temporary folder and
// reading back log files.
#ifndef CLIPDECK_COMM_LOG_TESTUTIL_H_
#define CLIPDECK_COMM_LOG_TESTUTIL_H_

#include <string>
#include <vector>

namespace zarvo {
namespace testing {

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // With a trailing "/".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::string> readLines(const std::string& path);
std::string readFile(const std::string& path);

}  // namespace testing
}  // namespace zarvo

#endif  // CLIPDECK_COMM_LOG_TESTUTIL_H_
