// The real lumobench of this build against a real Janus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "janus/service/testing/lumobench_run_testutil.h"
#include "janus/signaling/json_fields.h"
#include "janus/signaling/testing/janus_server_testutil.h"

namespace lumo {
namespace janus {
namespace {

namespace fs = std::filesystem;
using lumo_test::JanusServer;
using lumo_test::kLumobench;
using lumo_test::kMkRecord;
using lumo_test::LumobenchRun;
using lumo_test::readText;
using lumo_test::TestNetwork;

// The last [stats] line lumobench printed.
std::string lastStats(const LumobenchRun& run) {
  const std::string out = run.out();
  const size_t at = out.rfind("[stats]");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

// Waits (at most `seconds`) for the [stats] line to contain `part`.
bool waitForStats(const LumobenchRun& run, const std::string& part, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (lastStats(run).find(part) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

class LumobenchJanusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kLumobench.c_str(), X_OK) != 0 || ::access(kMkRecord.c_str(), X_OK) != 0) {
      GTEST_SKIP() << "lumobench is not built";
    }
    std::string error;
    network_ = TestNetwork::create(&error);
    if (!network_) GTEST_SKIP() << error;
    ASSERT_TRUE(network_->addUnreachableInterface(&error)) << error;
    JanusServer::Options options;
    options.ipv6 = true;
    janus_ = JanusServer::start(*network_, options, &error);
    ASSERT_TRUE(janus_) << error;
    folder_ = fs::path("/tmp") / ("lumobench-janus-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    ASSERT_TRUE(lumo_test::makeLumobenchMedia(folder_, 640, 480, 10, &error)) << error;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(folder_, ignored);
  }

  std::vector<std::string> args(const std::string& mcu, int seconds) const {
    return {"--mcu=" + mcu,
            "--confnum=2",
            "--user_count=3",
            "--duration=" + std::to_string(seconds),
            "--push_max_audios=3",
            "--media_h264_file=" + (folder_ / "clip.record").string(),
            "--media_pcm_file=" + (folder_ / "tone.pcm").string()};
  }
  // One room of `users` users against mcu, statistics every second.
  std::vector<std::string> oneRoomArgs(const std::string& mcu, int users) const {
    std::vector<std::string> a = args(mcu, 1);
    a[1] = "--confnum=1";
    a[2] = "--user_count=" + std::to_string(users);
    a.push_back("--statfreq=1");
    return a;
  }
  // Waits for the run's [stats] line to show each of `stats` in turn (up to
  // `seconds` each), then ends the run with SIGINT. Fails when one did not
  // show or the run did not end.
  ::testing::AssertionResult endOnceCounted(LumobenchRun& run,
                                            std::initializer_list<const char*> stats,
                                            int seconds) const {
    bool counted = true;
    for (const char* text : stats) counted = counted && waitForStats(run, text, seconds);
    run.interrupt();
    if (run.wait(std::chrono::seconds(30)) == -1) {
      return ::testing::AssertionFailure() << "the run did not end\n" << run.log();
    }
    if (!counted) return ::testing::AssertionFailure() << lastStats(run) << "\n" << run.log();
    return ::testing::AssertionSuccess();
  }
  // With no ice=: lumobench gathers on every interface of the host.
  std::string janusUrl() const { return janus_->httpUrl(); }

  std::unique_ptr<TestNetwork> network_;
  std::unique_ptr<JanusServer> janus_;
  fs::path folder_;
};

// Every handle's last handle_info, polled until stopped, so the figures of
// handles that went away with their users stay.
class HandleWatcher {
 public:
  explicit HandleWatcher(const JanusServer& janus)
      : thread_([this, &janus] {
          while (!stop_) {
            const nlohmann::json infos = janus.handleInfos();
            {
              std::lock_guard<std::mutex> lock(mutex_);
              // A handle seen while its user leaves may have lost its role,
              // its room fields or its media: keep the last record in which
              // it was still a publisher or subscriber, with what the earlier
              // ones had and it lacks.
              for (const auto& info : infos) {
                const std::string type = textField(field(info, "plugin_specific"), "type");
                if (type == "publisher" || type == "subscriber") keep(info);
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }
        }) {}
  ~HandleWatcher() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<nlohmann::json> handles() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<nlohmann::json> all;
    for (const auto& entry : last_) all.push_back(entry.second);
    return all;
  }

 private:
  // All bytes of a handle's media, both ways: they only grow while the
  // handle lives, so a record with fewer is one taken during its hang-up.
  static int64_t mediaBytes(const nlohmann::json& info) {
    int64_t total = 0;
    const nlohmann::json& media = field(field(info, "webrtc"), "media");
    for (auto it = media.begin(); media.is_object() && it != media.end(); ++it) {
      const nlohmann::json& stats = field(*it, "stats");
      total += intField(field(stats, "in"), "bytes") + intField(field(stats, "out"), "bytes");
    }
    return total;
  }
  // Under mutex_.
  void keep(const nlohmann::json& info) {
    nlohmann::json& kept = last_[idField(info, "handle_id")];
    nlohmann::json merged = info;
    // A record taken during the hang-up may lack the room, the private id
    // and the display: keep those of the earlier records.
    const nlohmann::json& earlier = field(kept, "plugin_specific");
    if (earlier.is_object()) {
      for (const auto& [key, value] : earlier.items()) {
        if (!merged["plugin_specific"].contains(key)) merged["plugin_specific"][key] = value;
      }
    }
    if (mediaBytes(info) < mediaBytes(kept)) merged["webrtc"]["media"] = kept["webrtc"]["media"];
    kept = std::move(merged);
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<uint64_t, nlohmann::json> last_;
  std::thread thread_;
};

// Bytes of one medium that Janus received (publisher handle) or sent
// (subscriber handle), and its packets.
int64_t janusBytes(const nlohmann::json& info, const std::string& kind, bool publisher,
                   const char* what = "bytes") {
  int64_t total = 0;
  const nlohmann::json& media = field(field(info, "webrtc"), "media");
  for (auto it = media.begin(); media.is_object() && it != media.end(); ++it) {
    if (textField(*it, "type") != kind) continue;
    total += intField(field(field(*it, "stats"), publisher ? "in" : "out"), what);
  }
  return total;
}

struct UserFigures {
  int64_t audioReceived = 0, audioSent = 0, videoReceived = 0, videoSent = 0;
  int nack = 0;
  // What the user saw ([seen]); decoded and decodeErrors -1 without a decode check.
  int64_t frames = 0, decoded = -1, decodeErrors = -1;
  double latencyP50Ms = 0;
};

// The per-user lines of the test report, by user id.
std::map<std::string, UserFigures> reportFigures(const std::string& report) {
  std::map<std::string, UserFigures> users;
  const std::regex client(R"(\|--\[client:\d+\] userid = (\S+) )");
  const std::regex audio(R"(\|----\[audio\] recive:(\d+)B,send:(\d+)B)");
  const std::regex video(R"(\|----\[video\] recive:(\d+)B,send:(\d+)B,nack:(\d+))");
  const std::regex seen(R"(\|----\[seen\] frames:(\d+),.*,latency p50:([\d.]+)ms)");
  const std::regex decoded(R"(,decoded:(\d+),decode errors:(\d+))");
  std::istringstream lines(report);
  std::string line, current;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, client)) {
      current = m[1];
      users[current];
    } else if (!current.empty() && std::regex_search(line, m, audio)) {
      users[current].audioReceived = std::stoll(m[1]);
      users[current].audioSent = std::stoll(m[2]);
    } else if (!current.empty() && std::regex_search(line, m, video)) {
      users[current].videoReceived = std::stoll(m[1]);
      users[current].videoSent = std::stoll(m[2]);
      users[current].nack = std::stoi(m[3]);
    } else if (!current.empty() && std::regex_search(line, m, seen)) {
      users[current].frames = std::stoll(m[1]);
      users[current].latencyP50Ms = std::stod(m[2]);
      if (std::regex_search(line, m, decoded)) {
        users[current].decoded = std::stoll(m[1]);
        users[current].decodeErrors = std::stoll(m[2]);
      }
    }
  }
  return users;
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// 2 rooms x 3 users for 20 s: every user joins and publishes, subscribes as
// the budgets say; Janus shows the same publishers and subscribers with
// media flowing, and counts the bytes of our report.
TEST_F(LumobenchJanusTest, TwoRoomsOfThreeUsersAgreeWithJanus) {
  HandleWatcher watcher(*janus_);
  std::vector<std::string> lumobenchArgs = args(janusUrl(), 1);
  lumobenchArgs.push_back("--decode_check=1");
  LumobenchRun run(folder_, lumobenchArgs);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  run.interrupt();
  ASSERT_EQ(run.wait(std::chrono::seconds(30)), 0);
  watcher.stop();
  const std::string report = run.report();
  ASSERT_NE(report.find("==============[end:"), std::string::npos) << report;
  EXPECT_EQ(count(report, "[clinet] join success"), 6) << report;
  const std::map<std::string, UserFigures> users = reportFigures(report);
  ASSERT_EQ(users.size(), 6u) << report;

  // Janus's publishers by user, subscribers by the private id of their user.
  std::map<std::string, nlohmann::json> publishers;
  std::map<uint64_t, std::string> userOfPrivateId;
  std::vector<nlohmann::json> subscribers;
  for (const auto& info : watcher.handles()) {
    const nlohmann::json& plugin = field(info, "plugin_specific");
    const std::string type = textField(plugin, "type");
    if (type == "publisher") {
      const std::string user =
          textField(plugin, "display").substr(0, textField(plugin, "display").find('|'));
      if (user.empty()) continue;
      publishers[user] = info;
      userOfPrivateId[idField(plugin, "private_id")] = user;
    } else if (type == "subscriber") {
      subscribers.push_back(info);
    }
  }
  ASSERT_EQ(publishers.size(), 6u);
  std::map<std::string, int64_t> janusSentTo;
  int flowing = 0;
  for (const auto& info : subscribers) {
    const std::string user = userOfPrivateId[idField(field(info, "plugin_specific"), "private_id")];
    janusSentTo[user] += janusBytes(info, "video", false);
    if (janusBytes(info, "video", false, "packets") > 0) ++flowing;
  }
  EXPECT_GE(flowing, 6) << "every user receives at least one camera";
  EXPECT_EQ(flowing, static_cast<int>(subscribers.size()));
  for (const auto& [user, figures] : users) {
    SCOPED_TRACE(user);
    ASSERT_TRUE(publishers.count(user));
    const int64_t janusGot = janusBytes(publishers[user], "video", true);
    EXPECT_GT(figures.videoSent, 0);
    EXPECT_GT(figures.audioSent, 0);
    EXPECT_NEAR(static_cast<double>(janusGot), static_cast<double>(figures.videoSent),
                figures.videoSent * 0.05);
    EXPECT_NEAR(static_cast<double>(janusBytes(publishers[user], "audio", true)),
                static_cast<double>(figures.audioSent), figures.audioSent * 0.05);
    EXPECT_GT(figures.videoReceived, 0);
    EXPECT_NEAR(static_cast<double>(janusSentTo[user]), static_cast<double>(figures.videoReceived),
                figures.videoReceived * 0.05);
    // Its pictures came whole, each matched to its send by the publisher.
    EXPECT_GT(figures.frames, 100);
    EXPECT_GT(figures.latencyP50Ms, 0);
    EXPECT_LT(figures.latencyP50Ms, 100);
  }
  // One subscriber decoded what it received: all of it, from each camera's
  // first key frame on (the clip has one a second; it watches two cameras).
  int decoding = 0;
  for (const auto& [user, figures] : users) {
    if (figures.decoded < 0) continue;
    ++decoding;
    SCOPED_TRACE(user);
    EXPECT_EQ(figures.decodeErrors, 0);
    EXPECT_GE(figures.decoded, figures.frames - 2 * (lumo_test::kClipRate + 1));
    EXPECT_LE(figures.decoded, figures.frames);
  }
  EXPECT_EQ(decoding, 1) << report;
}

// An independent receiver watches what lumobench publishes: aiortc, which
// decodes with libavcodec, subscribes to a user's camera and microphone
// for 12 s and sees the clip's pictures at the clip's rate and size, and
// the PCM file's tone.
TEST_F(LumobenchJanusTest, AiortcSubscriberPlaysThePublishedMedia) {
  const std::string script =
      std::string(LUMO_SOURCE_DIR) + "/sdk/src/janus/service/testing/aiortc_subscriber.py";
  std::string output;
  if (lumo_test::runCommand({"/usr/bin/python3", "-c", "import aiortc, numpy"}, &output) != 0) {
    GTEST_SKIP() << "python3-aiortc is not installed: " << output;
  }
  std::vector<std::string> lumobenchArgs = args(janusUrl(), 1);
  lumobenchArgs[1] = "--confnum=1";
  lumobenchArgs[2] = "--user_count=1";
  LumobenchRun run(folder_, lumobenchArgs);
  constexpr int kSeconds = 12;
  const int status =
      lumo_test::runCommand({"/usr/bin/python3", script, "--url", janus_->apiUrl(), "--ice-address",
                             network_->hostAddress(), "--seconds", std::to_string(kSeconds)},
                            &output, (kSeconds + 40) * 1000);
  run.interrupt();
  EXPECT_EQ(run.wait(std::chrono::seconds(30)), 0);
  ASSERT_EQ(status, 0) << output;
  const nlohmann::json seen =
      nlohmann::json::parse(output.substr(output.rfind("\n{\"") + 1), nullptr,
                            /*allow_exceptions=*/false);
  ASSERT_TRUE(seen.is_object()) << output;
  const auto number = [&seen](const char* key) {
    return field(seen, key).is_number() ? field(seen, key).get<double>() : -1.0;
  };
  const int64_t frames = intField(seen, "video_frames");
  EXPECT_GE(frames, kSeconds * lumo_test::kClipRate * 9 / 10) << output;
  EXPECT_EQ(intField(field(seen, "sizes"), "640x480"), frames) << output;
  EXPECT_GT(number("audio_seconds"), kSeconds * 0.8) << output;
  EXPECT_NEAR(number("tone_hz"), lumo_test::kToneHz, 10) << output;
  std::cout << "aiortc decoded " << frames << " of " << kSeconds * lumo_test::kClipRate
            << " frames, tone " << number("tone_hz") << " Hz\n";
}

// The value of `column` in the last row of the run's CSV series.
std::string lastCsvCell(const fs::path& folder, const std::string& column) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".csv") continue;
    std::istringstream lines(readText(entry.path()));
    std::string header, line, last;
    std::getline(lines, header);
    while (std::getline(lines, line)) last = line;
    std::vector<std::string> names, cells;
    std::istringstream h(header), l(last);
    for (std::string cell; std::getline(h, cell, ',');) names.push_back(cell);
    for (std::string cell; std::getline(l, cell, ',');) cells.push_back(cell);
    for (size_t i = 0; i < names.size() && i < cells.size(); ++i) {
      if (names[i] == column) return cells[i];
    }
  }
  return "";
}

