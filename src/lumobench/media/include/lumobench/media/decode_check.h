// The decode check of one subscriber: every video frame it receives is
// decoded with libavcodec on a thread of its own (one decoder per camera,
// each starting at the camera's first key frame), and the frames decoded
// and the decode errors are counted. The independent proof that what the
// service delivered is watchable video.
#ifndef LUMOBENCH_DECODE_CHECK_H_
#define LUMOBENCH_DECODE_CHECK_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

  void run();

  std::mutex m_mutex;  // guards the queue and the flags below
  std::condition_variable m_changed;
  std::deque<Frame> m_queue;
  bool m_busy = false;
  bool m_stop = false;
  std::atomic<int64_t> m_decoded{0};
  std::atomic<int64_t> m_errors{0};
  std::atomic<int64_t> m_skipped{0};
  std::thread m_thread;  // last: started when the rest is ready
};

#endif  // LUMOBENCH_DECODE_CHECK_H_
