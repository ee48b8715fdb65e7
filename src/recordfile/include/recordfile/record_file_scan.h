// What a raw video record file holds, found by walking its record headers
// once: how many whole frames it has, where the last of them ends and why
// the walk stopped there. The file is an 8-byte header (width, height)
// followed by records (payload length, timestamp in ms, payload), all
// integers unsigned 32-bit little-endian.
#ifndef RECORDFILE_RECORD_FILE_SCAN_H_
#define RECORDFILE_RECORD_FILE_SCAN_H_

#include <cstdint>
#include <cstdio>
#include <string>

struct RecordFileScan {
  static constexpr int64_t kHeaderBytes = 8;
  static constexpr int64_t kRecordHeaderBytes = 8;
  // Largest payload a record may hold (1 MiB).
  static constexpr uint32_t kMaxPayload = 1048576;

  enum class End {
    kEndOfFile,        // every record is whole
    kNoHeader,         // shorter than the file header
    kCutRecord,        // the file ends inside a record
    kOversizedRecord,  // a record announces more than kMaxPayload bytes
    kEmptyRecord       // a record without payload (a file of zeros has them)
  };

  uint32_t width = 0;
  uint32_t height = 0;
  int64_t fileSize = 0;
  uint32_t frames = 0;              // whole records before the end of the walk
  int64_t wholeEnd = kHeaderBytes;  // offset just past the last whole record
  uint32_t firstTs = 0;             // timestamps of the first and last whole record
  uint32_t lastTs = 0;
  End end = End::kEndOfFile;
  uint32_t badLength = 0;  // the length of the oversized record
  uint32_t cutNeeds = 0;   // bytes the cut record needed from its start

  // Walks `file` from its start; leaves the position undefined.
  static RecordFileScan of(std::FILE* file);
  // Why the file cannot be replayed from its first record, in words, or ""
  // when its header and first record are whole: reads only those.
  static std::string firstRecordProblem(std::FILE* file);

  // Average time between the starts of two whole frames, in microseconds:
  // the pause from the last frame of a pass to the first of the next, so
  // that a looping file keeps its frame rate. Zero with fewer than two
  // frames or timestamps that do not rise.
  int64_t meanGapUs() const;
  // Why the walk stopped early, in words; empty for kEndOfFile.
  std::string damage() const;
};

#endif  // RECORDFILE_RECORD_FILE_SCAN_H_