// An nftables table of the test's own, removed when the guard goes.
class NftTable {
 public:
  // `inside` wraps the nft command (into a namespace) or is empty.
  NftTable(std::string name, std::function<std::vector<std::string>(std::vector<std::string>)> in)
      : name_(std::move(name)), in_(std::move(in)) {}
  ~NftTable() { remove(); }
  bool add(const std::string& chains, std::string* output) {
    return lumo_test::runCommand(in_({"nft", "table inet " + name_ + " {\n" + chains + "}\n"}),
                                 output) == 0;
  }
  void remove() {
    std::string ignored;
    lumo_test::runCommand(in_({"nft", "delete", "table", "inet", name_}), &ignored);
  }
  // The packets the rule's counter saw; -1 when it cannot be read.
  int64_t counted() const {
    std::string listing;
    if (lumo_test::runCommand(in_({"nft", "list", "table", "inet", name_}), &listing) != 0) {
      return -1;
    }
    std::smatch m;
    const std::regex counter(R"(counter packets (\d+) bytes)");
    return std::regex_search(listing, m, counter) ? std::stoll(m[1]) : -1;
  }

 private:
  const std::string name_;
  const std::function<std::vector<std::string>(std::vector<std::string>)> in_;
};

// An nft rule body that matches the RTP packets of SRTP: version 2 in the
// first byte of the UDP payload, a second byte outside RTCP's 200-207
// (STUN, DTLS and RTCP pass).
const char kRtpOnly[] = "meta l4proto udp @th,64,2 2 @th,72,8 != 200-207";

