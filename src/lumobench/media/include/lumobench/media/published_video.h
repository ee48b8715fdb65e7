// Payload bytes of video the reader has handed to the publishers so far,
// process-wide. Every publisher sends the same frames from the same reader,
// so the difference of two readings is what any publisher was fed between
// them: the share of a publisher's bytes a later subscriber could receive.
#ifndef LUMOBENCH_PUBLISHED_VIDEO_H_
#define LUMOBENCH_PUBLISHED_VIDEO_H_

#include <atomic>
#include <cstdint>

namespace published_video {

inline std::atomic<int64_t>& fedBytes() {
  static std::atomic<int64_t> bytes{0};
  return bytes;
}

}  // namespace published_video

#endif  // LUMOBENCH_PUBLISHED_VIDEO_H_
