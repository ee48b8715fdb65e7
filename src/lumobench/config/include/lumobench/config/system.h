// Process set-up of lumobench: flag parsing, glog, time stamps, directories.
#ifndef LUMOBENCH_SYSTEM_H_
#define LUMOBENCH_SYSTEM_H_

#include <string>

// The program version reported by the flag library's version flag.
inline constexpr const char* kLumobenchVersion = "v1.0.22";

// The glog directory, relative to the working directory.
inline constexpr const char* kLogDir = "logs";

class System {
 public:
  // Parses the flags and sets up glog in "logs" (created when missing).
  // Ends the process when the flags are invalid or "logs" cannot be made.
  bool init(int argc, char** argv);

  // Local time as 2023-04-05-09:08:07:006.
  static std::string getCurtime();
  // Local time of day as 09-08-07-006.
  static std::string getTimes();
  // True when the path exists, whatever it is.
  static bool dirExists(const char* path);
  // Creates one directory (mode 0770); parents must exist.
  static bool createDir(const char* path);
};

// Initialises glog for `programName`, writing its files to `logDir` and
// every line also to standard error.
bool initLog(const char* programName, const char* logDir);

#endif  // LUMOBENCH_SYSTEM_H_
