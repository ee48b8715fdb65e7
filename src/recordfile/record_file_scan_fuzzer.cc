// The walk over a raw video record file's headers, on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "recordfile/record_file_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
  if (!file) return 0;
  const RecordFileScan scan = RecordFileScan::of(file);
  std::fclose(file);
  scan.meanGapUs();
  scan.damage();
  return 0;
}
