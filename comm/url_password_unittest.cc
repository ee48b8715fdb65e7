#include "comm/url_password.h"

#include "gtest/gtest.h"

namespace {

TEST(UrlPasswordTest, PasswordsAreHiddenAndNothingElse) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"rtsp://cam:s3cret@10.0.0.5/live", "rtsp://cam:***@10.0.0.5/live"},
      {"http://u:p@127.0.0.1:8080/a.m3u8?x=1", "http://u:***@127.0.0.1:8080/a.m3u8?x=1"},
      // A password may hold '@' and ':' (unescaped, as users type them).
      {"rtmp://u:a@b:c@host/app", "rtmp://u:***@host/app"},
      {"Input #0, rtsp, from 'rtsp://a:b@h/x':", "Input #0, rtsp, from 'rtsp://a:***@h/x':"},
      {"two: rtsp://a:b@h/x and http://c:d@i/", "two: rtsp://a:***@h/x and http://c:***@i/"},
      {"rtsp://user@host/live", "rtsp://user@host/live"},
      {"rtsp://host:554/live", "rtsp://host:554/live"},
      {"http://host/a@b:c", "http://host/a@b:c"},
      {"no url here", "no url here"},
      {"ends with ://", "ends with ://"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.out, hideUrlPasswords(c.in)) << c.in;
}

}  // namespace
