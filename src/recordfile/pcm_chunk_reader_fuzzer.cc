// The audio reader's walk over a raw PCM file, on any bytes and chunk size:
// every chunk it hands out must be the file's next whole chunk, wrapping at
// the last whole one, and it must stop only when the file holds none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "recordfile/pcm_chunk_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the chunk size (the benchmark reads 320 bytes).
  const size_t chunkBytes = data[0] == 0 ? 320 : data[0];
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  std::istringstream input(file);
  PcmChunkReader reader(input, chunkBytes);
  const size_t whole = file.size() / chunkBytes;
  std::vector<char> chunk(chunkBytes);
  // Two passes and a bit, so that every rewind is crossed.
  const size_t reads = 2 * whole + 3;
  for (size_t i = 0; i < reads; ++i) {
    const bool got = reader.next(chunk.data());
    if (whole == 0) {
      if (got) std::abort();  // a file without a whole chunk delivered one
      return 0;
    }
    if (!got) std::abort();  // stopped on a file that holds whole chunks
    const size_t offset = (i % whole) * chunkBytes;
    if (std::memcmp(chunk.data(), file.data() + offset, chunkBytes) != 0) std::abort();
  }
  return 0;
}
