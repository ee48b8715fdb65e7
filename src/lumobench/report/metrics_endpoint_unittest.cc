/*
 * Runs MetricsEndpoint on real loopback sockets and checks the text a scraper would read. One
 * hand-made sample goes in through onSample, comes back over HTTP, and is compared line by line
 * with the expected metrics in base units, then passed to a general check of the metric naming
 * rules. The other tests cover timing and failure: idle connections must not hold up a scrape or
 * the stop, and start must refuse an address or port it cannot bind.
 */
#include "lumobench/report/metrics_endpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/loopback_http.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The figures are chosen so that a unit slip shows: 50 percent must come out as 0.5, 21 ms as
// 0.021 s and 1500 ms as 1.5 s. The quote inside the user id checks that label values are escaped.
StatsSample sample() {
  StatsSample s;
  s.run.roomsCreated = 2;
  s.run.usersJoined = 3;
  s.run.subscribeFailed = 1;
  s.run.cpuPercent = 50;
  UserStatsRow u;
  u.room = 1;
  u.userId = "user\"1";
  u.videoSentBytes = 1000;
  u.audioRecvBytes = 77;
  u.latencyMs = 21;
  u.framesReceived = 250;
  u.freezeMs = 1500;
  u.joinMs = 42;
  // Ten equal latencies make every percentile fall in the same histogram bucket. The histogram
  // answers from buckets, so 80000 reads back as 0.079871 s and not as exactly 0.08.
  for (int i = 0; i < 10; ++i) u.frameLatency.add(80'000);
  s.users.push_back(u);
  s.run.frameLatency = u.frameLatency;
  return s;
}

// Every metric has its HELP and TYPE before its samples, and a counter's
// name ends in _total.
void expectPrometheusNames(const std::string& text) {
  // Name from the latest HELP line. Samples are compared with it, so a metric whose lines are
  // split up or come before their HELP fails.
  std::string declared;
  std::string type;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# HELP ", 0) == 0) {
      // The name starts after the seven characters of "# HELP " and runs to the next space.
      declared = line.substr(7, line.find(' ', 7) - 7);
      continue;
    }
    if (line.rfind("# TYPE ", 0) == 0) {
      EXPECT_EQ(line.substr(7, declared.size()), declared) << line;
      type = line.substr(line.rfind(' ') + 1);
      if (type == "counter") EXPECT_THAT(declared, EndsWith("_total")) << line;
      continue;
    }
    // A sample's name ends at its label brace, or at the space before the value when it has no
    // labels.
    const std::string name = line.substr(0, line.find_first_of("{ "));
    EXPECT_EQ(name, declared) << "no HELP and TYPE for " << line;
    EXPECT_THAT(name, StartsWith("lumobench_"));
    EXPECT_THAT(name, Not(HasSubstr("_ms"))) << "base units: seconds";
    EXPECT_THAT(name, Not(HasSubstr("kbps"))) << "base units: bytes";
  }
}

