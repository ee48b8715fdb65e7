// End-to-end: the metrics endpoint of the real lumobench program.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lumobench/testing/lumobench_process_testutil.h"
#include "testsupport/loopback_http.h"
#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;

// A listening socket on 127.0.0.1 at a port the system picked.
class TakenPort {
 public:
  // Nothing accepts on this socket; listening alone makes the port count as in use for another
  // program that tries to listen there.
  TakenPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed sin_port asks the system to choose a free port at bind(); getsockname() below
    // overwrites addr with the chosen one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(m_fd, 1);
    socklen_t length = sizeof(addr);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
    m_port = ntohs(addr.sin_port);
  }
  ~TakenPort() { release(); }
  // Setting m_fd to -1 makes a second call do nothing, so a test may release early and the
  // destructor still closes the descriptor just once. port() keeps returning the number
  // afterwards.
  void release() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  int port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

std::string scrape(int port) { return loopbackRequest(port, "GET /metrics HTTP/1.0\r\n\r\n"); }

TEST(MetricsRunTest, PortInUseFailsTheStart) {
  TempDir dir;
  // Stays in scope until the test ends, so the port is occupied for the whole life of the program
  // under test.
  TakenPort taken;
  LumobenchProcess run(dir.path(), {"--mcu=embedded", "--push_max_videos=0",
                                    "--metrics_port=" + std::to_string(taken.port())});
  EXPECT_EQ(run.wait(), 255);
  EXPECT_THAT(readFile(dir.file("stderr.txt")),
              HasSubstr("--metrics_port=" + std::to_string(taken.port()) +
                        ": cannot listen on "
                        "127.0.0.1:" +
                        std::to_string(taken.port()) + ": Address already in use"));
  // The failure has to come before any room is scheduled, not in the middle of a run.
  EXPECT_THAT(run.log(), ::testing::Not(HasSubstr("Scheduling new room")));
}

// Without statistics over time the endpoint still serves, summary gauges
// included; 30 idle clients hold neither a scrape nor the end after SIGINT.
TEST(MetricsRunTest, ServesWithoutStatfreqAndEndsOnSigintWhateverTheClients) {
  TempDir dir;
  // Used only to learn a free port number; it must let go before the program starts, or the start
  // fails as in the test above.
  TakenPort free;
  const int port = free.port();
  free.release();
  LumobenchProcess run(dir.path(), {"--mcu=embedded", "--confnum=1", "--user_count=2",
                                    "--push_max_videos=0", "--statfreq=0", "--join_interval_ms=100",
                                    "--metrics_port=" + std::to_string(port)});
  ASSERT_TRUE(run.waitForLog("all user is processed join"));
  std::string answer;
  // The gauge may lag behind the log line, so scrape up to 50 times, 100 ms apart, about 5 s plus
  // the requests. The last answer is kept for the checks below, whether or not the loop found the
  // figure.
  for (int i = 0; i < 50 && answer.find("lumobench_users_joined 2") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    answer = scrape(port);
  }
  // The newlines on both sides pin the whole line, so a value such as 20 does not pass for 2.
  EXPECT_THAT(answer, HasSubstr("\nlumobench_users_joined 2\n"));
  EXPECT_THAT(answer, HasSubstr("\nlumobench_join_success_ratio 1.000000\n"));
  EXPECT_THAT(answer, HasSubstr("\n# TYPE lumobench_join_duration_seconds gauge\n"));
  EXPECT_THAT(answer, HasSubstr("lumobench_check_passing{expr=\"join_success>=1\"} 1"));

  // These connections send no request and stay open until after the exit has been timed.
  std::vector<int> idle;
  for (int i = 0; i < 30; ++i) idle.push_back(connectLoopback(port));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_THAT(scrape(port), HasSubstr("lumobench_users_joined 2"));
  RecordProperty("scrape_with_30_idle_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - before)
                                      .count()));
  const auto signalled = std::chrono::steady_clock::now();
  run.signal(SIGINT);
  // The 30 s limit lies well above the 10 s asserted below, so a slow exit is still measured.
  // Thirty clients waited for in turn, at up to a second each, could take about 30 s and would
  // break that bound.
  EXPECT_EQ(run.wait(std::chrono::seconds(30)), 0);
  const auto exitMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - signalled)
                          .count();
  RecordProperty("exit_after_sigint_ms", static_cast<int>(exitMs));
  // Idle clients used to be served one at a time, each for up to a second.
  EXPECT_LT(exitMs, 10000) << "the end waited for the idle clients";
  for (int fd : idle) ::close(fd);
}

}  // namespace