struct PacketFigures {
  int64_t sendDropped = -1, tried = -1, receiveDropped = -1, plis = -1;
};

PacketFigures packetFigures(const std::string& text) {
  PacketFigures f;
  std::smatch m;
  const std::regex line(R"(send dropped:(\d+) of (\d+),receive dropped:(\d+),pli sent:(\d+))");
  if (std::regex_search(text, m, line)) {
    f = PacketFigures{std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3]), std::stoll(m[4])};
  }
  return f;
}

// The file of the run's folder that ends with `ending`.
std::string runFile(const fs::path& folder, const std::string& ending) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("report_file_", 0) == 0 && name.size() > ending.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      return readText(entry.path());
    }
  }
  return "";
}

// The last row of each user (by user id) of the CSV series, column by name.
std::map<std::string, std::map<std::string, std::string>> lastCsvRows(const std::string& csv) {
  std::istringstream lines(csv);
  std::string header, line;
  std::getline(lines, header);
  std::vector<std::string> names;
  std::istringstream h(header);
  for (std::string cell; std::getline(h, cell, ',');) names.push_back(cell);
  std::map<std::string, std::map<std::string, std::string>> rows;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> row;
    std::istringstream l(line);
    size_t i = 0;
    for (std::string cell; std::getline(l, cell, ',') && i < names.size(); ++i) {
      row[names[i]] = cell;
    }
    if (!row["user"].empty()) rows[row["user"]] = row;
  }
  return rows;
}

