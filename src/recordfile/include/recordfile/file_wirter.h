// Writes the raw video record file: an 8-byte header (width and height of
// the first frame) followed by one record per frame (payload length,
// timestamp in ms, payload), all integers unsigned 32-bit little-endian.
// Optionally also writes the bare payloads back to back into an
// elementary-stream file.
#ifndef RECORDFILE_FILE_WIRTER_H_
#define RECORDFILE_FILE_WIRTER_H_

#include <cstdio>
#include <memory>
#include <string>

class fileWirter {
 public:
  // Opens (truncates) the record file, and the elementary-stream file when
  // its name is not empty. A file that cannot be opened is skipped.
  fileWirter(const std::string& recordFileName, const std::string& elementaryStreamFileName);

  fileWirter(const fileWirter&) = delete;
  fileWirter& operator=(const fileWirter&) = delete;

  // Appends one frame: record header, payload, and the payload to the
  // elementary stream.
  bool writevideodata(unsigned int width, unsigned int height, const unsigned char* data,
                      unsigned int len, unsigned int ts);
  // Writes the file header if not yet written, then the record header.
  bool writehead(unsigned int width, unsigned int height, unsigned int len, unsigned int ts);
  // Writes bytes to the record file; without an open record file it does
  // nothing and succeeds.
  bool writedata(const unsigned char* data, unsigned int len);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  using File = std::unique_ptr<std::FILE, FileCloser>;

  bool writeU32(unsigned int value);

  std::string m_filename;
  std::string m_esFilename;
  File m_file;
  File m_esFile;
  bool m_headWritten = false;
};

#endif  // RECORDFILE_FILE_WIRTER_H_
