// A scratch folder for the player's tests and benchmarks.
#ifndef SDK_PLAYER_TEMP_DIR_TESTUTIL_H_
#define SDK_PLAYER_TEMP_DIR_TESTUTIL_H_

#include <string>

namespace playertest {

// A fresh folder under /tmp (named from prefix), removed with everything in
// it when destroyed.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "clipdeck-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace playertest

#endif  // SDK_PLAYER_TEMP_DIR_TESTUTIL_H_
