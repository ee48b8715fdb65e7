// The lumobench program of this build, run in a folder of its own.
#ifndef SDK_JANUS_LUMOBENCH_RUN_TESTUTIL_H_
#define SDK_JANUS_LUMOBENCH_RUN_TESTUTIL_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace lumo_test {

extern const std::string kLumobench;
extern const std::string kMkRecord;

class LumobenchRun {
 public:
  // Starts lumobench (or another program) with args in folder (stdin from
  // /dev/null, output to stdout.txt and stderr.txt there), inside the named
  // network namespace when one is given.
  LumobenchRun(const std::filesystem::path& folder, std::vector<std::string> args,
               const std::string& networkNamespace = "", const std::string& program = kLumobench);
  ~LumobenchRun();  // kills it if still running

  pid_t pid() const { return pid_; }
  void interrupt();
  // The exit status, or -1 when it was still running at the deadline.
  int wait(std::chrono::seconds timeout);
  // User and system CPU time so far, in seconds (while running).
  double cpuSeconds() const;
  std::string report() const;
  std::string log() const;     // glog's INFO file
  std::string sdkLog() const;  // the SDK's log files
  std::string out() const;     // stdout.txt
  // The port a program announces with a line "port N" on its stdout (the
  // test HTTP proxy does), or empty when none came within 10 s.
  std::string announcedPort() const;

 private:
  const std::filesystem::path folder_;
  pid_t pid_ = -1;
};

// The record file (folder/clip.record, H.264 baseline at kClipRate frames/s,
// a key frame a second) and PCM (folder/tone.pcm, a kToneHz sine as
// lumobench reads PCM: 16 kHz mono) lumobench replays, plus folder/clip.mp4
// and folder/tone.wav (48 kHz); false with FFmpeg's words.
constexpr int kClipRate = 25;
constexpr int kToneHz = 1000;
bool makeLumobenchMedia(const std::filesystem::path& folder, int width, int height, int seconds,
                        std::string* error);

// Clock ticks of user and system time of a process, in seconds; -1 when gone.
double processCpuSeconds(pid_t pid);
std::string readText(const std::filesystem::path& path);

}  // namespace lumo_test

#endif  // SDK_JANUS_LUMOBENCH_RUN_TESTUTIL_H_
