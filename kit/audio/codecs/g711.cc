/*
 * Converts single samples between 16-bit linear and G.711 mu-law or A-law bytes, with no state
 * between calls. Encoding splits off the sign, finds the magnitude's segment, keeps four bits
 * within it and flips bits with a mask. Decoding undoes the flip and rebuilds the middle of the
 * step.
 */
#include "modules/audio_coding/codecs/g711/g711.h"

namespace webrtc {
namespace g711 {
namespace {

// Index of the first segment end that is not below value (8 when none).
int Segment(int value, const int (&ends)[8]) {
  for (int i = 0; i < 8; ++i) {
    if (value <= ends[i]) return i;
  }
  return 8;
}

constexpr int kUlawSegmentEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kAlawSegmentEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kUlawBias = 0x84;  // added to the magnitude before the segment search
constexpr int kUlawClip = 8159;  // largest 14-bit magnitude

}  // namespace

uint8_t LinearToUlaw(int16_t sample) {
  int value = sample >> 2;  // 14-bit range
  int mask = 0xFF;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  }
  if (value > kUlawClip) value = kUlawClip;
  value += kUlawBias >> 2;
  const int seg = Segment(value, kUlawSegmentEnds);
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  // Sample 1000 becomes 250, then 283 with the bias: segment 3, step 1, code 0x31, sent as 0xCE.
  // UlawToLinear turns that into 988.
  const int code = (seg << 4) | ((value >> (seg + 1)) & 0xF);
  return static_cast<uint8_t>(code ^ mask);
}

int16_t UlawToLinear(uint8_t code) {
  const int u = ~code & 0xFF;
  int t = ((u & 0x0F) << 3) + kUlawBias;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (kUlawBias - t) : (t - kUlawBias));
}

uint8_t LinearToAlaw(int16_t sample) {
  int value = sample >> 3;  // 13-bit range
  int mask = 0xD5;
  if (value < 0) {
    mask = 0x55;
    // Subtracting 1 maps -1..-4096 onto 0..4095, so the lowest value still fits the last segment.
    value = -value - 1;
  }
  const int seg = Segment(value, kAlawSegmentEnds);
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int code = seg << 4;
  // Segments 0 and 1 share one step size. Sample 1000 becomes 125: segment 2, step 15, sent as
  // 0xFA and decoded as 1008.
  code |= (seg < 2) ? ((value >> 1) & 0xF) : ((value >> seg) & 0xF);
  return static_cast<uint8_t>(code ^ mask);
}

int16_t AlawToLinear(uint8_t code) {
  const int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int seg = (a & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    if (seg > 1) t <<= seg - 1;
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

}  // namespace g711
}  // namespace webrtc