// The server thread answers while the sampler thread replaces the figures.
TEST(MetricsEndpointThreadTest, ServesTheLastSampleOnLoopback) {
  MetricsEndpoint endpoint;
  // The extra text is set before start, so it is in place before the server can answer a request.
  endpoint.setExtraText([](const StatsSample&) {
    return std::string(
        "# HELP lumobench_passing 1 while passing.\n"
        "# TYPE lumobench_passing gauge\nlumobench_passing 1\n");
  });
  // Port 0 lets the kernel pick a free port, so parallel test runs do not collide; port() then
  // tells which one it was.
  ASSERT_TRUE(endpoint.start("127.0.0.1", 0));
  ASSERT_GT(endpoint.port(), 0);
  endpoint.onSample(sample());
  const std::string answer =
      loopbackRequest(endpoint.port(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(answer, StartsWith("HTTP/1.0 200 OK\r\n"));
  EXPECT_THAT(answer, HasSubstr("Content-Type: text/plain; version=0.0.4"));
  EXPECT_THAT(answer, HasSubstr("\n# TYPE lumobench_rooms_created_total counter\n"
                                "lumobench_rooms_created_total 2\n"));
  EXPECT_THAT(answer, HasSubstr("\nlumobench_users_joined 3\n"));
  EXPECT_THAT(answer, HasSubstr("\nlumobench_subscribe_failed_total 1\n"));
  EXPECT_THAT(answer, HasSubstr("\nlumobench_cpu_usage_ratio 0.5\n"));
  // The quote in the user id must arrive as a backslash and a quote, or it would end the label
  // value early.
  EXPECT_THAT(answer, HasSubstr("\nlumobench_user_sent_bytes_total{room=\"1\",user=\"user\\\"1\","
                                "medium=\"video\"} 1000\n"));
  EXPECT_THAT(answer, HasSubstr("medium=\"audio\"} 77\n"));
  EXPECT_THAT(answer,
              HasSubstr("\nlumobench_user_latency_seconds{room=\"1\",user=\"user\\\"1\"} 0.021\n"));
  // What each user saw, in base units, and the run's frame latency.
  EXPECT_THAT(
      answer,
      HasSubstr("\n# TYPE lumobench_user_video_frames_received_total counter\n"
                "lumobench_user_video_frames_received_total{room=\"1\",user=\"user\\\"1\"} 250\n"));
  EXPECT_THAT(
      answer,
      HasSubstr(
          "lumobench_user_video_freeze_seconds_total{room=\"1\",user=\"user\\\"1\"} 1.500000\n"));
  EXPECT_THAT(answer,
              HasSubstr("lumobench_user_join_seconds{room=\"1\",user=\"user\\\"1\"} 0.042000\n"));
  // sample() sets no time to the first frame, and the expected text shows -1 for it instead of
  // leaving the line out.
  EXPECT_THAT(
      answer,
      HasSubstr("lumobench_user_video_first_frame_seconds{room=\"1\",user=\"user\\\"1\"} -1\n"));
  EXPECT_THAT(answer, HasSubstr("lumobench_user_video_frame_latency_seconds{room=\"1\",user="
                                "\"user\\\"1\",quantile=\"0.95\"} 0.079871\n"));
  EXPECT_THAT(answer,
              HasSubstr("\nlumobench_video_frame_latency_seconds{quantile=\"0.99\"} 0.079871\n"));
  EXPECT_THAT(answer, HasSubstr("\nlumobench_passing 1\n"));
  // The body starts after the blank line that ends the headers; 4 is the length of its two line
  // ends.
  expectPrometheusNames(answer.substr(answer.find("\r\n\r\n") + 4));

  EXPECT_THAT(loopbackRequest(endpoint.port(), "GET /other HTTP/1.1\r\n\r\n"),
              StartsWith("HTTP/1.0 404 Not Found\r\n"));
  endpoint.stop();
  // A stopped endpoint has given up its port, so the request yields no text.
  EXPECT_EQ(loopbackRequest(endpoint.port(), "GET /metrics HTTP/1.1\r\n\r\n"), "");
}

// Idle clients delay nobody: a scrape is answered while 30 of them hold
// their connections open, they are closed at their deadline, and stop ends
// the server at once.
TEST(MetricsEndpointThreadTest, IdleClientsDelayNeitherAScrapeNorTheStop) {
  MetricsEndpoint endpoint;
  ASSERT_TRUE(endpoint.start("127.0.0.1", 0));
  endpoint.onSample(sample());
  std::vector<int> idle;
  for (int i = 0; i < 30; ++i) idle.push_back(connectLoopback(endpoint.port()));
  // Checked before the clock starts: a failed connection would leave fewer idle clients than the
  // test means to have.
  for (int fd : idle) ASSERT_GE(fd, 0);
  const auto before = std::chrono::steady_clock::now();
  const std::string answer = loopbackRequest(endpoint.port(), "GET /metrics HTTP/1.0\r\n\r\n");
  const auto scrape = std::chrono::steady_clock::now() - before;
  EXPECT_THAT(answer, HasSubstr("lumobench_rooms_created_total 2\n"));
  // Half the deadline is the limit because a server that handled clients one after another would
  // spend at least one full deadline on the first idle client.
  EXPECT_LT(scrape, MetricsEndpoint::kRequestDeadline / 2) << "it waited for an idle client";
  RecordProperty(
      "scrape_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(scrape).count()));
  // An idle client is closed once its deadline has passed.
  char byte;
  // The deadline counts in milliseconds. Two seconds on top leave room for a slow machine, and the
  // timeout turns a connection that is never closed into a failed recv instead of a hung test.
  timeval wait{static_cast<time_t>(MetricsEndpoint::kRequestDeadline.count() / 1000 + 2), 0};
  ::setsockopt(idle[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  // recv returns 0 for an orderly close by the peer and -1 for a timeout, so 0 alone proves the
  // server closed it.
  EXPECT_EQ(::recv(idle[0], &byte, 1, 0), 0) << "closed by the server";
  for (int i = 1; i < 30; ++i) {
    ::close(idle[i]);
    // The first batch may be past its deadline by now. Fresh connections make sure that stop meets
    // clients that are still waiting.
    idle[i] = connectLoopback(endpoint.port());
  }
  const auto stopping = std::chrono::steady_clock::now();
  endpoint.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(500));
  for (int fd : idle) ::close(fd);
}

TEST(MetricsEndpointTest, RefusesAnAddressItCannotUse) {
  MetricsEndpoint endpoint;
  std::string error;
  // A host name is not looked up: the text has to be a numeric address, and the error says so.
  EXPECT_FALSE(endpoint.start("not-an-address", 0, &error));
  EXPECT_THAT(error, HasSubstr("not an IPv4 address"));
  // This address belongs to a range reserved for documentation, so no local interface should have
  // it and binding fails. The error argument is optional.
  EXPECT_FALSE(endpoint.start("192.0.2.1", 0)) << "not an address of this machine";
  MetricsEndpoint first;
  ASSERT_TRUE(first.start("127.0.0.1", 0));
  // The same endpoint is used for a third attempt, so a failed start must leave it able to report
  // a new error. Here the port is held by first.
  EXPECT_FALSE(endpoint.start("127.0.0.1", first.port(), &error));
  EXPECT_THAT(error, HasSubstr("Address already in use"));
}

}  // namespace
