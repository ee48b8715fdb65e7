// UTF-8 and 32-bit wide text through iconv.
#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <vector>

#include "comm/comutils.h"
#include "rtc_base/logging.h"

namespace zarvo {

namespace {

static_assert(sizeof(wchar_t) == 4, "wide characters are UCS-4");

class Iconv {
 public:
  Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts in_length bytes into out (zero-filled first); 0 on success, -1 on
// failure.
int code_convert(const char* from, const char* to, const char* in, size_t in_length, char* out,
                 size_t out_length) {
  Iconv converter(from, to);
  if (!converter.ok()) {
    const int error = errno;  // before logging can change it
    RTC_LOG_F(LS_WARNING) << "iconv_open failed. charset from:" << from << " to:" << to
                          << " err:" << error;
    return -1;
  }
  memset(out, 0, out_length);
  char* in_ptr = const_cast<char*>(in);  // iconv's interface; the input is not changed
  size_t in_left = in_length;
  char* out_ptr = out;
  size_t out_left = out_length;
  if (iconv(converter.get(), &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) {
    const int error = errno;
    RTC_LOG_F(LS_WARNING) << "iconv failed. len in:" << in_left << " out:" << out_left
                          << " err:" << error;
    return -1;
  }
  return 0;
}

}  // namespace

std::wstring Utf82Unicode(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  std::vector<char> out((utf8.size() + 1) * 8);
  if (code_convert("utf-8", "UCS-4LE", utf8.data(), utf8.size(), out.data(), out.size()) != 0) {
    return std::wstring();
  }
  // Up to the first zero character (the buffer is zero-filled past the text).
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(out.data());
  return std::wstring(wide, wcsnlen(wide, out.size() / sizeof(wchar_t)));
}

std::string Unicode2Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  std::vector<char> out(wide.size() * 4 + 1);
  if (code_convert("UCS-4LE", "utf-8", reinterpret_cast<const char*>(wide.data()), wide.size() * 4,
                   out.data(), out.size()) != 0) {
    return std::string();
  }
  return std::string(out.data(), strnlen(out.data(), out.size()));
}

}  // namespace zarvo
