// The conversion run: turns an ordinary media file into the raw H.264 record
// file ("./MP4ToRaw.h264.tmp") and its elementary-stream copy
// ("VideoOut.h264") through a libclipdeck player that decodes the file and
// re-encodes its video to H.264.
#ifndef LUMOBENCH_MEDIA_CONVERSION_H_
#define LUMOBENCH_MEDIA_CONVERSION_H_

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class Benchmark;
class IMfs2Player;
class fileWirter;

class mediafileConvert {
 public:
  static constexpr const char* kRecordFile = "./MP4ToRaw.h264.tmp";
  static constexpr const char* kElementaryStreamFile = "VideoOut.h264";
  static constexpr const char* kPlayerName = "my_player";
  // Upper bound of one wait for the end of playing.
  static constexpr int kWaitStepMs = 2000;

  // fast: deliver as fast as the machine converts instead of at playing
  // speed; the record file is the same.
  mediafileConvert(const std::string& file, Benchmark* benchmark, bool fast = false);
  virtual ~mediafileConvert();

  mediafileConvert(const mediafileConvert&) = delete;
  mediafileConvert& operator=(const mediafileConvert&) = delete;

  // Converts the file; returns the player's play result. Waits until the
  // player reports the end, unless play is refused at once.
  virtual bool Converting();

 private:
  void onPlayResult(int result);
  void onVideo(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width, uint32_t height);
  void waitForEnd();
  void release();

  std::string m_file;
  Benchmark* m_benchmark;
  IMfs2Player* m_player = nullptr;  // owned from create to destroy
  std::atomic<bool> m_done{false};
  const bool m_fast;
  std::unique_ptr<fileWirter> m_writer;  // only the video callback writes while playing
  std::mutex m_doneMutex;
  std::condition_variable m_doneChanged;
};

#endif  // LUMOBENCH_MEDIA_CONVERSION_H_
