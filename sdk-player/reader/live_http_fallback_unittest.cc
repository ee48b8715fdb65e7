// The https-to-http retry of the open, with a stand-in for
// avformat_open_input: this FFmpeg has TLS, so a real https open never fails
// for want of the protocol.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "http_fallback.h"

namespace {

struct OpenCall {
  std::string url;
  AVDictionary** options;
  int (*interrupt)(void*);
  void* opaque;
  int flags;
};

// Compared by address to see that the callback was carried over; 0 would tell FFmpeg to carry on.
int FakeInterrupt(void*) { return 0; }

// first_rc is the result of the first open only. urls_opened lists the expected URLs in order, so
// its length is also the expected number of opens.
struct FallbackCase {
  const char* name;
  const char* url;
  int first_rc;
  std::vector<std::string> urls_opened;
  int want_rc;
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

// The cases with https in the path show that only the start of the URL is examined and rewritten.
const FallbackCase kCases[] = {
    {"HttpsWithoutTlsRetriesOverHttp",
     "https://127.0.0.1:8443/live.m3u8",
     AVERROR_PROTOCOL_NOT_FOUND,
     {"https://127.0.0.1:8443/live.m3u8", "http://127.0.0.1:8443/live.m3u8"},
     0},
    {"OnlyTheSchemeChanges",
     "https://127.0.0.1/https/a.m3u8",
     AVERROR_PROTOCOL_NOT_FOUND,
     {"https://127.0.0.1/https/a.m3u8", "http://127.0.0.1/https/a.m3u8"},
     0},
    {"HttpIsNotRetried",
     "http://127.0.0.1/a.m3u8",
     AVERROR_PROTOCOL_NOT_FOUND,
     {"http://127.0.0.1/a.m3u8"},
     AVERROR_PROTOCOL_NOT_FOUND},
    {"OtherSchemesAreNotRetried",
     "rtsp://127.0.0.1/https",
     AVERROR_PROTOCOL_NOT_FOUND,
     {"rtsp://127.0.0.1/https"},
     AVERROR_PROTOCOL_NOT_FOUND},
    {"OtherErrorsAreNotRetried",
     "https://127.0.0.1/a.m3u8",
     AVERROR(ECONNREFUSED),
     {"https://127.0.0.1/a.m3u8"},
     AVERROR(ECONNREFUSED)},
    {"SuccessIsNotRetried", "https://127.0.0.1/a.m3u8", 0, {"https://127.0.0.1/a.m3u8"}, 0},
};

class HttpFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(HttpFallback, RetriesOnceOverHttpWhenHttpsIsMissing) {
  const FallbackCase& c = GetParam();
  std::vector<OpenCall> calls;
  // Behaves like avformat_open_input: a failed open frees the context.
  OpenInputFn open = [&](AVFormatContext** ps, const char* url, const AVInputFormat*,
                         AVDictionary** options) {
    calls.push_back({url, options, (*ps)->interrupt_callback.callback,
                     (*ps)->interrupt_callback.opaque, (*ps)->flags});
    // Any open after the first succeeds, so a want_rc of 0 after a failing first_rc proves that
    // the retry's result is the one returned.
    const int rc = calls.size() == 1 ? c.first_rc : 0;
    if (rc < 0) {
      avformat_free_context(*ps);
      *ps = nullptr;
    }
    return rc;
  };
  AVFormatContext* ctx = avformat_alloc_context();
  ASSERT_NE(ctx, nullptr);
  // Its address serves as a unique opaque value to recognize in the recorded calls.
  int marker = 0;
  ctx->interrupt_callback = {FakeInterrupt, &marker};
  ctx->flags |= AVFMT_FLAG_NONBLOCK;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rw_timeout", "16000000", 0);

  EXPECT_EQ(openInputWithHttpFallback(&ctx, c.url, nullptr, &options, open), c.want_rc);

  // Must be fatal: the loop indexes urls_opened by the number of calls and would run past its end
  // if there were more.
  ASSERT_EQ(calls.size(), c.urls_opened.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].url, c.urls_opened[i]);
    // The retry keeps the interrupt callback, the flags and the options.
    EXPECT_EQ(calls[i].interrupt, &FakeInterrupt);
    EXPECT_EQ(calls[i].opaque, &marker);
    EXPECT_TRUE(calls[i].flags & AVFMT_FLAG_NONBLOCK);
    // The same address each time means the retry was given the caller's own dictionary pointer.
    EXPECT_EQ(calls[i].options, &options);
  }
  EXPECT_EQ(ctx != nullptr, c.want_rc == 0);
  avformat_free_context(ctx);
  av_dict_free(&options);
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, which a
// new case has to respect.
INSTANTIATE_TEST_SUITE_P(Urls, HttpFallback, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
