/*
 * Turns durations, sizes, bit rates and codec settings into short texts, and translates video
 * codecs and rotations to and from WebRTC's types. The number formatters all go through one
 * bounded helper, so an overlong text is cut instead of overrunning its buffer. Values outside the
 * known ranges get a fallback rather than an error. Process-wide setup of logging, field trials
 * and FFmpeg networking is kept apart in initUtil, which may be called repeatedly but does its
 * work once.
 */
#include "comm/cominternal.h"

#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
}

#include "rtc_base/fileutils.h"
#include "rtc_base/logging.h"
#include "system_wrappers/field_trial.h"

namespace {

// Formats into a bounded buffer; longer texts are cut.
template <size_t N, class... Args>
std::string bounded(const char* format, Args... args) {
  // N includes the terminating zero, so bounded<16> keeps at most 15 characters.
  char buf[N];
  snprintf(buf, sizeof(buf), format, args...);
  return buf;
}

}  // namespace

void initUtil() {
  // Concurrent callers wait until the first has finished. `ret` belongs to each call, so only the
  // caller that ran the setup can see and log a failure.
  static std::once_flag once;
  int ret = 0;
  std::call_once(once, [&ret] {
    webrtc::field_trial::InitFieldTrialsFromString("");
    rtc::LogMessage::LogThreads(true);
    rtc::LogMessage::LogTimestamps(true);
    ret = avformat_network_init();
  });
  // Logged here, not in the lambda, so that the line carries this function's name.
  if (ret != 0) RTC_LOG_F(LS_INFO) << " avformat_network_init failed. ret:" << ret;
}

// The limits are inclusive and fields are not zero-padded: 50000 gives "50000ms", 50001 gives
// "50s", 60001 gives "1:0s" and 3661000 gives "1:1:1s".
std::string time2str(unsigned int ms) {
  if (ms <= 50000) return bounded<32>("%ums", ms);
  if (ms <= 60000) return bounded<32>("%us", ms / 1000);
  unsigned int seconds = ms / 1000;
  if (ms <= 3600000) return bounded<32>("%u:%us", seconds / 60, seconds % 60);
  return bounded<32>("%u:%u:%us", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// A limit itself still uses the smaller unit: 1024 gives "1024b" and 1536 gives "1.50k".
std::string byte2str(unsigned long n) {
  if (n <= 1024) return bounded<32>("%ub", static_cast<unsigned int>(n));
  if (n <= 1048576) return bounded<32>("%.2fk", static_cast<float>(n) / 1024.0f);
  if (n <= 1073741824) return bounded<32>("%.2fm", static_cast<float>(n) / 1048576.0f);
  return bounded<32>("%.2fg", static_cast<float>(n) / 1073741824.0f);
}

std::string bps2str(unsigned long n) {
  uint32_t k = static_cast<uint32_t>(n / 1024);
  if (k <= 1024) return bounded<32>("%ukb", k);
  return bounded<32>("%u.%umb", static_cast<uint32_t>(n / 1048576), k % 1024);
}

std::string ssrc2mid(unsigned int v) { return bounded<16>("%u", v); }

std::string toString(zarvo::lumo::AudioCodec codec) {
  // Indexed by the enumerator's value, so the order here must follow the enum, and a new name also
  // needs the bound below raised.
  static const char* const kNames[] = {"pcm ", "aac ", "vorb", "opus", "isac", "pcma", "pcmu"};
  int i = static_cast<int>(codec);
  return i >= 0 && i < 7 ? kNames[i] : "unknown";
}

std::string toString(zarvo::lumo::VideoCodec codec) {
  static const char* const kNames[] = {"vp8 ", "h264", "vp9 ", "h265", "i420"};
  int i = static_cast<int>(codec);
  return i >= 0 && i < 5 ? kNames[i] : "unknown";
}

std::string toString(const zarvo::lumo::AudioCodecInst& inst) {
  // The name need not be terminated within its 32 characters.
  int name_length = static_cast<int>(strnlen(inst.plname, sizeof(inst.plname)));
  return bounded<64>("%.*s %d %d %d %d %d", name_length, inst.plname, inst.pltype, inst.plfreq,
                     inst.channels, inst.pacsize, inst.rate);
}

webrtc::VideoCodecType VideoCodec_lumo2rtc(zarvo::lumo::VideoCodec codec) {
  switch (codec) {
    case zarvo::lumo::codec_vp8:
      return webrtc::kVideoCodecVP8;
    case zarvo::lumo::codec_vp9:
      return webrtc::kVideoCodecVP9;
    case zarvo::lumo::codec_h265:
      return webrtc::kVideoCodecH265;
    // Any other codec, i420 included, is mapped to H.264.
    default:
      return webrtc::kVideoCodecH264;
  }
}

webrtc::VideoRotation rotation4int(int degrees) {
  int d = degrees % 360;
  // The remainder of a negative angle is negative in C++, so a full turn is added. Angles then
  // round down to a quarter turn: -90 becomes 270, 89 becomes 0.
  if (d < 0) d += 360;
  if (d < 90) return webrtc::kVideoRotation_0;
  if (d < 180) return webrtc::kVideoRotation_90;
  if (d < 270) return webrtc::kVideoRotation_180;
  return webrtc::kVideoRotation_270;
}

int rotation2int(webrtc::VideoRotation rotation) {
  switch (rotation) {
    case webrtc::kVideoRotation_90:
    case webrtc::kVideoRotation_180:
    case webrtc::kVideoRotation_270:
      // These enumerators have their degrees as values, so no table is needed.
      return rotation;
    default:
      return 0;
  }
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  // The length test must come first: with a longer suffix the subtraction would wrap and compare
  // would throw. An empty suffix matches everything.
  return suffix.size() <= s.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string getAppDir() { return rtc::Filesystem::GetAppFolder(); }
