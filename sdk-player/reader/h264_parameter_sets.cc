#include "h264_parameter_sets.h"

#include <functional>

namespace h264 {
namespace {

constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
const char kStartCode[4] = {0, 0, 0, 1};

// Calls each(nal, size) for every NAL unit of an Annex B buffer.
void ForEachNal(const uint8_t* data, size_t size,
                const std::function<void(const uint8_t*, size_t)>& each) {
  auto next_start = [&](size_t from, size_t* code_len) {
    for (size_t i = from; i + 3 <= size; ++i) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
        *code_len = 3;
        return i;
      }
    }
    *code_len = 0;
    return size;
  };
  size_t code = 0;
  size_t at = next_start(0, &code);
  while (at < size) {
    const size_t nal = at + code;
    size_t next_code = 0;
    size_t end = next_start(nal, &next_code);
    const size_t next = end;
    // The zero of a four-byte start code belongs to the next one.
    while (end > nal && data[end - 1] == 0) --end;
    if (end > nal) each(data + nal, end - nal);
    at = next;
    code = next_code;
  }
}

std::string FromAnnexB(const uint8_t* data, size_t size) {
  std::string out;
  ForEachNal(data, size, [&](const uint8_t* nal, size_t len) {
    const int type = nal[0] & 0x1f;
    if (type != kNalSps && type != kNalPps) return;
    out.append(kStartCode, 4);
    out.append(reinterpret_cast<const char*>(nal), len);
  });
  return out;
}

// avcC: version 1, profile, compatibility, level, length size; then the SPS
// count (low 5 bits) and each SPS as a 16-bit length and its bytes; then the
// PPS count and the PPS the same way.
std::string FromAvcC(const uint8_t* ex, size_t size, std::string* error) {
  std::string out;
  size_t pos = 5;
  for (int set = 0; set < 2; ++set) {
    if (pos >= size) break;
    const int count = set == 0 ? (ex[pos] & 0x1f) : ex[pos];
    ++pos;
    for (int i = 0; i < count; ++i) {
      const size_t len = pos + 2 <= size ? size_t(ex[pos] << 8 | ex[pos + 1]) : size;
      if (pos + 2 + len > size) {
        if (error) {
          *error = std::string(set == 0 ? "sps" : "pps") +
                   " len error. all:" + std::to_string(size) + " len:" + std::to_string(len);
        }
        return std::string();
      }
      pos += 2;
      out.append(kStartCode, 4);
      out.append(reinterpret_cast<const char*>(ex + pos), len);
      pos += len;
    }
  }
  return out;
}

}  // namespace

std::string ParameterSetsFromExtradata(const uint8_t* data, size_t size, std::string* error) {
  if (!data || size < 4) {
    if (error) *error = "invalid extradata. size:" + std::to_string(size);
    return std::string();
  }
  if (data[0] == 1) {
    if (size < 7) {
      if (error) *error = "invalid extradata. size:" + std::to_string(size);
      return std::string();
    }
    return FromAvcC(data, size, error);
  }
  return FromAnnexB(data, size);
}

AccessUnit ScanAccessUnit(const uint8_t* data, size_t size) {
  AccessUnit au;
  if (!data) return au;
  ForEachNal(data, size, [&](const uint8_t* nal, size_t) {
    const int type = nal[0] & 0x1f;
    au.idr |= type == kNalIdr;
    au.sps |= type == kNalSps;
    au.pps |= type == kNalPps;
  });
  return au;
}

}  // namespace h264
