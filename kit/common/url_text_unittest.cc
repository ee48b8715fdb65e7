#include "common/url_text.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(UrlTextTest, HidesThePasswordOnly) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"janus://alice:s3cret@10.0.0.1:8088?ice=eth0", "janus://alice:***@10.0.0.1:8088?ice=eth0"},
      {"janus+ws://:s3cret@host", "janus+ws://:***@host"},
      {"rtsp://u:p%40ss@cam/live", "rtsp://u:***@cam/live"},
      {"janus://alice:pa/ss@host", "janus://alice:***@host"},  // a '/' typed in the password
      {"janus://alice:p@ss@host", "janus://alice:***@host"},   // an '@' typed in it
      {"janus://alice@host", "janus://alice@host"},            // no password
      {"janus://host:8088", "janus://host:8088"},
      {"janus://host?ice=a@b", "janus://host?ice=a@b"},  // an '@' in the query
      {"embedded", "embedded"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutPassword(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace lumo
