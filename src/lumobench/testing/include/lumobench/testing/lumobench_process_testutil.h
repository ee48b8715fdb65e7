// Runs the real lumobench program in a scratch directory, for end-to-end
// tests: start it, watch its glog file, signal it, wait for its end.
#ifndef LUMOBENCH_LUMOBENCH_PROCESS_TESTUTIL_H_
#define LUMOBENCH_LUMOBENCH_PROCESS_TESTUTIL_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class LumobenchProcess {
 public:
  // Starts `program` with `args` in `dir`, standard output and error going
  // to files there.
  LumobenchProcess(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& program = LUMOBENCH_BIN);
  // Kills the program if it still runs.
  ~LumobenchProcess();

  LumobenchProcess(const LumobenchProcess&) = delete;
  LumobenchProcess& operator=(const LumobenchProcess&) = delete;

  // Waits until the program's glog file holds `n` lines containing `text`.
  bool waitForLog(const std::string& text, int n = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void signal(int signum);
  // Waits for the end; the exit status, or -1 when it did not end in time
  // (it is then killed) or died from a signal.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Everything the program logged through glog, its console output, and
  // the test report (empty when there is none).
  std::string log() const;
  std::string out() const;
  std::string report() const;
  std::string reportPath() const;
  // A file beside the report with its stem: ".csv", ".jsonl", ".html".
  std::string besideReport(const std::string& ending) const;
  // The SDK's own log file.
  std::string sdkLog() const;
  // Lines of `text` that contain `part`.
  static int count(const std::string& text, const std::string& part);

 private:
  // The first regular file in `folder` whose name starts with `prefix` and
  // ends with `ending`.
  std::string findFile(const std::string& folder, const std::string& prefix,
                       const std::string& ending = "") const;

  std::string m_dir;
  pid_t m_pid = -1;
  bool m_ended = false;
};

// The media a run publishes, made with the ffmpeg program: a record file
// converted by lumo_mkrecord from an H.264 clip, and 16 kHz mono PCM.
struct TestMedia {
  std::string recordFile;
  std::string pcmFile;
  double videoBytesPerSecond = 0;  // payload bytes of the clip per second
};

// Makes the media in `dir`; false (with a message on stderr) when ffmpeg
// is missing or fails.
bool makeTestMedia(const std::string& dir, double seconds, TestMedia& media);

#endif  // LUMOBENCH_LUMOBENCH_PROCESS_TESTUTIL_H_
