#include "lumobench/video_thread_importer.h"

#include <glog/logging.h>
#include <pthread.h>
#include <zarvo/lumo/types.h>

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
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exiting = true;
    m_running = false;
  }
  m_wake.notify_all();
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

void videoThreadImporter::start() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
  }
  m_wake.notify_all();
}

bool videoThreadImporter::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
      return false;
    }
    m_running = false;
    m_exiting = true;  // also ends a thread that has not seen the start yet
  }
  m_wake.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
  }
  // Only now that no reader uses them.
  m_file.reset();
  m_owner = nullptr;
  return true;
}

bool videoThreadImporter::waitForStart() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_wake.wait(lock, [this] { return m_running || m_exiting; });
  return !m_exiting;
}

bool videoThreadImporter::pause(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return !m_wake.wait_for(lock, duration, [this] { return !m_running; });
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
  if (!waitForStart()) {
    return;
  }
  uint32_t previousTs = 0;
  while (m_running) {
    if (!m_file) {
      // The file is not opened again: after three pauses the thread ends.
      if (g_openAttempts.fetch_add(1) > kMaxOpenAttempts || !pause(m_openRetryDelay)) {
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
    pause(std::chrono::milliseconds(gap));
    LOG(INFO) << "------------------------sleep=" << gap;
  }
  previousTs = ts;
}