// lumobench's own drops: for 3 s the host refuses every RTP packet lumobench
// sends (nftables on the output hook: sendmmsg fails with EPERM), and Janus's
// video to the host loses a share of its packets for good (Janus keeps no
// retransmission queue toward a receiver on a veth), so the subscriber has
// to drop frames and ask for key frames. Every output shows the same counts:
// each user's [packets] line, the run's, the last CSV and JSON-lines row of
// each user, the summary and the verdict's warning. The kernel's counter saw
// drops, and Janus received what lumobench counts as sent, not what it tried.
TEST_F(LumobenchJanusTest, OwnDroppedSendsAndPlisReachEveryOutput) {
  HandleWatcher watcher(*janus_);
  std::vector<std::string> lumobenchArgs = oneRoomArgs(janusUrl(), 2);
  // The outage costs received video; the warning must not need a failure.
  lumobenchArgs.push_back("--threshold=recv_ratio>=0");
  // A subscriber asks for key frames only where it assembles the pictures.
  lumobenchArgs.push_back("--decode_check=2");
  LumobenchRun run(folder_, lumobenchArgs);
  ASSERT_TRUE(waitForStats(run, "users 2/2", 30)) << lastStats(run) << "\n" << run.log();
  std::this_thread::sleep_for(std::chrono::seconds(4));

  const std::string tag = network_->hostInterface();
  NftTable refuse("lumodrop_" + tag, [](std::vector<std::string> argv) { return argv; });
  NftTable lose("lumolose_" + tag,
                [this](std::vector<std::string> argv) { return network_->inside(argv); });
  std::string output;
  ASSERT_TRUE(refuse.add(" chain output {\n  type filter hook output priority 0;\n  oifname \"" +
                             tag + "\" " + kRtpOnly + " counter drop\n }\n",
                         &output))
      << output;
  ASSERT_TRUE(lose.add(" chain output {\n  type filter hook output priority 0;\n  oifname \"" +
                           network_->serverInterface() + "\" " + kRtpOnly +
                           " numgen random mod 100 < 5 drop\n }\n",
                       &output))
      << output;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const int64_t refused = refuse.counted();
  refuse.remove();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  lose.remove();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  run.interrupt();
  ASSERT_EQ(run.wait(std::chrono::seconds(30)), 0) << run.out();
  watcher.stop();

  const std::string report = run.report();
  std::map<std::string, PacketFigures> users;
  {
    std::istringstream lines(report);
    const std::regex client(R"(\|--\[client:\d+\] userid = (\S+) )");
    std::string line, current;
    std::smatch m;
    while (std::getline(lines, line)) {
      if (std::regex_search(line, m, client)) current = m[1];
      if (line.rfind("|----[packets] ", 0) == 0) users[current] = packetFigures(line);
    }
  }
  ASSERT_EQ(users.size(), 2u) << report;
  PacketFigures total{0, 0, 0, 0};
  for (const auto& [user, f] : users) {
    total.sendDropped += f.sendDropped;
    total.tried += f.tried;
    total.receiveDropped += f.receiveDropped;
    total.plis += f.plis;
  }
  EXPECT_GT(refused, 0) << "the kernel refused nothing";
  // A refused segmentation offload message is one packet to nftables and
  // several to lumobench, and nftables counts only RTP.
  EXPECT_GE(total.sendDropped, refused);
  EXPECT_GT(total.plis, 0) << report;
  EXPECT_EQ(total.receiveDropped, 0) << "Janus sent only the streams it offered";
  const size_t runLine = report.find("\r\n[packets] ");
  ASSERT_NE(runLine, std::string::npos) << report;
  const PacketFigures whole = packetFigures(report.substr(runLine));
  EXPECT_EQ(whole.sendDropped, total.sendDropped);
  EXPECT_EQ(whole.tried, total.tried);
  EXPECT_EQ(whole.plis, total.plis);

  // What Janus received from the publishers is what lumobench counts as
  // sent (within the last fraction of a second Janus's last record may
  // miss), well below what it tried to send.
  int64_t janusReceived = 0;
  for (const auto& info : watcher.handles()) {
    if (textField(field(info, "plugin_specific"), "type") != "publisher") continue;
    janusReceived += janusBytes(info, "video", true, "packets");
    janusReceived += janusBytes(info, "audio", true, "packets");
  }
  const int64_t sent = total.tried - total.sendDropped;
  EXPECT_GT(total.sendDropped, total.tried / 20) << "3 s of a 13 s run went nowhere";
  EXPECT_NEAR(static_cast<double>(janusReceived), static_cast<double>(sent), sent * 0.03);

  // The series' last row of each user is taken with the report.
  const auto csv = lastCsvRows(runFile(folder_, ".csv"));
  std::map<std::string, nlohmann::json> jsonl;
  {
    std::istringstream lines(runFile(folder_, ".jsonl"));
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
      if (row.is_object() && !textField(row, "user").empty()) jsonl[textField(row, "user")] = row;
    }
  }
  for (const auto& [user, f] : users) {
    SCOPED_TRACE(user);
    ASSERT_TRUE(csv.count(user) && jsonl.count(user));
    const std::map<std::string, std::string>& row = csv.at(user);
    EXPECT_EQ(row.at("packets_send_dropped"), std::to_string(f.sendDropped));
    EXPECT_EQ(row.at("packets_receive_dropped"), std::to_string(f.receiveDropped));
    EXPECT_EQ(row.at("plis_sent"), std::to_string(f.plis));
    EXPECT_EQ(intField(jsonl.at(user), "packets_send_dropped"), f.sendDropped);
    EXPECT_EQ(intField(jsonl.at(user), "plis_sent"), f.plis);
  }

  const nlohmann::json summary =
      nlohmann::json::parse(runFile(folder_, ".summary.json"), nullptr, false);
  ASSERT_TRUE(summary.is_object());
  EXPECT_EQ(textField(summary, "verdict"), "pass");
  EXPECT_EQ(intField(field(summary, "packets"), "send_dropped"), total.sendDropped);
  EXPECT_EQ(intField(field(summary, "packets"), "sent"), sent);
  EXPECT_EQ(intField(field(summary, "packets"), "plis_sent"), total.plis);
  const std::string warning = "lumobench dropped " + std::to_string(total.sendDropped) + " of " +
                              std::to_string(total.tried) + " packets it tried to send";
  ASSERT_TRUE(field(summary, "warnings").is_array());
  ASSERT_EQ(field(summary, "warnings").size(), 1u);
  EXPECT_EQ(field(summary, "warnings")[0].get<std::string>().rfind(warning, 0), 0u);
  const std::string out = run.out();
  const std::string verdict = out.substr(out.rfind("lumobench: "));
  EXPECT_EQ(verdict.rfind("lumobench: PASS: 2 of 2 users joined", 0), 0u) << verdict;
  EXPECT_NE(verdict.find("; warning: " + warning), std::string::npos) << verdict;
  std::printf("dropped %lld of %lld sends (nftables refused %lld), %lld PLI, Janus got %lld\n",
              static_cast<long long>(total.sendDropped), static_cast<long long>(total.tried),
              static_cast<long long>(refused), static_cast<long long>(total.plis),
              static_cast<long long>(janusReceived));
}

