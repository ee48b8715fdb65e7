#include "logfile.h"

#include <sstream>

#include "rtc_base/fileutils.h"

namespace zarvo {

namespace {

struct LevelToken {
  const char* name;
  int severity;
  int trace_bits;
};

constexpr LevelToken kLevels[] = {
    {"sensitive", rtc::LS_SENSITIVE, 0xFFFF}, {"verbose", rtc::LS_VERBOSE, 0x1033},
    {"info", rtc::LS_INFO, 0x1032},           {"warning", rtc::LS_WARNING, 0x0002},
    {"error", rtc::LS_ERROR, 0x0000},
};

constexpr int kInitialTraceMask = webrtc::kTraceError | webrtc::kTraceCritical;

template <class Fn>
void forEachToken(const std::string& params, Fn fn) {
  std::istringstream tokens(params);
  std::string token;
  while (tokens >> token) fn(token);
}

}  // namespace

std::string removeServerToken(const std::string& params) {
  size_t begin = params.find("server");
  if (begin == std::string::npos) return params;
  size_t end = params.find(' ', begin);
  std::string result = params.substr(0, begin);
  if (end != std::string::npos) result += params.substr(end);
  return result;
}

bool hasToken(const std::string& params, const std::string& token) {
  bool found = false;
  forEachToken(params, [&](const std::string& t) { found = found || t == token; });
  return found;
}

LogFile* LogFile::g_logFile = nullptr;

LogFile* LogFile::instance() {
  static LogFile* const created = g_logFile = new LogFile();  // never destroyed
  return created;
}

LogFile::LogFile() { rtc::LogMessage::LogToDebugOutput(rtc::LS_INFO, "LogFile create. \n"); }

LogFile::~LogFile() {
  rtc::LogMessage::RemoveLogToStream(this);
  rtc::MutexLock registration(&registration_lock_);
  if (trace_created_) {
    webrtc::Trace::SetTraceCallback(nullptr);
    webrtc::Trace::ReturnTrace();
  }
  rtc::LogMessage::LogToDebugOutput(rtc::LS_INFO, "LogFile release. \n");
}

bool LogFile::setLogFile(const std::string& params, const std::string& filename) {
  {
    rtc::MutexLock lock(&crit_);
    if (filename != path_.pathname()) {
      if (!path_.empty()) {
        Flush();
        Close();
        file_open_ = false;
      }
      path_.SetPathname(filename);
      if (!filename.empty()) {
        if (!path_.folder().empty()) rtc::Filesystem::CreateFolder(path_.folder());
        openLocked(hasToken(params, "append") ? "ab" : "wb");
        header_pending_ = true;
      }
    }
  }
  sinkFromRtc(params);
  return true;
}

bool LogFile::setLogSink(const std::string& params, Sink sink) {
  {
    rtc::MutexLock lock(&crit_);
    sink_ = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  }
  sinkFromRtc(params);
  return true;
}

bool LogFile::setSdkInfo(const std::string& logId, const std::string& version,
                         const std::string& beginTime, const std::string& extend) {
  if (logId.empty()) return false;
  std::string header = "  lumo_log_idx logid=\"" + logId + "\",ver=\"" + version + "\",tsbeg=\"" +
                       beginTime + "\",extend=\"" + extend + "\" ";
  rtc::MutexLock lock(&crit_);
  log_id_ = logId;
  header_ = header;
  header_pending_ = true;
  return true;
}

void LogFile::sinkFromRtc(const std::string& params) {
  rtc::MutexLock registration(&registration_lock_);
  rtc::LogMessage::AddLogToStream(this, static_cast<rtc::LoggingSeverity>(getLogLevel(params)));
  bool trace_on = false;
  int mask = getTraceLevel(params, trace_on);
  if (trace_on) {
    if (!trace_created_) {
      webrtc::Trace::CreateTrace();
      trace_created_ = true;
    }
    webrtc::Trace::SetTraceCallback(this);
    webrtc::Trace::set_level_filter(mask);
  }
  // Once per file or header, so later registrations (a new callback, a new
  // level) do not repeat it in the middle of the file.
  rtc::MutexLock lock(&crit_);
  if (!header_.empty() && header_pending_ && file_open_) {
    std::string line = header_ + "\n";
    writeLocked(line.data(), line.size());
    header_pending_ = false;
  }
}

int LogFile::getLogLevel(const std::string& params) {
  int level = -1;
  forEachToken(params, [&](const std::string& token) {
    for (const LevelToken& l : kLevels) {
      if (level < 0 && token == l.name) level = l.severity;
    }
  });
  return level < 0 ? rtc::LS_ERROR : level;
}

int LogFile::getTraceLevel(const std::string& params, bool& traceOn) {
  traceOn = false;
  int mask = kInitialTraceMask;
  forEachToken(params, [&](const std::string& token) {
    if (token == "trace") traceOn = true;
    for (const LevelToken& l : kLevels) {
      if (token == l.name) mask |= l.trace_bits;
    }
  });
  return mask;
}

void LogFile::OnLogMessage(const std::string& line) {
  std::shared_ptr<const Sink> sink;
  {
    rtc::MutexLock lock(&crit_);
    if (file_open_) {
      loopFile();
      writeLocked(line.data(), line.size());
    }
    sink = sink_;
  }
  if (sink && !line.empty()) (*sink)(line.substr(0, line.size() - 1));
}

void LogFile::Print(webrtc::TraceLevel level, const char* text, int length) {
  std::string line(text, length > 0 ? static_cast<size_t>(length) : 0);
  std::shared_ptr<const Sink> sink;
  {
    rtc::MutexLock lock(&crit_);
    sink = sink_;
    if (file_open_) {
      loopFile();
      line += '\n';
      writeLocked(line.data(), line.size());
      line.pop_back();
    }
  }
  if (sink) (*sink)(line);
}

void LogFile::loopFile() {
  if (!rotation_on_ || path_.empty()) return;
  if (--countdown_ > 0) return;
  countdown_ = check_interval_;
  size_t size = 0;
  if (!GetSize(&size) || size / 1024 < max_size_kb_) return;
  Close();
  ++file_index_;
  path_.SetBasename(path_.basename() + "_" + std::to_string(file_index_));
  openLocked("wb");
}

void LogFile::writeLocked(const char* data, size_t length) {
  if (file_open_) Write(data, length, nullptr, nullptr);  // write errors are ignored
}

bool LogFile::openLocked(const char* mode) {
  file_open_ = Open(path_.pathname(), mode, nullptr);
  if (file_open_) DisableBuffering();
  return file_open_;
}

void LogFile::setRotationLimits(unsigned int maxSizeKB, int checkInterval) {
  rtc::MutexLock lock(&crit_);
  max_size_kb_ = maxSizeKB;
  check_interval_ = checkInterval > 0 ? checkInterval : 1;
  countdown_ = check_interval_;
}

void LogFile::resetForTesting() {
  rtc::LogMessage::RemoveLogToStream(this);
  {
    rtc::MutexLock registration(&registration_lock_);
    if (trace_created_) {
      webrtc::Trace::SetTraceCallback(nullptr);
      webrtc::Trace::ReturnTrace();
      trace_created_ = false;
    }
  }
  rtc::MutexLock lock(&crit_);
  Close();
  file_open_ = false;
  path_.clear();
  sink_.reset();
  header_.clear();
  header_pending_ = false;
  log_id_.clear();
  file_index_ = 0;
  rotation_on_ = true;
  max_size_kb_ = kMaxSizeKB;
  check_interval_ = countdown_ = kCheckInterval;
}

std::string LogFile::path() const {
  rtc::MutexLock lock(&crit_);
  return path_.pathname();
}

std::string LogFile::header() const {
  rtc::MutexLock lock(&crit_);
  return header_;
}

bool LogFile::fileOpen() const {
  rtc::MutexLock lock(&crit_);
  return file_open_;
}

}  // namespace zarvo
