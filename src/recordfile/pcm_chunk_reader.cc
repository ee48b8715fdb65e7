#include "recordfile/pcm_chunk_reader.h"

#include <glog/logging.h>

#include "base/log_rate_limit.h"

PcmChunkReader::PcmChunkReader(std::istream& input, size_t chunkBytes)
    : m_input(input), m_chunkBytes(chunkBytes) {}

bool PcmChunkReader::next(char* chunk) {
  // At most one rewind: after it, a pass without a full chunk ends the reading.
  for (int attempt = 0; attempt < 2; ++attempt) {
    m_input.read(chunk, static_cast<std::streamsize>(m_chunkBytes));
    if (m_input.gcount() == static_cast<std::streamsize>(m_chunkBytes)) {
      m_chunkInPass = true;
      return true;
    }
    m_input.clear();
    m_input.seekg(0);
    LOG_RATE_LIMITED(INFO) << "File reached end, reset.";
    if (!m_chunkInPass) return false;
    m_chunkInPass = false;
  }
  return false;
}