// A room that takes 2 publishers, 4 users: Janus refuses two cameras, and
// those are the run's failures, with Janus's reason logged once each.
TEST_F(LumobenchJanusTest, RefusedPublishersAreFailures) {
  LumobenchRun run(folder_, oneRoomArgs(janusUrl() + "?publishers=2", 4));
  ASSERT_TRUE(endOnceCounted(run, {"users 4/4", "failures 2 "}, 30));
  EXPECT_EQ(lastCsvCell(folder_, "publish_failed"), "2");
  EXPECT_NE(run.report().find("[failures] publish=2\r\n"), std::string::npos) << run.report();
  EXPECT_EQ(count(run.log(), "publish video failed"), 2) << run.log();
  EXPECT_NE(run.log().find("Maximum number of publishers"), std::string::npos) << run.log();
}

// ICE restricted to an address the server cannot reach: the checks fail,
// and the cameras are the run's failures with that reason.
TEST_F(LumobenchJanusTest, FailedIceIsAPublishFailure) {
  LumobenchRun run(folder_, oneRoomArgs(janusUrl() + "?ice=" + network_->unreachableAddress(), 2));
  ASSERT_TRUE(endOnceCounted(run, {"failures 2 "}, 40));
  EXPECT_EQ(lastCsvCell(folder_, "publish_failed"), "2");
  EXPECT_EQ(
      count(run.log(), "publish video failed (309 : media connection failed: ICE checks failed)"),
      2)
      << run.log();
}

