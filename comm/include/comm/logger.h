// The library's log, for host programs: write lines into it and send it to a
// rotating file and/or a callback. Nothing is logged until one of the
// set* functions configures it.
//
//   zarvo::AvmLogMessage::setLogFile("info", "log/run.log");
//   AVM_LOG(zarvo::LS_INFO) << "started, build " << build;
#ifndef CLIPDECK_COMM_LOGGER_H_
#define CLIPDECK_COMM_LOGGER_H_

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "clipdeck/export.h"

namespace rtc {
class LogMessage;
}

namespace zarvo {

enum LoggingSeverity {
  LS_SENSITIVE = 0,
  LS_VERBOSE = 1,
  LS_INFO = 2,
  LS_WARNING = 3,
  LS_ERROR = 4,
  LS_NONE = 5,
};

class CLIPDECK_EXPORT AvmLogMessage {
 public:
  // Starts a line for that source position and severity; the destructor
  // emits it.
  AvmLogMessage(const char* file, int line, LoggingSeverity severity);
  ~AvmLogMessage();
  AvmLogMessage(const AvmLogMessage&) = delete;
  AvmLogMessage& operator=(const AvmLogMessage&) = delete;

  std::ostream& stream();

  // Whether a line of this severity would reach any output.
  static bool Loggable(LoggingSeverity severity);

  // params: blank-separated tokens. A level ("sensitive", "verbose", "info",
  // "warning", "error"; the first one counts, error when none) selects what
  // the file receives; "append" appends to an existing file instead of
  // truncating it; "trace" also routes the kit's trace lines; "realtstamp"
  // prints wall-clock time stamps. Lines carry a time stamp and thread id.
  // The file's folder is created. Returns true (a file that cannot be opened
  // only leaves the file output off).
  static bool setLogFile(const std::string& params, const std::string& filename);
  // The same levels; sink receives each line without its final newline
  // (thread id, no time stamp), on the logging thread, one line at a time.
  // Lines the sink logs itself are dropped, and it must not call the set*
  // functions. A null sink removes it. Returns true.
  static bool setLogSink(const std::string& params, std::function<void(const std::string&)> sink);
  // Builds the header line written at the top of files opened afterwards.
  // False (and no header) for an empty logId.
  static bool setSdkInfo(const std::string& logId, const std::string& version,
                         const std::string& beginTime, const std::string& extend);

 private:
  std::unique_ptr<rtc::LogMessage> message_;
};

// Used by AVM_LOG to turn the stream expression into void.
class AvmLogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace zarvo

// Costs one call and no formatting when the severity is filtered out.
#define AVM_LOG(sev)                   \
  !zarvo::AvmLogMessage::Loggable(sev) \
      ? (void)0                        \
      : zarvo::AvmLogMessageVoidify() & zarvo::AvmLogMessage(__FILE__, __LINE__, sev).stream()

#endif  // CLIPDECK_COMM_LOGGER_H_
