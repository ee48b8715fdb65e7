/*
 * Reads and writes files through a C FILE handle, where a null file_ stands for the closed state
 * in which data calls fail.
 */
#include "rtc_base/filestream.h"

#include <sys/stat.h>

#include <cerrno>

namespace rtc {

FileStream::~FileStream() { Close(); }

bool FileStream::Open(const std::string& filename, const char* mode, int* error) {
  Close();
  file_ = fopen(filename.c_str(), mode);
  if (!file_ && error) *error = errno;
  return file_ != nullptr;
}

bool FileStream::DisableBuffering() { return file_ && setvbuf(file_, nullptr, _IONBF, 0) == 0; }

void FileStream::Close() {
  if (!file_) return;
  fclose(file_);
  file_ = nullptr;
}

StreamResult FileStream::Write(const void* data, size_t length, size_t* written, int* error) {
  if (!file_) return SR_ERROR;
  size_t count = fwrite(data, 1, length, file_);
  if (written) *written = count;
  // A partial write still returns SR_SUCCESS: 3 bytes out of 5 give *written 3 and set error, so
  // callers must compare the count.
  if (count < length) {
    if (error) *error = errno;
    if (count == 0) return SR_ERROR;
  }
  return SR_SUCCESS;
}

StreamResult FileStream::Read(void* buffer, size_t length, size_t* read, int* error) {
  if (!file_) return SR_ERROR;
  size_t count = fread(buffer, 1, length, file_);
  if (read) *read = count;
  // A short read counts as success, and SR_EOS comes only when nothing was read; asking for 0
  // bytes returns SR_SUCCESS.
  if (count == 0 && length > 0) {
    if (feof(file_)) return SR_EOS;
    if (error) *error = errno;
    return SR_ERROR;
  }
  return SR_SUCCESS;
}

bool FileStream::Flush() { return file_ && fflush(file_) == 0; }

bool FileStream::SetPosition(size_t position) {
  return file_ && fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool FileStream::GetSize(size_t* size) const {
  if (!file_) return false;
  // fstat sees only what has left the stream buffer, so pending writes go out first.
  fflush(file_);
  struct stat st;
  if (fstat(fileno(file_), &st) != 0) return false;
  *size = static_cast<size_t>(st.st_size);
  return true;
}

}  // namespace rtc
