// Writes Opus packets into an Ogg Opus file (one packet per page), so that
// what the player delivered can be played and checked by other programs.
#ifndef CLIPDECK_SDK_PLAYER_TOOLS_OGG_OPUS_WRITER_H_
#define CLIPDECK_SDK_PLAYER_TOOLS_OGG_OPUS_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class OggOpusWriter {
 public:
  // Null when the file cannot be created.
  static std::unique_ptr<OggOpusWriter> Open(const std::string& path, int channels);
  ~OggOpusWriter();

  // One Opus packet (any duration the packet's TOC says).
  bool write_packet(const uint8_t* data, size_t len);
  bool close();

 private:
  explicit OggOpusWriter(FILE* f) : file_(f) {}
  bool write_page(const uint8_t* data, size_t len, uint8_t flags, uint64_t granule);

  FILE* file_;
  uint32_t sequence_ = 0;
  uint64_t granule_ = 0;       // 48 kHz samples written
  std::vector<uint8_t> last_;  // held back so the final page gets the end flag
  bool have_last_ = false;
  bool failed_ = false;
};

namespace ogg_detail {

inline uint32_t OggCrc(const uint8_t* data, size_t len, uint32_t crc) {
  for (size_t i = 0; i < len; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

// Samples at 48 kHz in one Opus packet, from its TOC byte and frame count.
inline int OpusPacketSamples(const uint8_t* data, size_t len) {
  if (len < 1) return 0;
  const int config = data[0] >> 3;
  int frame;
  if (config < 12) {
    frame = 480 << (config & 3);  // SILK: 10, 20, 40, 60 ms
    if ((config & 3) == 3) frame = 2880;
  } else if (config < 16) {
    frame = (config & 1) ? 960 : 480;  // hybrid: 10, 20 ms
  } else {
    frame = 120 << (config & 3);  // CELT: 2.5, 5, 10, 20 ms
  }
  int frames = 1;
  switch (data[0] & 3) {
    case 0:
      frames = 1;
      break;
    case 1:
    case 2:
      frames = 2;
      break;
    default:
      frames = len > 1 ? (data[1] & 0x3f) : 0;
      break;
  }
  return frame * frames;
}

}  // namespace ogg_detail

inline std::unique_ptr<OggOpusWriter> OggOpusWriter::Open(const std::string& path, int channels) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return nullptr;
  std::unique_ptr<OggOpusWriter> w(new OggOpusWriter(f));
  uint8_t head[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<uint8_t>(channels)};
  head[10] = 0x38;  // pre-skip 312 samples, little endian
  head[11] = 0x01;
  const uint32_t rate = 48000;
  memcpy(head + 12, &rate, 4);  // x86-64 is little endian, as the format wants
  w->write_page(head, sizeof(head), 0x02, 0);
  const char vendor[] = "clipdeck_play";
  std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  const uint32_t vlen = sizeof(vendor) - 1;
  tags.insert(tags.end(), reinterpret_cast<const uint8_t*>(&vlen),
              reinterpret_cast<const uint8_t*>(&vlen) + 4);
  tags.insert(tags.end(), vendor, vendor + vlen);
  tags.insert(tags.end(), {0, 0, 0, 0});
  w->write_page(tags.data(), tags.size(), 0, 0);
  return w;
}

inline OggOpusWriter::~OggOpusWriter() { close(); }

inline bool OggOpusWriter::write_page(const uint8_t* data, size_t len, uint8_t flags,
                                      uint64_t granule) {
  if (len >= 255 * 255) return false;  // one packet per page
  uint8_t header[27 + 255] = {'O', 'g', 'g', 'S', 0, flags};
  for (int i = 0; i < 8; ++i) header[6 + i] = (granule >> (8 * i)) & 0xff;
  const uint32_t serial = 0x636c6470;
  memcpy(header + 14, &serial, 4);
  memcpy(header + 18, &sequence_, 4);
  ++sequence_;
  size_t segments = len / 255 + 1;
  header[26] = static_cast<uint8_t>(segments);
  for (size_t i = 0; i < segments; ++i) {
    header[27 + i] = static_cast<uint8_t>(i + 1 < segments ? 255 : len % 255);
  }
  const size_t header_len = 27 + segments;
  uint32_t crc = ogg_detail::OggCrc(header, header_len, 0);
  crc = ogg_detail::OggCrc(data, len, crc);
  memcpy(header + 22, &crc, 4);
  failed_ |= fwrite(header, 1, header_len, file_) != header_len;
  failed_ |= fwrite(data, 1, len, file_) != len;
  return !failed_;
}

inline bool OggOpusWriter::write_packet(const uint8_t* data, size_t len) {
  if (file_ == nullptr) return false;
  bool ok = true;
  if (have_last_) ok = write_page(last_.data(), last_.size(), 0, granule_);
  last_.assign(data, data + len);
  have_last_ = true;
  granule_ += ogg_detail::OpusPacketSamples(data, len);
  return ok;
}

inline bool OggOpusWriter::close() {
  if (file_ == nullptr) return !failed_;
  if (have_last_) write_page(last_.data(), last_.size(), 0x04, granule_);
  have_last_ = false;
  failed_ |= fclose(file_) != 0;
  file_ = nullptr;
  return !failed_;
}

#endif  // CLIPDECK_SDK_PLAYER_TOOLS_OGG_OPUS_WRITER_H_
