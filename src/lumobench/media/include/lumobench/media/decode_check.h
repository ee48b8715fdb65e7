// The decode check of one subscriber: every video frame it receives is
// decoded with libavcodec on a task-queue thread of its own ("decode-check",
// one decoder per camera, each starting at the camera's first key frame),
// and the frames decoded and the decode errors are counted. The independent
// proof that what the service delivered is watchable video.
#ifndef LUMOBENCH_DECODE_CHECK_H_
#define LUMOBENCH_DECODE_CHECK_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/task_thread.h"

class DecodeCheck {
 public:
  DecodeCheck();
  ~DecodeCheck();
  DecodeCheck(const DecodeCheck&) = delete;
  DecodeCheck& operator=(const DecodeCheck&) = delete;

  // Any thread: an H.264 access unit (Annex B) of deviceId, copied. Frames
  // beyond kMaxQueued waiting are skipped (and logged), never blocking the
  // caller.
  void push(const std::string& deviceId, const uint8_t* data, size_t size, bool keyFrame);
  // Waits until every frame pushed so far is decoded.
  void drain();

  int64_t framesDecoded() const { return m_decoded.load(); }
  // Frames the decoder refused, and pictures it reported damaged.
  int64_t decodeErrors() const { return m_errors.load(); }
  int64_t framesSkipped() const { return m_skipped.load(); }

  static constexpr size_t kMaxQueued = 250;

  // The process-wide number of subscribers still to get a decode check
  // (--decode_check); take() hands out one while any is left.
  static void setBudget(int subscribers);
  static bool take();

 private:
  struct Frame {
    std::string deviceId;
    std::vector<uint8_t> bytes;
    bool keyFrame = false;
  };
  class Decoder;

  // On the thread: one frame, in the order pushed.
  void decode(Frame& frame);

  std::mutex m_mutex;  // guards the counts and the flags below
  std::condition_variable m_changed;
  size_t m_waiting = 0;  // frames posted and not yet taken up
  bool m_busy = false;   // a frame is being decoded
  bool m_stop = false;
  std::atomic<int64_t> m_decoded{0};
  std::atomic<int64_t> m_errors{0};
  std::atomic<int64_t> m_skipped{0};
  std::map<std::string, std::unique_ptr<Decoder>> m_decoders;  // device id ->; the thread's
  lumo::TaskThread m_thread;  // last: started when the rest is ready
};

#endif  // LUMOBENCH_DECODE_CHECK_H_
