// Reads a raw PCM file in whole chunks, over and over: at the end of the
// file it rewinds, dropping a partial last chunk.
#ifndef RECORDFILE_PCM_CHUNK_READER_H_
#define RECORDFILE_PCM_CHUNK_READER_H_

#include <cstddef>
#include <istream>

class PcmChunkReader {
 public:
  // The stream is not owned and must outlive the reader.
  PcmChunkReader(std::istream& input, size_t chunkBytes);

  // Fills chunk (chunkBytes long) with the next whole chunk, rewinding as
  // needed. False when a whole pass of the stream held no full chunk (an
  // empty or too short file, or one that cannot be read), so that a caller
  // does not loop without delivering.
  bool next(char* chunk);

 private:
  std::istream& m_input;
  const size_t m_chunkBytes;
  bool m_chunkInPass = false;  // a full chunk was read since the last rewind
};

#endif  // RECORDFILE_PCM_CHUNK_READER_H_