// Subscriptions whose server presents another DTLS certificate than its
// SDP names (rewritten by a proxy in front of Janus) fail with that reason
// and count as the run's failures; the publishers are unharmed.
TEST_F(LumobenchJanusTest, SubscriberRefusesAnotherCertificate) {
  const fs::path proxyFolder = folder_ / "proxy";
  fs::create_directories(proxyFolder);
  LumobenchRun proxy(
      proxyFolder,
      {std::string(LUMO_SOURCE_DIR) + "/sdk/src/janus/service/testing/janus_http_proxy.py",
       "--swap-fingerprints", "--janus",
       "http://" + network_->serverAddress() + ":" + std::to_string(JanusServer::kHttpPort)},
      "", "/usr/bin/python3");
  const std::string port = proxy.announcedPort();
  ASSERT_FALSE(port.empty()) << readText(proxyFolder / "stderr.txt");
  LumobenchRun run(folder_, oneRoomArgs("janus://127.0.0.1:" + port, 2));
  ASSERT_TRUE(endOnceCounted(run, {"failures 2 "}, 40));
  EXPECT_EQ(lastCsvCell(folder_, "subscribe_failed"), "2");
  EXPECT_NE(run.report().find("[failures] subscribe=2\r\n"), std::string::npos) << run.report();
  EXPECT_EQ(lastCsvCell(folder_, "publish_failed"), "0");
  EXPECT_EQ(count(run.log(),
                  "failed (309 : media connection failed: the peer's DTLS certificate "
                  "does not match its SDP fingerprint)"),
            2)
      << run.log();
}

