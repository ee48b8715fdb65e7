// A dump file for raw data, in the program's folder, named after a prefix
// and the time it was opened. Belongs to one thread at a time.
#ifndef CLIPDECK_COMM_RAW_FILE_H_
#define CLIPDECK_COMM_RAW_FILE_H_

#include <cstdio>
#include <string>

class RawFile {
 public:
  RawFile() = default;
  ~RawFile();
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // Opens getTempFilename(prefix) + ext for reading and writing, truncated.
  // True when a file is open (also when one already was).
  bool setname(const std::string& prefix, const std::string& ext);
  bool isready() const { return fd_ != nullptr; }
  // The count of bytes written; 0 without an open file.
  size_t in_data(const unsigned char* data, unsigned int len);

 private:
  FILE* fd_ = nullptr;
};

#endif  // CLIPDECK_COMM_RAW_FILE_H_
