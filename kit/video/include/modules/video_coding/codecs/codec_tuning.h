// The fixed encoder settings of the kit's real-time codecs, in one place so
// that tools which compare against other encoders can use the same values.
#ifndef KIT_MODULES_VIDEO_CODING_CODECS_CODEC_TUNING_H_
#define KIT_MODULES_VIDEO_CODING_CODECS_CODEC_TUNING_H_

#include <algorithm>

#include "system_wrappers/cpu_info.h"

namespace webrtc {

// libvpx rate control (buffer sizes in milliseconds of the target rate).
constexpr int kVpxMinQuantizer = 2;
constexpr int kVpxUndershootPct = 100;
constexpr int kVpxOvershootPct = 15;
constexpr int kVpxBufferInitialMs = 500;
constexpr int kVpxBufferOptimalMs = 600;
constexpr int kVpxBufferMs = 1000;
constexpr int kVpxDropFrameThreshold = 30;
constexpr int kVp8CpuUsed = -6;
constexpr int kVp9CpuUsed = 7;
constexpr int kVp9AqMode = 3;  // cyclic refresh

// A quantiser ceiling below this leaves rate control no room to meet the
// configured bit rate, so lower ceilings are raised to it (libvpx scale 0..63).
constexpr int kVpxQpCeilingFloor = 52;
inline int VpxMaxQuantizer(unsigned int qp_max) {
  return std::clamp(static_cast<int>(qp_max), kVpxQpCeilingFloor, 63);
}

// The same for OpenH264 (H.264 scale 0..51).
constexpr int kH264QpCeilingFloor = 42;
inline int H264MaxQp(unsigned int qp_max) {
  return std::clamp(static_cast<int>(qp_max), kH264QpCeilingFloor, 51);
}

// Largest key frame, in percent of an average frame: half the optimal buffer.
inline int VpxMaxIntraBitratePct(unsigned int framerate) {
  return std::max(300, static_cast<int>(kVpxBufferOptimalMs * 0.5 * framerate / 10));
}

// Threads for an encoder: one up to 640x480, two below 1280x720, four from
// there, and one core left to the rest of the process (capture, decoding,
// the network): libvpx's threads spin while they wait for each other, so a
// thread that has to share its core burns the time it waits. Never more
// than cores.
inline int EncoderThreadCount(int width, int height, int cores) {
  const int pixels = width * height;
  const int wanted = pixels >= 1280 * 720 ? 4 : pixels > 640 * 480 ? 2 : 1;
  return std::max(1, std::min(wanted, cores - 1));
}

// The same for an encoder that was offered `offered` cores, of which the
// process may use fewer.
inline int EncoderThreadsForProcess(int width, int height, int offered) {
  return EncoderThreadCount(width, height, std::min(offered, CpuInfo::DetectNumberOfCores()));
}

inline int Vp8TokenPartitions(int threads) { return threads >= 4 ? 2 : threads >= 2 ? 1 : 0; }
inline int Vp9TileColumnsLog2(int threads) { return threads >= 4 ? 2 : threads >= 2 ? 1 : 0; }

}  // namespace webrtc

#endif  // KIT_MODULES_VIDEO_CODING_CODECS_CODEC_TUNING_H_
