// A file opened with a C stream mode ("rb", "wb", "ab", "wb+", ...), written
// and read in blocks. Closed when destroyed.
#ifndef KIT_RTC_BASE_FILESTREAM_H_
#define KIT_RTC_BASE_FILESTREAM_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace rtc {

enum StreamState { SS_CLOSED, SS_OPEN };
enum StreamResult { SR_ERROR, SR_SUCCESS, SR_EOS };

class FileStream {
 public:
  FileStream() = default;
  virtual ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Closes any open file first. On failure error (when given) receives errno.
  bool Open(const std::string& filename, const char* mode, int* error);
  // Every Write reaches the file at once (no stream buffer).
  bool DisableBuffering();
  void Close();
  StreamState GetState() const { return file_ ? SS_OPEN : SS_CLOSED; }

  // SR_SUCCESS with *written the count (when given), SR_ERROR when closed or
  // the write failed (error receives errno).
  StreamResult Write(const void* data, size_t length, size_t* written, int* error);
  // SR_EOS at the end of the file.
  StreamResult Read(void* buffer, size_t length, size_t* read, int* error);
  bool Flush();
  bool SetPosition(size_t position);
  // The size of the open file, including data not yet flushed.
  bool GetSize(size_t* size) const;

 private:
  FILE* file_ = nullptr;
};

}  // namespace rtc

#endif  // KIT_RTC_BASE_FILESTREAM_H_
