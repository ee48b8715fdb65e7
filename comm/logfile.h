// The library's log file and sink: receives every platform log line and
// every kit trace line and writes them to a file that rotates by size,
// and/or hands them to the host's callback.
#ifndef CLIPDECK_COMM_LOGFILE_H_
#define CLIPDECK_COMM_LOGFILE_H_

#include <functional>
#include <memory>
#include <string>

#include "rtc_base/filestream.h"
#include "rtc_base/logging.h"
#include "rtc_base/mutex.h"
#include "rtc_base/pathutils.h"
#include "rtc_base/sigslot.h"
#include "rtc_base/thread_annotations.h"
#include "system_wrappers/trace.h"

namespace zarvo {

// Parameter-string helpers shared with the front end.
// Removes the text from the first "server" up to the next blank.
std::string removeServerToken(const std::string& params);
// Whether a blank-separated token of params equals token.
bool hasToken(const std::string& params, const std::string& token);

// Lock order: registration_lock_, then the platform log's lock (held while
// it calls OnLogMessage), then the trace facility's lock (held while it calls
// Print), then crit_. Registration with either happens outside crit_. The
// file (this FileStream) is read and written only under crit_.
class LogFile : public rtc::LogSink,
                public webrtc::TraceCallback,
                public rtc::FileStream,
                public sigslot::has_slots<> {
 public:
  using Sink = std::function<void(const std::string&)>;

  static constexpr int kCheckInterval = 1024;        // writes between size checks
  static constexpr unsigned int kMaxSizeKB = 10240;  // rotate at 10 MB

  // The one log file of the process, created on first use, never destroyed.
  static LogFile* g_logFile;
  static LogFile* instance();

  LogFile();
  ~LogFile() override;

  bool setLogFile(const std::string& params, const std::string& filename) EXCLUDES(crit_);
  bool setLogSink(const std::string& params, Sink sink) EXCLUDES(crit_);
  bool setSdkInfo(const std::string& logId, const std::string& version,
                  const std::string& beginTime, const std::string& extend) EXCLUDES(crit_);

  void OnLogMessage(const std::string& line) override EXCLUDES(crit_);
  void Print(webrtc::TraceLevel level, const char* text, int length) override EXCLUDES(crit_);

  static int getLogLevel(const std::string& params);
  static int getTraceLevel(const std::string& params, bool& traceOn);

  // Lets tests reach a rotation without writing 10 MB.
  void setRotationLimits(unsigned int maxSizeKB, int checkInterval) EXCLUDES(crit_);
  // Back to the state after construction (file closed, no path, callback,
  // header or trace registration). For tests.
  void resetForTesting() EXCLUDES(registration_lock_, crit_);
  std::string path() const EXCLUDES(crit_);
  std::string header() const EXCLUDES(crit_);
  bool fileOpen() const EXCLUDES(crit_);

 private:
  void loopFile() REQUIRES(crit_);
  void sinkFromRtc(const std::string& params) EXCLUDES(registration_lock_, crit_);
  void writeLocked(const char* data, size_t length) REQUIRES(crit_);
  bool openLocked(const char* mode) REQUIRES(crit_);

  rtc::Mutex registration_lock_;  // serialises sinkFromRtc
  bool trace_created_ GUARDED_BY(registration_lock_) = false;

  mutable rtc::Mutex crit_ ACQUIRED_AFTER(registration_lock_);
  int check_interval_ GUARDED_BY(crit_) = kCheckInterval;
  rtc::Pathname path_ GUARDED_BY(crit_);
  bool rotation_on_ GUARDED_BY(crit_) = true;
  unsigned int max_size_kb_ GUARDED_BY(crit_) = kMaxSizeKB;
  int countdown_ GUARDED_BY(crit_) = kCheckInterval;
  int file_index_ GUARDED_BY(crit_) = 0;
  std::shared_ptr<const Sink> sink_ GUARDED_BY(crit_);  // copied under crit_, called outside it
  bool file_open_ GUARDED_BY(crit_) = false;
  std::string header_ GUARDED_BY(crit_);
  // A new file or header awaits the next registration.
  bool header_pending_ GUARDED_BY(crit_) = false;
  std::string log_id_ GUARDED_BY(crit_);
};

}  // namespace zarvo

#endif  // CLIPDECK_COMM_LOGFILE_H_
