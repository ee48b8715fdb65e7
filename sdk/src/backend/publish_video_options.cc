/*
 * Keeps one slot of settings per stream type, filled by the setter and read back by the getters.
 * The type indexes the array directly, so each accessor checks its range first.
 */
#include "zarvo/lumo/types.h"

namespace zarvo {
namespace lumo {
namespace {
bool inRange(StreamType type) { return type >= 0 && type < kStreamTypeCount; }
}  // namespace

PublishVideoOptions::PublishVideoOptions() = default;

bool PublishVideoOptions::setStreamOptions(StreamType type, const CameraCapability& capability,
                                           VideoCodec codec) {
  if (!inRange(type)) return false;
  streams_[type] = Stream{true, capability, codec};
  return true;
}

// A type out of range yields codec_default, so the result alone does not tell whether a stream was
// configured.
VideoCodec PublishVideoOptions::getStreamCodec(StreamType type) const {
  return inRange(type) ? streams_[type].codec : codec_default;
}

CameraCapability PublishVideoOptions::getStreamCapability(StreamType type) const {
  return inRange(type) ? streams_[type].capability : CameraCapability();
}

bool PublishVideoOptions::isStreamEnabled(StreamType type) const {
  return inRange(type) && streams_[type].enabled;
}

}  // namespace lumo
}  // namespace zarvo
