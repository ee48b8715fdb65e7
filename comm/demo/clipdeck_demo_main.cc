// Shows the library's logging and utilities through its exported API only:
// configures the log to a file, logs a few lines, prints some formatters and
// where the log file is.
//
//   clipdeck_demo [log file]     (default: log/clipdeck_demo.log)
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "comm/comutils.h"
#include "comm/logger.h"
#include "comm/version.h"

namespace {

std::string absolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath returns null when the file does not exist, and the path is then shown as it was
  // given.
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

int countLines(const std::string& path) {
  std::ifstream in(path);
  int lines = 0;
  // Counts a last line without a newline too. A file that cannot be opened gives 0.
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string log_path = argc > 1 ? argv[1] : "log/clipdeck_demo.log";
  unsigned long now = zarvo::utcsec4now();

  zarvo::AvmLogMessage::setSdkInfo("demo-" + std::to_string(now), zarvo::SDK_Version,
                                   zarvo::time2String(now, true), "clipdeck_demo");
  zarvo::AvmLogMessage::setLogFile("info", log_path);
  // Declared before the sink that captures it by reference, and read for printing only after that
  // sink is removed.
  std::vector<std::string> forwarded;
  // One level serves the file and the callback.
  zarvo::AvmLogMessage::setLogSink(
      "info", [&forwarded](const std::string& line) { forwarded.push_back(line); });

  AVM_LOG(zarvo::LS_INFO) << "clipdeck " << zarvo::SDK_Version << " demo started";
  AVM_LOG(zarvo::LS_VERBOSE) << "below the configured level: not written";
  AVM_LOG(zarvo::LS_WARNING) << "a warning line";

  // The text takes 15 bytes in UTF-8 but 9 wide characters, so the printed count shows that
  // characters are counted, not bytes.
  std::wstring wide = zarvo::Utf82Unicode("Grüße, 世界");
  std::string back = zarvo::Unicode2Utf8(wide);
  // A Windows-style path shows both effects of the next call: the result is "C:/media/talk_1.flv".
  std::string media = "C:\\media\\talk.mp4";
  zarvo::normalizeFileNameWithExt(media, ".flv", "_1");
  // The folder is the part before the last slash, "log" for the default path, or "." for a bare
  // file name.
  std::vector<std::string> logs;
  std::string log_folder =
      log_path.find('/') == std::string::npos ? "." : log_path.substr(0, log_path.rfind('/'));
  // The result code is not needed: on failure logs stays empty and the demo prints 0.
  zarvo::getFilesInDir(log_folder, ".log", logs);

  AVM_LOG(zarvo::LS_INFO) << "utf-8 round trip: " << back << " (" << wide.size() << " characters)";
  AVM_LOG(zarvo::LS_INFO) << "log files in " << log_folder << ": " << logs.size();
  AVM_LOG(zarvo::LS_ERROR) << "an error line, for the look of it";

  printf("libclipdeck %s demo\n", zarvo::SDK_Version);
  printf("  local time now          %s\n", zarvo::time2String(now, true).c_str());
  printf("  utf-8 -> wide -> utf-8  \"%s\" (%zu wide characters)\n", back.c_str(), wide.size());
  printf("  file name with new ext  %s\n", media.c_str());
  printf("  .log files in %-10s %zu\n", log_folder.c_str(), logs.size());
  // The callback must not outlive what it captures.
  zarvo::AvmLogMessage::setLogSink("info", nullptr);
  printf("  lines sent to callback  %zu, e.g.\n", forwarded.size());
  // Prints at most three lines as a sample, and none when nothing was forwarded.
  for (size_t i = 0; i < forwarded.size() && i < 3; ++i) printf("    %s\n", forwarded[i].c_str());
  // Resolved only now, after the logging above, because realpath needs an existing file.
  std::string shown = absolutePath(log_path);
  printf("log file: %s (%d lines: header, info and above)\n", shown.c_str(), countLines(log_path));
  return 0;
}
