/*
 * Replays a record file of H.264 frames in a loop on a reader thread and hands each frame to the
 * owner, split into parts by room. The constructor only opens the file and reads the picture size;
 * once started, run() walks the records, then replay() takes one frame at a time through
 * readRecord(), gapTo(), the pacer, stampFor() and deliver(). m_buffer and m_len hold that one
 * frame until every part has returned. Deadlines set both the pauses and the timestamps, while
 * adaptFanOut() uses measured delivery times to add threads.
 */
#include "lumobench/media/video_thread_importer.h"

#include <glog/logging.h>
#include <zarvo/lumo/types.h>

#include <algorithm>
#include <atomic>

#include "base/log_rate_limit.h"
#include "common/usable_cores.h"
#include "lumobench/media/published_video.h"

namespace {

using Clock = std::chrono::steady_clock;

// Open-failure attempts of all video importers of the process, from 1.
std::atomic<int> g_openAttempts{1};
constexpr int kMaxOpenAttempts = 3;
// How many deliveries the average that decides on more fan-out threads
// covers, and the share of the frame gap a delivery may take.
constexpr uint32_t kDeliveriesPerDecision = 30;
constexpr int kGapShareDivisor = 2;

// Casting each byte before its shift keeps a top byte of 0x80 or more out of an int's sign bit.
// The bytes 80 02 00 00 give 0x280, which is 640.
uint32_t fromLittleEndian(const unsigned char bytes[4]) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

unsigned defaultThreads(unsigned maxThreads) {
  if (maxThreads > 0) {
    return maxThreads;
  }
  return lumo::usableCores();
}

long long toMs(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

// The thread exists before openFile() runs, but its body waits for start(), so the file and
// picture size are set before run() looks at them.
videoThreadImporter::videoThreadImporter(const std::string& file, IMediaInput* owner,
                                         std::chrono::milliseconds openRetryDelay,
                                         unsigned maxThreads)
    : m_owner(owner),
      m_fileName(file),
      m_openRetryDelay(openRetryDelay),
      m_fanOut("lumo-video-out", defaultThreads(maxThreads)),
      m_thread("lumo-video-in", [this] { run(); }) {
  openFile();
}

// Members go in reverse order of declaration, so m_thread joins the reader before the fan-out, the
// buffer and the file are destroyed.
videoThreadImporter::~videoThreadImporter() = default;

void videoThreadImporter::openFile() {
  m_file.reset(std::fopen(m_fileName.c_str(), "rb"));
  if (!m_file) {
    LOG(ERROR) << "open file :" << m_fileName << "failed ...";
    std::printf("open failed :%s", m_fileName.c_str());
    std::fflush(stdout);
    return;
  }
  unsigned char header[RecordFileScan::kHeaderBytes] = {0};
  if (std::fread(header, 1, sizeof(header), m_file.get()) == sizeof(header)) {
    m_width = fromLittleEndian(header);
    m_height = fromLittleEndian(header + 4);
  }
  // An oversized picture is only reported: the file stays open and its frames go out with the
  // announced size. A file too short for the header leaves both values at 0.
  if (m_width > kMaxWidth || m_height > kMaxHeight) {
    LOG(ERROR) << "w,h invalid ,m:w=" << m_width << "," << m_height;
    std::printf("w,h invalid ,m:w=:%d,%d", static_cast<int>(m_width), static_cast<int>(m_height));
    std::fflush(stdout);
  }
}

void videoThreadImporter::scanFile() {
  // On the reader thread: a long file takes a while to walk.
  m_scan = RecordFileScan::of(m_file.get());
  if (m_scan.frames == 0) {
    // Said once here; the thread then ends as soon as it is started.
    LOG(ERROR) << "no whole frame record in " << m_fileName << ": "
               << (m_scan.end == RecordFileScan::End::kEndOfFile ? "it holds no record"
                                                                 : m_scan.damage())
               << "; no video is sent";
    std::printf("no whole frame record in %s, no video is sent\n", m_fileName.c_str());
    std::fflush(stdout);
  } else if (m_scan.end != RecordFileScan::End::kEndOfFile) {
    LOG(WARNING) << "record file " << m_fileName << " is damaged: " << m_scan.damage() << "; its "
                 << m_scan.frames << " whole frames are replayed";
  }
}

void videoThreadImporter::start() { m_thread.start(); }

bool videoThreadImporter::stop() {
  if (!m_thread.stop()) {
    return false;
  }
  // Only now that no reader uses them.
  m_file.reset();
  m_owner = nullptr;
  return true;
}

void videoThreadImporter::run() {
  if (m_file) scanFile();
  if (!m_file) {
    waitForMissingFile();
  } else if (m_scan.frames == 0) {
    if (m_scan.end == RecordFileScan::End::kOversizedRecord) {
      LOG(ERROR) << "read len is invlaid. m_len=" << m_scan.badLength;
    }
  } else {
    replay();
  }
  LOG(WARNING) << "videoThreadImporter runner is over...";
}

// The attempt count is shared by the process and not reset: fetch_add() returns 1, 2 and 3 for
// three pauses, and from 4 on an importer whose file did not open ends without pausing. A stop
// during a pause ends the loop before its line is logged.
void videoThreadImporter::waitForMissingFile() {
  // The file is not opened again: after three pauses the thread ends.
  while (m_thread.running() && g_openAttempts.fetch_add(1) <= kMaxOpenAttempts &&
         m_thread.sleepFor(m_openRetryDelay)) {
    LOG(ERROR) << "open file :" << m_fileName << "failed ... ,quit thread";
  }
}

void videoThreadImporter::rewind() {
  m_offset = RecordFileScan::kHeaderBytes;
  // readRecord() reads from wherever the stream stands, so the stream and m_offset have to move
  // together. The seek also clears an end-of-file state left by a short read.
  fseeko(m_file.get(), m_offset, SEEK_SET);
  m_readlen = 0;
  m_passStart = true;
  LOG_RATE_LIMITED(INFO) << "from head to read";
}

void videoThreadImporter::replay() {
  rewind();
  // gapTo() gives even the very first frame the mean gap; the restart makes that frame due at once
  // all the same.
  m_pacer.restart(Clock::now());
  // Without this flag, a file that no longer yields a single frame would be rewound and fail again
  // without end.
  bool deliveredInPass = false;
  while (m_thread.running()) {
    // wholeEnd lies just past the last whole frame, so a damaged tail is not read. If the walk
    // ended at an oversized record, the thread ends after one pass instead of looping.
    if (m_offset >= m_scan.wholeEnd) {
      if (m_scan.end == RecordFileScan::End::kOversizedRecord) {
        LOG(ERROR) << "read len is invlaid. m_len=" << m_scan.badLength;
        return;
      }
      if (!m_loop) {
        return;
      }
      rewind();
      deliveredInPass = false;
    }
    uint32_t ts = 0;
    if (!readRecord(ts)) {
      // The file changed after it was opened.
      if (!deliveredInPass) {
        LOG(ERROR) << "record file " << m_fileName << " no longer reads, quit thread";
        return;
      }
      m_offset = m_scan.wholeEnd;  // rewind before the next frame
      continue;
    }
    const std::chrono::microseconds gap = gapTo(ts);
    Clock::duration lag;
    const Clock::time_point due = m_pacer.next(gap, Clock::now(), lag);
    if (lag > Clock::duration::zero()) {
      LOG_RATE_LIMITED(WARNING) << "video reader " << toMs(lag)
                                << " ms behind its schedule, starting a new one from now";
    }
    if (gap > std::chrono::microseconds(0)) {
      LOG_RATE_LIMITED(INFO) << "------------------------sleep=" << toMs(gap);
    }
    // A deadline already past returns at once, which is how a late reader catches up. On a stop
    // the frame just read is dropped.
    if (!m_thread.sleepUntil(due)) {
      return;
    }
    m_readlen += m_len;
    deliver(stampFor(due));
    deliveredInPass = true;
  }
}

bool videoThreadImporter::readRecord(uint32_t& ts) {
  unsigned char header[RecordFileScan::kRecordHeaderBytes];
  if (std::fread(header, 1, sizeof(header), m_file.get()) != sizeof(header)) {
    LOG_RATE_LIMITED(ERROR) << "record header short read in " << m_fileName;
    return false;
  }
  m_len = fromLittleEndian(header);
  ts = fromLittleEndian(header + 4);
  const int64_t left = m_scan.wholeEnd - m_offset - RecordFileScan::kRecordHeaderBytes;
  LOG_RATE_LIMITED(INFO) << "m_len = " << m_len << ",left=" << left << ",m_readlen=" << m_readlen
                         << ",ts1=" << ts << ",ts0=" << m_previousTs;
  // Checked before the payload is read, because m_buffer holds just kMaxPayload bytes. The
  // comparison with left is done in 64 bits, so a negative left is refused too.
  if (m_len > kMaxPayload || m_len > left) {
    LOG_RATE_LIMITED(ERROR) << "read len is invlaid. m_len=" << m_len;
    return false;
  }
  const size_t count = std::fread(m_buffer.data(), 1, m_len, m_file.get());
  if (count != m_len) {
    LOG_RATE_LIMITED(ERROR) << "read len:readlen=" << m_len << "," << count;
    return false;
  }
  m_offset += RecordFileScan::kRecordHeaderBytes + m_len;
  return true;
}

// Timestamps 1000, 1300 and 1400 have a mean gap of 200 ms, so the gaps are 200, 300 and 100 and
// each pass lasts 600 ms. Call it once per frame, as it updates m_passStart and m_previousTs.
std::chrono::microseconds videoThreadImporter::gapTo(uint32_t ts) {
  std::chrono::microseconds gap(0);
  if (m_passStart) {
    // A pass lasts its frames times their mean gap.
    gap = std::chrono::microseconds(m_scan.meanGapUs());
    m_passStart = false;
  } else if (ts > m_previousTs) {
    gap = std::chrono::milliseconds(ts - m_previousTs);
  }
  // A timestamp that does not rise starts a new cadence without a pause.
  m_previousTs = ts;
  return gap;
}

uint32_t videoThreadImporter::stampFor(Clock::time_point due) {
  if (!m_stamped) {
    m_stamped = true;
    m_streamStart = due;
    m_lastStampMs = 0;
    return 0;
  }
  const auto sinceStart =
      std::chrono::duration_cast<std::chrono::milliseconds>(due - m_streamStart);
  // Two frames never share a time: a receiver takes equal times for parts
  // of one picture.
  const uint32_t stamp = static_cast<uint32_t>(sinceStart.count());
  // The unsigned difference survives the 32-bit wrap; its upper half means the stamp lies behind
  // the last one. With a deadline that stays at 0 ms, the stamps still go 0, 1, 2.
  m_lastStampMs = stamp - m_lastStampMs == 0 || stamp - m_lastStampMs >= 0x80000000u
                      ? m_lastStampMs + 1
                      : stamp;
  return m_lastStampMs;
}

void videoThreadImporter::deliver(uint32_t timestampMs) {
  if (m_owner == nullptr) {
    return;
  }
  const Clock::time_point begin = Clock::now();
  m_fanOut.run([this, timestampMs](unsigned part, unsigned parts) {
    m_owner->inputVideoData(RoomShare{part, parts}, timestampMs, zarvo::lumo::kFourccH264,
                            static_cast<int>(m_width), static_cast<int>(m_height), m_buffer.data(),
                            m_len, 0, false);
  });
  // Counted once per frame, however many parts or rooms it went to.
  published_video::fedBytes() += m_len;
  adaptFanOut(Clock::now() - begin);
}

// With 40 ms deliveries and a 20 ms gap, the 30th delivery adds a thread. The sums then restart,
// so the next mean covers the new thread count alone. Threads are not taken away again.
void videoThreadImporter::adaptFanOut(Clock::duration took) {
  // Decided on the mean of each kDeliveriesPerDecision deliveries.
  m_deliveryTotal += took;
  if (++m_deliveries < kDeliveriesPerDecision) {
    return;
  }
  const auto average =
      std::chrono::duration_cast<std::chrono::microseconds>(m_deliveryTotal / m_deliveries);
  m_deliveries = 0;
  m_deliveryTotal = Clock::duration::zero();
  const std::chrono::microseconds gap(m_scan.meanGapUs());
  // Exactly half the gap is still accepted. A mean gap of 0 gives no time to measure against.
  if (gap.count() == 0 || average * kGapShareDivisor <= gap) {
    return;
  }
  if (m_fanOut.grow()) {
    LOG(INFO) << "video frames go out on " << m_fanOut.threads() << " threads: one took "
              << average.count() << " us of the " << gap.count() << " us between frames";
  } else {
    LOG_RATE_LIMITED(WARNING) << "video frames take " << average.count() << " us of the "
                              << gap.count() << " us between frames on all " << m_fanOut.threads()
                              << " threads";
  }
}
