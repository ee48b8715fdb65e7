// The kit's trace facility: lines tagged with a trace level go to one
// callback when the level is in the filter mask.
//
//   webrtc::Trace::CreateTrace();
//   webrtc::Trace::SetTraceCallback(&my_callback);
//   webrtc::Trace::set_level_filter(webrtc::kTraceWarning | webrtc::kTraceError);
//   WEBRTC_TRACE(webrtc::kTraceWarning, webrtc::kTraceVideoCoding, id, "late by %d ms", ms);
//   webrtc::Trace::ReturnTrace();
#ifndef KIT_SYSTEM_WRAPPERS_TRACE_H_
#define KIT_SYSTEM_WRAPPERS_TRACE_H_

#include <cstdint>

namespace webrtc {

enum TraceLevel {
  kTraceNone = 0x0000,
  kTraceStateInfo = 0x0001,
  kTraceWarning = 0x0002,
  kTraceError = 0x0004,
  kTraceCritical = 0x0008,
  kTraceApiCall = 0x0010,
  kTraceDefault = 0x00ff,
  kTraceModuleCall = 0x0020,
  kTraceMemory = 0x0100,
  kTraceTimer = 0x0200,
  kTraceStream = 0x0400,
  kTraceDebug = 0x0800,
  kTraceInfo = 0x1000,
  kTraceTerseInfo = 0x2000,
  kTraceAll = 0xffff,
};

// The component a trace line comes from; shown in the line.
enum TraceModule {
  kTraceUndefined = 0,
  kTraceVoice = 0x0001,
  kTraceVideo = 0x0002,
  kTraceUtility = 0x0003,
  kTraceRtpRtcp = 0x0004,
  kTraceTransport = 0x0005,
  kTraceAudioCoding = 0x0007,
  kTraceVideoCoding = 0x0010,
  kTraceAudioDevice = 0x0012,
};

// Receives each trace line, without a trailing newline. Called on the
// tracing thread, one line at a time.
class TraceCallback {
 public:
  virtual void Print(TraceLevel level, const char* message, int length) = 0;

 protected:
  virtual ~TraceCallback() = default;
};

class Trace {
 public:
  // Longest line handed to the callback; longer texts are cut.
  static constexpr int kMaxLineLength = 1024;

  // The facility is on while at least one CreateTrace is not yet matched by
  // a ReturnTrace; lines added while it is off are dropped.
  static void CreateTrace();
  static void ReturnTrace();

  // The callback is not owned; pass null before destroying it.
  static void SetTraceCallback(TraceCallback* callback);
  // A mask of TraceLevel bits; starts at kTraceDefault.
  static void set_level_filter(int filter);
  static int level_filter();

  static bool ShouldAdd(TraceLevel level);
  // Formats "(level:module:id) text" and hands it to the callback.
  static void Add(TraceLevel level, TraceModule module, int32_t id, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
};

}  // namespace webrtc

// Skips the formatting when the level is filtered out.
#define WEBRTC_TRACE(level, module, id, ...)                                                 \
  do {                                                                                       \
    if (webrtc::Trace::ShouldAdd(level)) webrtc::Trace::Add(level, module, id, __VA_ARGS__); \
  } while (0)

#endif  // KIT_SYSTEM_WRAPPERS_TRACE_H_
