#include "recordfile/file_wirter.h"

#include <glog/logging.h>

#include <cstdint>

#include "base/log_rate_limit.h"

namespace {

// The record file stores integers little-endian, whatever the machine.
void toLittleEndian(uint32_t value, unsigned char out[4]) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

}  // namespace

fileWirter::fileWirter(const std::string& recordFileName,
                       const std::string& elementaryStreamFileName)
    : m_filename(recordFileName), m_esFilename(elementaryStreamFileName) {
  m_file.reset(std::fopen(m_filename.c_str(), "wb"));
  if (!m_esFilename.empty()) {
    m_esFile.reset(std::fopen(m_esFilename.c_str(), "wb"));
  }
}

bool fileWirter::writevideodata(unsigned int width, unsigned int height, const unsigned char* data,
                                unsigned int len, unsigned int ts) {
  if (!writehead(width, height, len, ts) || !writedata(data, len)) {
    return false;
  }
  if (m_esFile && std::fwrite(data, 1, len, m_esFile.get()) != len) {
    LOG_RATE_LIMITED(ERROR) << "write h264data failed";
  }
  return true;
}

bool fileWirter::writehead(unsigned int width, unsigned int height, unsigned int len,
                           unsigned int ts) {
  if (!m_headWritten) {
    const bool widthOk = writeU32(width);
    const bool heightOk = widthOk && writeU32(height);
    if (!heightOk) {
      LOG_RATE_LIMITED(ERROR) << "writehead failed ,m_filename:w:h=" << m_filename << "," << width
                              << "," << height;
      return false;
    }
    m_headWritten = true;
  }
  const bool lenOk = writeU32(len);
  const bool tsOk = writeU32(ts);
  return lenOk && tsOk;
}

bool fileWirter::writedata(const unsigned char* data, unsigned int len) {
  if (!m_file) {
    return true;
  }
  const size_t written = len == 0 ? 0 : std::fwrite(data, 1, len, m_file.get());
  if (written != len) {
    LOG_RATE_LIMITED(ERROR) << "write data failed ,m_filename:len:writelen=" << m_filename << ","
                            << len << "," << written;
    return false;
  }
  return true;
}

bool fileWirter::writeU32(unsigned int value) {
  unsigned char bytes[4];
  toLittleEndian(value, bytes);
  return writedata(bytes, sizeof(bytes));
}
