// The mixer of a room's mixed recording: it takes the frames of one source
// camera, writes them to an H.264 elementary-stream file and republishes
// them as the mixer's own camera.
#ifndef SDK_SERVICE_MIX_RECORDER_H_
#define SDK_SERVICE_MIX_RECORDER_H_

#include <cstdio>
#include <memory>
#include <string>

#include "rtp/h264_depacketizer.h"
#include "rtp/h264_packetizer.h"
#include "rtp/rtp_packet.h"

namespace lumo {

struct FileCloser {
  void operator()(FILE* file) const {
    if (file) fclose(file);
  }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

class MixRecorder {
 public:
  // Creates folder (and parents) and opens "<folder>/<room id>_<call id>.h264".
  // Null (with *error set) when that fails.
  static std::unique_ptr<MixRecorder> open(const std::string& folder, const std::string& roomId,
                                           unsigned int callId, std::string sourceDeviceId,
                                           std::string userIds, std::string* error);

  const std::string& sourceDeviceId() const { return sourceDeviceId_; }
  const std::string& path() const { return path_; }
  long long framesWritten() const { return framesWritten_; }

  // One source frame; returns the mixer camera's packets, or null when the
  // frame could not be reassembled.
  MediaBatchPtr onSourceFrame(const MediaBatch& batch);

 private:
  MixRecorder(UniqueFile file, std::string path, std::string sourceDeviceId, std::string userIds);

  UniqueFile file_;
  const std::string path_;
  const std::string sourceDeviceId_;
  const std::string userIds_;
  H264Depacketizer depacketizer_;
  H264Packetizer packetizer_;
  long long framesWritten_ = 0;
};

// mkdir -p; false when the folder is missing afterwards.
bool makeDirectories(const std::string& folder);

}  // namespace lumo

#endif  // SDK_SERVICE_MIX_RECORDER_H_
