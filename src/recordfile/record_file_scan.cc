#include "recordfile/record_file_scan.h"

namespace {

bool readU32(std::FILE* file, uint32_t& value) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, sizeof(bytes), file) != sizeof(bytes)) {
    return false;
  }
  value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

}  // namespace

RecordFileScan RecordFileScan::of(std::FILE* file) {
  RecordFileScan scan;
  fseeko(file, 0, SEEK_END);
  scan.fileSize = ftello(file);
  fseeko(file, 0, SEEK_SET);
  if (!readU32(file, scan.width) || !readU32(file, scan.height)) {
    scan.end = End::kNoHeader;
    scan.wholeEnd = 0;
    return scan;
  }
  int64_t offset = kHeaderBytes;
  while (offset < scan.fileSize) {
    uint32_t length = 0;
    uint32_t ts = 0;
    if (scan.fileSize - offset < kRecordHeaderBytes || !readU32(file, length) ||
        !readU32(file, ts)) {
      scan.end = End::kCutRecord;
      scan.cutNeeds = static_cast<uint32_t>(kRecordHeaderBytes);
      break;
    }
    if (length > kMaxPayload) {
      scan.end = End::kOversizedRecord;
      scan.badLength = length;
      break;
    }
    if (length == 0) {
      // Nothing to send, and nothing to pace by: the replay ends here.
      scan.end = End::kEmptyRecord;
      break;
    }
    const int64_t next = offset + kRecordHeaderBytes + length;
    if (next > scan.fileSize) {
      scan.end = End::kCutRecord;
      scan.cutNeeds = static_cast<uint32_t>(kRecordHeaderBytes + length);
      break;
    }
    if (scan.frames == 0) {
      scan.firstTs = ts;
    }
    scan.lastTs = ts;
    ++scan.frames;
    offset = next;
    scan.wholeEnd = offset;
    if (fseeko(file, offset, SEEK_SET) != 0) {
      break;
    }
  }
  return scan;
}

std::string RecordFileScan::firstRecordProblem(std::FILE* file) {
  fseeko(file, 0, SEEK_END);
  const int64_t size = ftello(file);
  fseeko(file, 0, SEEK_SET);
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t length = 0;
  uint32_t ts = 0;
  if (!readU32(file, width) || !readU32(file, height)) {
    return "shorter than the " + std::to_string(kHeaderBytes) + "-byte header of a record file";
  }
  if (!readU32(file, length) || !readU32(file, ts)) return "it holds no frame record";
  if (length == 0) {
    return width == 0 && height == 0 ? "not a record file (its header and first record are zeros)"
                                     : "its first frame record is empty";
  }
  if (length > kMaxPayload) {
    return "its first frame record announces " + std::to_string(length) + " bytes, more than " +
           std::to_string(kMaxPayload);
  }
  if (kHeaderBytes + kRecordHeaderBytes + length > size) {
    return "the file ends inside its first frame record (" +
           std::to_string(size - kHeaderBytes - kRecordHeaderBytes) + " of its " +
           std::to_string(length) + " bytes)";
  }
  return "";
}

int64_t RecordFileScan::meanGapUs() const {
  if (frames < 2 || lastTs <= firstTs) {
    return 0;
  }
  return static_cast<int64_t>(lastTs - firstTs) * 1000 / (frames - 1);
}

std::string RecordFileScan::damage() const {
  switch (end) {
    case End::kEndOfFile:
      return "";
    case End::kNoHeader:
      return "the file is shorter than its " + std::to_string(kHeaderBytes) + "-byte header";
    case End::kCutRecord:
      return "the file ends inside frame " + std::to_string(frames + 1) + " (" +
             std::to_string(fileSize - wholeEnd) + " of its " + std::to_string(cutNeeds) +
             " bytes)";
    case End::kOversizedRecord:
      return "frame " + std::to_string(frames + 1) + " announces " + std::to_string(badLength) +
             " bytes, more than " + std::to_string(kMaxPayload);
    case End::kEmptyRecord:
      return "frame " + std::to_string(frames + 1) + " is empty";
  }
  return "";
}
