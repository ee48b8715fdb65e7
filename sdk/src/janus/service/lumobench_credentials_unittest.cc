// lumobench against a stand-in Janus, with credentials in the server
// address: they reach the server, and no output of the run shows them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "janus/service/testing/lumobench_run_testutil.h"
#include "janus/signaling/http_client.h"
#include "janus/signaling/testing/fake_janus_testutil.h"

namespace lumo {
namespace janus {
namespace {

namespace fs = std::filesystem;
using lumo_test::FakeJanus;
using lumo_test::LumobenchRun;
using lumo_test::readText;

// The password is kept without the user name so that a search finds it wherever it turns up, not
// only inside an address. The constants depend on each other: kUserInfo contains this password and
// kBasicAuth is the base64 of the same pair, so they must change together.
constexpr const char* kPassword = "s3cretpw";
constexpr const char* kUserInfo = "alice:s3cretpw@";
constexpr const char* kShownUserInfo = "alice:***@";
constexpr const char* kBasicAuth = "auth Basic YWxpY2U6czNjcmV0cHc=";  // alice:s3cretpw

// A port nothing listens on at the moment, for the metrics endpoint.
int freePort() {
  // If the socket cannot be made, bind fails on the bad descriptor and the result stays 0, which
  // the caller treats as failure.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  // sin_port is still zero here, so the kernel picks an unused port and getsockname reads back
  // which one. The socket is closed before returning, so that lumobench can bind the port itself.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// The files under folder whose text holds needle.
std::vector<std::string> filesHolding(const fs::path& folder, const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && readText(entry.path()).find(needle) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The name becomes both the test's suffix and part of its folder name, so it must be unique and
// hold only characters that gtest accepts.
struct RunCase {
  const char* name;
  bool websocket;
  const char* mode;     // of the stand-in server
  const char* logLine;  // what the run's logs must hold
};

class LumobenchCredentialsTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(LumobenchCredentialsTest, PasswordNeverShown) {
  const RunCase& c = GetParam();
  if (::access(lumo_test::kLumobench.c_str(), X_OK) != 0) GTEST_SKIP() << "lumobench not built";
  const fs::path folder =
      fs::path("/tmp") / ("lumobench-credentials-" + std::to_string(::getpid()) + "-" + c.name);
  // Leftovers of an earlier process with the same id would otherwise be searched for the password
  // and could pass for outputs of this run.
  fs::remove_all(folder);
  fs::create_directories(folder / "media");
  std::string error;
  ASSERT_TRUE(lumo_test::makeLumobenchMedia(folder / "media", 320, 240, 2, &error)) << error;
  auto fake = FakeJanus::start({"--mode", c.mode}, &error);
  ASSERT_TRUE(fake) << error;
  const int metricsPort = freePort();
  ASSERT_NE(metricsPort, 0);
  const std::string mcu = c.websocket ? fake->wsUrl(kUserInfo) : fake->httpUrl(kUserInfo);

  LumobenchRun run(folder, {"--mcu=" + mcu, "--confnum=1", "--user_count=2", "--duration=0",
                            "--statfreq=1", "--html_report",
                            "--metrics_port=" + std::to_string(metricsPort), "--push_max_audios=1",
                            "--media_h264_file=" + (folder / "media" / "clip.record").string(),
                            "--media_pcm_file=" + (folder / "media" / "tone.pcm").string()});
  // Both users joined, then a few statistics periods.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The 2 matches --user_count=2 below the address above; change them together.
  while (occurrences(run.report(), "join success") < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  HttpRequest metrics;
  metrics.url = "http://127.0.0.1:" + std::to_string(metricsPort) + "/metrics";
  // The scrape has to come before the interrupt, while the process still serves the endpoint. Its
  // result is checked only after the run has ended.
  const HttpResponse scraped = sendHttp(metrics);
  run.interrupt();
  // Any exit status from 0 up is accepted, since publishing fails in one of the cases.
  EXPECT_GE(run.wait(std::chrono::seconds(30)), 0) << "lumobench did not end by itself";

  const std::string report = run.report();
  EXPECT_NE(report.find("==============[end:"), std::string::npos) << report;
  EXPECT_EQ(report.find("join failed"), std::string::npos) << report;
  // Without this, a run that simply lost the credentials would pass the searches for the password.
  EXPECT_FALSE(fake->waitForLine(kBasicAuth, 1000).empty()) << "the credentials did not arrive";
  EXPECT_TRUE(scraped.ok()) << scraped.error;
  // The scraped text is held only in memory, so the search through the folder does not cover it.
  EXPECT_EQ(scraped.body.find(kPassword), std::string::npos);
  // Every output was written, and none shows the password.
  for (const char* kind : {".csv", ".jsonl", ".html"}) {
    bool written = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
      written = written || entry.path().extension() == kind;
    }
    EXPECT_TRUE(written) << kind;
  }
  // Comparing with an empty list makes a failure print the paths of the files concerned.
  EXPECT_EQ(filesHolding(folder, kPassword), std::vector<std::string>{});
  // The masked form must appear, which proves that the address was logged and its password
  // replaced.
  EXPECT_NE(run.log().find(kShownUserInfo), std::string::npos);
  const std::string logs = run.log() + run.sdkLog();
  EXPECT_NE(logs.find(c.logLine), std::string::npos) << c.logLine;
  // After a failure the folder stays for inspection.
  if (!HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LumobenchCredentialsTest,
    ::testing::Values(RunCase{"Http", false, "normal", "publishes userid-"},
                      // Publishing fails on the answer's SDP (which once aborted the
                      // process); the run goes on to its end block.
                      RunCase{"WebSocketGarbageSdp", true, "ssrc=abc", "number out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace janus
}  // namespace lumo
