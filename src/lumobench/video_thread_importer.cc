#include "lumobench/video_thread_importer.h"

#include <glog/logging.h>
#include <pthread.h>
#include <zarvo/lumo/types.h>

#include <atomic>

namespace {

// Open-failure attempts of all video importers of the process, from 1.
std::atomic<int> g_openAttempts{1};
constexpr int kMaxOpenAttempts = 3;
constexpr long kFirstRecordOffset = 8;  // past width and height

uint32_t fromLittleEndian(const unsigned char bytes[4]) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

videoThreadImporter::videoThreadImporter(const std::string& file, IMediaInput* owner,
                                         std::chrono::milliseconds openRetryDelay)
    : m_owner(owner), m_fileName(file), m_openRetryDelay(openRetryDelay) {
  openFile();
  m_thread = std::thread(&videoThreadImporter::run, this);
}

videoThreadImporter::~videoThreadImporter() {
  m_gate.close();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void videoThreadImporter::openFile() {
  m_file.reset(std::fopen(m_fileName.c_str(), "rb"));
  if (!m_file) {
    LOG(ERROR) << "open file :" << m_fileName << "failed ...";
    std::printf("open failed :%s", m_fileName.c_str());
    std::fflush(stdout);
    return;
  }
  std::fseek(m_file.get(), 0, SEEK_END);
  m_fileSize = static_cast<int>(std::ftell(m_file.get()));
  std::fseek(m_file.get(), 0, SEEK_SET);
  readU32(m_width);
  readU32(m_height);
  if (m_width > kMaxWidth || m_height > kMaxHeight) {
    LOG(ERROR) << "w,h invalid ,m:w=" << m_width << "," << m_height;
    std::printf("w,h invalid ,m:w=:%d,%d", static_cast<int>(m_width), static_cast<int>(m_height));
    std::fflush(stdout);
  }
}

void videoThreadImporter::start() { m_gate.start(); }

bool videoThreadImporter::stop() {
  if (!m_gate.stop()) {
    return false;
  }
  if (m_thread.joinable()) {
    m_thread.join();
  }
  // Only now that no reader uses them.
  m_file.reset();
  m_owner = nullptr;
  return true;
}

bool videoThreadImporter::readU32(uint32_t& value) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, sizeof(bytes), m_file.get()) != sizeof(bytes)) {
    return false;
  }
  value = fromLittleEndian(bytes);
  return true;
}

void videoThreadImporter::rewind(uint32_t& previousTs) {
  std::fseek(m_file.get(), kFirstRecordOffset, SEEK_SET);
  previousTs = 0;
  m_readlen = 0;
  LOG(INFO) << "from head to read";
}

void videoThreadImporter::run() {
  pthread_setname_np(pthread_self(), "lumo-video-in");  // shows in top and /proc
  if (!m_gate.waitForStart()) {
    return;
  }
  uint32_t previousTs = 0;
  while (m_gate.running()) {
    if (!m_file) {
      // The file is not opened again: after three pauses the thread ends.
      if (g_openAttempts.fetch_add(1) > kMaxOpenAttempts || !m_gate.sleepFor(m_openRetryDelay)) {
        break;
      }
      LOG(ERROR) << "open file :" << m_fileName << "failed ... ,quit thread";
      continue;
    }
    if (m_loop && std::feof(m_file.get())) {
      rewind(previousTs);
    }
    if (!readU32(m_len)) {
      rewind(previousTs);
      if (!readU32(m_len)) {
        // Without a single record the loop would spin without delivering.
        LOG(ERROR) << "no frame record in " << m_fileName << ", quit thread";
        break;
      }
    }
    if (m_len > kMaxPayload) {
      LOG(ERROR) << "read len is invlaid. m_len=" << m_len;
      break;
    }
    uint32_t ts = 0;
    readU32(ts);
    const int left = m_fileSize - static_cast<int>(m_readlen);
    LOG(INFO) << "m_len = " << m_len << ",left=" << left << ",m_readlen=" << m_readlen
              << ",ts1=" << ts << ",ts0=" << previousTs;
    if (left > 0 && static_cast<uint32_t>(left) <= m_len) {
      // Only a damaged or truncated file gets here.
      LOG(ERROR) << "for next read left = " << left << ",but real len=" << m_len;
      std::fread(m_buffer.data(), 1, static_cast<size_t>(left), m_file.get());
      continue;
    }
    const size_t count = std::fread(m_buffer.data(), 1, m_len, m_file.get());
    if (count != m_len) {
      LOG(ERROR) << "read len:readlen=" << m_len << "," << count;
      continue;
    }
    m_readlen += m_len;
    deliver();
    pace(ts, previousTs);
  }
  LOG(WARNING) << "videoThreadImporter runner is over...";
}

void videoThreadImporter::deliver() {
  if (m_owner != nullptr) {
    m_owner->inputVideoData(0, zarvo::lumo::kFourccH264, static_cast<int>(m_width),
                            static_cast<int>(m_height), m_buffer.data(), m_len, 0, false);
  }
}

void videoThreadImporter::pace(uint32_t ts, uint32_t& previousTs) {
  if (previousTs == 0) {
    previousTs = ts;  // the next frame follows at once
    return;
  }
  // A timestamp that goes backwards starts a new cadence without a pause.
  if (ts != 0 && ts > previousTs) {
    const uint32_t gap = ts - previousTs;
    m_gate.sleepFor(std::chrono::milliseconds(gap));
    LOG(INFO) << "------------------------sleep=" << gap;
  }
  previousTs = ts;
}
