/*
 * Turns each frame of one source camera into two outputs: bytes appended to a file and a fresh
 * packet batch under the mixer's SSRC. Opening prepares the folder and file first, so a recorder
 * exists only with an open file. Each frame is then reassembled, written, flushed and packetised
 * again, in that order.
 */
#include "embedded/mix_recorder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace lumo {
namespace {
constexpr uint32_t kMixerSsrc = 0x6d697872;  // "mixr"
}

bool makeDirectories(const std::string& folder) {
  // The search starts at 1 so the leading slash of "/a/b" yields no empty name; "/a" is made
  // first, then "/a/b". Results of mkdir are ignored because existing folders fail too; the final
  // stat decides.
  for (size_t pos = folder.find('/', 1); pos != std::string::npos;
       pos = folder.find('/', pos + 1)) {
    ::mkdir(folder.substr(0, pos).c_str(), 0755);
  }
  ::mkdir(folder.c_str(), 0755);
  struct stat info;
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::unique_ptr<MixRecorder> MixRecorder::open(const std::string& folder, const std::string& roomId,
                                               unsigned int callId, std::string sourceDeviceId,
                                               std::string userIds, std::string* error) {
  if (!makeDirectories(folder)) {
    *error = "cannot create record folder " + folder + ": " + strerror(errno);
    return nullptr;
  }
  std::string path = folder + "/" + roomId + "_" + std::to_string(callId) + ".h264";
  // Mode "wb" empties an existing file of the same room and call id.
  UniqueFile file(fopen(path.c_str(), "wb"));
  if (!file) {
    *error = "cannot create record file " + path + ": " + strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<MixRecorder>(new MixRecorder(
      std::move(file), std::move(path), std::move(sourceDeviceId), std::move(userIds)));
}

MixRecorder::MixRecorder(UniqueFile file, std::string path, std::string sourceDeviceId,
                         std::string userIds)
    : file_(std::move(file)),
      path_(std::move(path)),
      sourceDeviceId_(std::move(sourceDeviceId)),
      userIds_(std::move(userIds)),
      packetizer_(kMixerSsrc, 1) {}

MediaBatchPtr MixRecorder::onSourceFrame(const MediaBatch& batch) {
  depacketizer_.reset();
  for (const RtpPacketRef& packet : batch.packets)
    depacketizer_.add(batch.data(packet), packet.size);
  const std::vector<uint8_t>& frame = depacketizer_.frame();
  // Leaving before the write keeps incomplete frames out of the file.
  if (!depacketizer_.ok() || frame.empty()) return nullptr;
  if (fwrite(frame.data(), 1, frame.size(), file_.get()) == frame.size()) ++framesWritten_;
  fflush(file_.get());
  auto mixed = std::make_shared<MediaBatch>();
  if (!packetizer_.packetize(frame.data(), frame.size(), batch.rtpTimestamp, mixed.get())) {
    return nullptr;
  }
  mixed->captureMs = batch.captureMs;
  mixed->sentAtUs = batch.sentAtUs;
  return mixed;
}

}  // namespace lumo
