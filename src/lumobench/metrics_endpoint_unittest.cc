/*
 * Checks the endpoint through a real loopback connection: a sample goes in through onSample, and
 * plain sockets fetch the page as a scraper would. The expected strings pin the exact text,
 * including number formats, label escaping and the marker for missing values. A second test covers
 * addresses that start must refuse.
 */
#include "lumobench/metrics_endpoint.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// One HTTP request to 127.0.0.1:port; the whole answer.
std::string fetch(int port, const std::string& request) {
  // A failed connection gives an empty string, which the test uses to tell that the server is
  // gone.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    // Reads until the server closes the connection, which marks the end of the answer;
    // Content-Length is not looked at.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, n);
  }
  ::close(fd);
  return answer;
}

StatsSample sample() {
  StatsSample s;
  s.run.roomsCreated = 2;
  s.run.usersJoined = 3;
  s.run.sendKbps = 640.5;
  UserStatsRow u;
  u.room = 1;
  // The quote is there to exercise the escaping; the page must show it as \".
  u.userId = "user\"1";
  u.videoSentBytes = 1000;
  u.audioRecvBytes = 77;
  u.latencyMs = 21;
  u.framesReceived = 250;
  u.freezeMs = 1500;
  u.joinMs = 42;
  // The latency figures are kept in a histogram, so the test expects 0.079871 for these ten equal
  // samples, not 0.080000.
  for (int i = 0; i < 10; ++i) u.frameLatency.add(80'000);
  s.users.push_back(u);
  s.run.frameLatency = u.frameLatency;
  return s;
}

// The server thread answers while the sampler thread replaces the figures.
TEST(MetricsEndpointThreadTest, ServesTheLastSampleOnLoopback) {
  MetricsEndpoint endpoint;
  ASSERT_TRUE(endpoint.start("127.0.0.1", 0));
  ASSERT_GT(endpoint.port(), 0);
  // onSample returns with the new page in place, so the fetch below needs no waiting.
  endpoint.onSample(sample());
  const std::string answer = fetch(endpoint.port(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(answer, StartsWith("HTTP/1.0 200 OK\r\n"));
  EXPECT_THAT(answer, HasSubstr("Content-Type: text/plain; version=0.0.4"));
  // The leading line end ties the match to the start of a line, and the two lines together show
  // that the sample directly follows its TYPE line.
  EXPECT_THAT(answer, HasSubstr("\n# TYPE lumobench_rooms_created_total counter\n"
                                "lumobench_rooms_created_total 2\n"));
  EXPECT_THAT(answer, HasSubstr("\nlumobench_users_joined 3\n"));
  EXPECT_THAT(answer, HasSubstr("\nlumobench_send_kbps 640.500\n"));
  EXPECT_THAT(answer, HasSubstr("\nlumobench_user_sent_bytes_total{room=\"1\",user=\"user\\\"1\","
                                "medium=\"video\"} 1000\n"));
  EXPECT_THAT(answer, HasSubstr("medium=\"audio\"} 77\n"));
  EXPECT_THAT(answer, HasSubstr("\nlumobench_user_latency_ms{room=\"1\",user=\"user\\\"1\"} 21\n"));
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
  // sample() leaves firstFrameMs untouched, so this covers the bare -1 for a user without a first
  // frame.
  EXPECT_THAT(
      answer,
      HasSubstr("lumobench_user_video_first_frame_seconds{room=\"1\",user=\"user\\\"1\"} -1\n"));
  EXPECT_THAT(answer, HasSubstr("lumobench_user_video_frame_latency_seconds{room=\"1\",user="
                                "\"user\\\"1\",quantile=\"0.95\"} 0.079871\n"));
  EXPECT_THAT(answer,
              HasSubstr("\nlumobench_video_frame_latency_seconds{quantile=\"0.99\"} 0.079871\n"));

  EXPECT_THAT(fetch(endpoint.port(), "GET /other HTTP/1.1\r\n\r\n"),
              StartsWith("HTTP/1.0 404 Not Found\r\n"));
  endpoint.stop();
  // stop has closed the listening socket by the time it returns, so connecting fails.
  EXPECT_EQ(fetch(endpoint.port(), "GET /metrics HTTP/1.1\r\n\r\n"), "");
}

TEST(MetricsEndpointTest, RefusesAnAddressItCannotUse) {
  MetricsEndpoint endpoint;
  EXPECT_FALSE(endpoint.start("not-an-address", 0));
  // This one parses as IPv4 and gets past the first check, so the refusal comes from bind; the
  // address above already fails in inet_pton.
  EXPECT_FALSE(endpoint.start("192.0.2.1", 0)) << "not an address of this machine";
}

}  // namespace