// Loss on the way into the server's namespace is repaired by NACK, and the
// report's nack figures show it.
TEST_F(LumobenchJanusTest, LossIsRepairedAndReported) {
  LumobenchRun run(folder_, args(janusUrl(), 1));
  std::this_thread::sleep_for(std::chrono::seconds(6));
  ASSERT_TRUE(network_->setInboundLoss(3));
  std::this_thread::sleep_for(std::chrono::seconds(8));
  run.interrupt();
  ASSERT_EQ(run.wait(std::chrono::seconds(30)), 0);
  const std::map<std::string, UserFigures> users = reportFigures(run.report());
  ASSERT_EQ(users.size(), 6u) << run.report();
  for (const auto& [user, figures] : users) {
    EXPECT_GT(figures.nack, 0) << user;
    EXPECT_GT(figures.videoReceived, 0) << user;
  }
}

// The server killed in the middle of the run: every user is told it
// reconnects, is given up when the server stays away, the rooms empty, the
// run ends by itself and writes its report, whose end block still lists
// every user with the figures it had.
TEST_F(LumobenchJanusTest, KilledServerEndsTheRunWithItsReport) {
  LumobenchRun run(folder_, args(janusUrl(), 1));
  std::this_thread::sleep_for(std::chrono::seconds(8));
  janus_->kill();
  EXPECT_EQ(run.wait(std::chrono::seconds(40)), 0) << "the run did not end by itself";
  const std::string report = run.report();
  const size_t end = report.find("==============[end:");
  ASSERT_NE(end, std::string::npos) << report;
  EXPECT_EQ(count(run.log(), "disconnected from mcu, reconnecting"), 6) << run.log();
  EXPECT_EQ(count(run.log(), "disconnected from mcu, quiting"), 6) << run.log();
  const std::string endBlock = report.substr(0, end);
  const size_t rooms = endBlock.find("[conference:1]");
  ASSERT_NE(rooms, std::string::npos) << report;
  EXPECT_NE(endBlock.find("[conference:2]"), std::string::npos) << report;
  const std::map<std::string, UserFigures> users = reportFigures(endBlock.substr(rooms));
  ASSERT_EQ(users.size(), 6u) << report;
  for (const auto& [user, figures] : users) {
    EXPECT_GT(figures.videoSent, 0) << user;
    EXPECT_GT(figures.audioSent, 0) << user;
  }
}

