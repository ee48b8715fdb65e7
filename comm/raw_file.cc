#include "comm/raw_file.h"

#include "comm/comutils.h"

RawFile::~RawFile() {
  if (fd_) fclose(fd_);
}

bool RawFile::setname(const std::string& prefix, const std::string& ext) {
  if (fd_) return true;
  fd_ = fopen((zarvo::getTempFilename(prefix) + ext).c_str(), "wb+");
  return fd_ != nullptr;
}

size_t RawFile::in_data(const unsigned char* data, unsigned int len) {
  if (!fd_ || !data) return 0;
  return fwrite(data, 1, len, fd_);
}
