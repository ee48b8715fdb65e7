#include "comm/logger.h"

#include "logfile.h"
#include "rtc_base/logging.h"

namespace zarvo {

namespace {

rtc::LoggingSeverity toRtc(LoggingSeverity severity) {
  return static_cast<rtc::LoggingSeverity>(severity);
}

}  // namespace

AvmLogMessage::AvmLogMessage(const char* file, int line, LoggingSeverity severity)
    : message_(std::make_unique<rtc::LogMessage>(file, line, toRtc(severity))) {}

AvmLogMessage::~AvmLogMessage() = default;

std::ostream& AvmLogMessage::stream() { return message_->stream(); }

bool AvmLogMessage::Loggable(LoggingSeverity severity) {
  return rtc::LogMessage::Loggable(toRtc(severity));
}

bool AvmLogMessage::setLogFile(const std::string& params, const std::string& filename) {
  std::string p = removeServerToken(params + " file tstamp thread");
  rtc::LogMessage::ConfigureLogging(p);
  if (!filename.empty()) LogFile::instance()->setLogFile(p, filename);
  return true;
}

bool AvmLogMessage::setLogSink(const std::string& params,
                               std::function<void(const std::string&)> sink) {
  std::string p = removeServerToken(params + " file thread");
  rtc::LogMessage::ConfigureLogging(p);
  return LogFile::instance()->setLogSink(p, std::move(sink));
}

bool AvmLogMessage::setSdkInfo(const std::string& logId, const std::string& version,
                               const std::string& beginTime, const std::string& extend) {
  return LogFile::instance()->setSdkInfo(logId, version, beginTime, extend);
}

}  // namespace zarvo