// The session destroyed under lumobench while the server stays: every user
// is told it reconnects, the session is made again, the users rejoin their
// rooms and publish and watch again, and nobody is given up.
TEST_F(LumobenchJanusTest, LostSessionIsRejoined) {
  std::vector<std::string> a = args(janusUrl(), 1);
  a[1] = "--confnum=1";
  a[2] = "--user_count=2";
  LumobenchRun run(folder_, a);
  std::this_thread::sleep_for(std::chrono::seconds(8));
  const nlohmann::json sessions = janus_->admin({{"janus", "list_sessions"}});
  ASSERT_TRUE(sessions.contains("sessions")) << sessions.dump();
  for (const auto& session : sessions["sessions"]) {
    janus_->admin({{"janus", "destroy_session"}, {"session_id", session.get<uint64_t>()}});
  }
  // Back: two publishers and two subscribers with media, on a new session.
  int publishing = 0, watching = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && (publishing < 2 || watching < 2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    publishing = watching = 0;
    for (const auto& info : janus_->handleInfos()) {
      const std::string type = textField(field(info, "plugin_specific"), "type");
      if (type == "publisher" && janusBytes(info, "video", true) > 0) ++publishing;
      if (type == "subscriber" && janusBytes(info, "video", false) > 0) ++watching;
    }
  }
  run.interrupt();
  EXPECT_EQ(run.wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(publishing, 2);
  EXPECT_EQ(watching, 2);
  EXPECT_EQ(count(run.log(), "disconnected from mcu, reconnecting"), 2) << run.log();
  EXPECT_EQ(count(run.log(), " status=2"), 2) << run.log();
  EXPECT_EQ(count(run.log(), "disconnected from mcu, quiting"), 0) << run.log();
}

// Addresses that cannot work fail within seconds, with a clear reason that
// reaches lumobench's own log too.
TEST_F(LumobenchJanusTest, BadAddressesFailFast) {
  const struct {
    std::string mcu;
    std::string logged;  // in lumobench's log
    std::string reason;  // in lumobench's log and in the SDK's
  } cases[] = {
      {"janus://bad host:8088", "Init engine failed (104", "bad host"},
      {"janus://" + network_->serverAddress() + ":9", "Engine init error (209", "Couldn't connect"},
      {"janus+ws://" + network_->serverAddress() + ":9", "Engine init error (209", "WebSocket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mcu);
    const fs::path folder = folder_ / std::to_string(&c - cases);
    fs::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    LumobenchRun run(folder, args(c.mcu, 1));
    EXPECT_NE(run.wait(std::chrono::seconds(10)), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_NE(run.log().find(c.logged), std::string::npos) << run.log();
    EXPECT_NE(run.log().find(c.reason), std::string::npos) << run.log();
    EXPECT_NE(run.sdkLog().find(c.reason), std::string::npos) << run.sdkLog();
  }
}

}  // namespace
}  // namespace janus
}  // namespace lumo
