// Replays the raw video record file (see recordfile/record_file_scan.h) on
// a thread of its own, looping at the end of the file, and hands every
// frame to its owner as H.264.
//
// Pacing. Each frame is due at the pass's start plus its timestamp's
// distance from the first frame of the pass; a pass lasts its frames times
// their mean gap, so a looping file keeps its frame rate. The time the
// delivery takes does not stretch the stream (frame_pacer.h).
//
// Damaged files. The record headers are walked once by the reader thread
// before the first frame (off the caller's thread: a long file takes a
// while): a file cut inside a record replays its whole frames and rewinds
// where they end; a file without a whole frame is given up with one error
// and no video is sent.
//
// Timestamps. Each frame is stamped with its deadline's distance from the
// first frame's, in milliseconds: the file's timestamps, rising on across
// its loops (a pass lasts its frames times their mean gap) and across a
// new schedule after a stall, and never the same for two frames.
//
// Fan-out. When handing a frame to the owner takes more than half the time
// between frames, the rooms are split over more threads (frame_fan_out.h):
// the owner then gets one call per part, each for the rooms of its
// RoomShare.
#ifndef LUMOBENCH_VIDEO_THREAD_IMPORTER_H_
#define LUMOBENCH_VIDEO_THREAD_IMPORTER_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "lumobench/media/frame_fan_out.h"
#include "lumobench/media/frame_pacer.h"
#include "lumobench/media/media_input.h"
#include "lumobench/media/reader_thread.h"
#include "recordfile/record_file_scan.h"

class videoThreadImporter {
 public:
  // Largest payload a record may hold (1 MiB) and the largest picture the
  // header may announce without a complaint.
  static constexpr uint32_t kMaxPayload = RecordFileScan::kMaxPayload;
  static constexpr uint32_t kMaxWidth = 3840;
  static constexpr uint32_t kMaxHeight = 2160;
  // Further behind its schedule than this, the reader starts a new one
  // instead of sending the backlog at once.
  static constexpr std::chrono::seconds kMaxLag{1};

  // Opens the file, reads its header and records, and starts the reader
  // thread, which waits for start(). When the file cannot be opened the
  // thread gives up after three pauses of `openRetryDelay`. The frames are
  // spread over at most `maxThreads` threads (0: one per core the process may
  // run on).
  videoThreadImporter(const std::string& file, IMediaInput* owner,
                      std::chrono::milliseconds openRetryDelay = std::chrono::milliseconds(2000),
                      unsigned maxThreads = 0);
  // Stops the thread if it runs and joins it.
  ~videoThreadImporter();

  videoThreadImporter(const videoThreadImporter&) = delete;
  videoThreadImporter& operator=(const videoThreadImporter&) = delete;

  // Lets the reader thread run.
  void start();
  // Ends the reader thread, waits for it, then closes the file and forgets
  // the owner. Returns whether it was running.
  bool stop();

  uint32_t width() const { return m_width; }
  uint32_t height() const { return m_height; }
  // Whole frames of one pass, once the reader has walked the file; read it
  // while stopped.
  uint32_t frames() const { return m_scan.frames; }
  // Threads the frames go out on now; read it while stopped.
  unsigned fanOutThreads() const { return m_fanOut.threads(); }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  // Opens the file and reads its header.
  void openFile();
  // Walks the records (on the reader thread) and says what is wrong.
  void scanFile();
  void run();
  // Waits out the open attempts of a file that could not be opened.
  void waitForMissingFile();
  void replay();
  // Back to the first record after the header.
  void rewind();
  // Reads the next record into m_buffer; false on a short read.
  bool readRecord(uint32_t& ts);
  // The time from the previous frame's deadline to this one's.
  std::chrono::microseconds gapTo(uint32_t ts);
  // The timestamp of the frame due at `due`.
  uint32_t stampFor(std::chrono::steady_clock::time_point due);
  void deliver(uint32_t timestampMs);
  // Adds a fan-out thread when the deliveries take too long.
  void adaptFanOut(std::chrono::steady_clock::duration took);

  IMediaInput* m_owner;
  const std::string m_fileName;
  const std::chrono::milliseconds m_openRetryDelay;
  std::unique_ptr<std::FILE, FileCloser> m_file;
  uint32_t m_width = 0;  // from the header
  uint32_t m_height = 0;
  RecordFileScan m_scan;  // written by the reader thread
  // One payload at a time, reused for every frame.
  std::array<unsigned char, kMaxPayload> m_buffer;
  uint32_t m_len = 0;
  uint32_t m_readlen = 0;   // payload bytes delivered since the last rewind
  int64_t m_offset = 0;     // file position of the next record
  bool m_passStart = true;  // the next frame is the first of a pass
  uint32_t m_previousTs = 0;
  FramePacer m_pacer{kMaxLag};
  bool m_stamped = false;  // a frame went out: m_streamStart holds its deadline
  std::chrono::steady_clock::time_point m_streamStart{};
  uint32_t m_lastStampMs = 0;
  FrameFanOut m_fanOut;
  std::chrono::steady_clock::duration m_deliveryTotal{};
  uint32_t m_deliveries = 0;
  const bool m_loop = true;
  ReaderThread m_thread;  // last: started once everything else is set up
};

#endif  // LUMOBENCH_VIDEO_THREAD_IMPORTER_H_
