// One lumobench test in three shards on three load machines (network
// namespaces on a bridge with the server's), against a real Janus: the
// shards start together, every user joins and receives video, and Janus,
// the shards' reports and lumo_merge's merged summary count the same users.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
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
using lumo_test::LumobenchRun;
using lumo_test::readText;
using lumo_test::TestNetwork;

// Three rooms of two users make six users in all, the number the wait loop, the join records and
// Janus's publishers are held to. kShards is also the number of load machines: run i gets machine
// i.
constexpr int kShards = 3;
constexpr int kRooms = 3;
constexpr int kUsersPerRoom = 2;

// Wall clock, not steady clock: the value goes to other processes as their start time and is
// compared with times read from their reports.
int64_t epochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "2027-01-03-08:22:19:784" (local time) in ms since the epoch.
int64_t reportTimeMs(const std::string& text) {
  // For the example above sscanf fills 2027, 1, 3, 8, 22, 19 and 784. tm counts years from 1900
  // and months from 0, so these become 127 and 0 below.
  std::tm fields = {};
  int ms = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d-%d:%d:%d:%d", &fields.tm_year, &fields.tm_mon,
                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &ms) != 7) {
    // A negative result means "no time": readReport then takes the time of the next join record
    // instead.
    return -1;
  }
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  // -1 lets mktime work out whether daylight saving applies on that date; 0 would shift summer
  // times by an hour.
  fields.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&fields)) * 1000 + ms;
}

struct ShardReport {
  // Stays -1 until a join record with a readable time is found; the test asserts that it is
  // positive before using it.
  int64_t firstJoinMs = -1;
  std::set<std::string> joined;                  // user ids of the join records
  std::map<std::string, int64_t> videoReceived;  // by user id, from the end block
};

// Goes through the report once, line by line. The end block names a user on one line and gives the
// video bytes on a later one, so current carries the user id from the client line to the video
// line.
ShardReport readReport(const std::string& report) {
  ShardReport shard;
  // The patterns match the report's own spelling ("clinet", "recive"), so they must change
  // together with the text the program writes. From "time5,u1,2027-01-03-08:22:19:784" the groups
  // take "u1" and the time.
  const std::regex join(R"(\[clinet\] join success ==>id:uid:time\d+,(\S+),(\S+))");
  const std::regex client(R"(\|--\[client:\d+\] userid = (\S+) )");
  const std::regex video(R"(\|----\[video\] recive:(\d+)B)");
  std::istringstream lines(report);
  std::string line, current;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_search(line, m, join)) {
      shard.joined.insert(m[1]);
      // The first record in file order counts, which need not be the smallest time.
      if (shard.firstJoinMs < 0) shard.firstJoinMs = reportTimeMs(m[2]);
    } else if (std::regex_search(line, m, client)) {
      // A video line seen before any client line has no owner and is skipped. With several video
      // lines for one user the last one stands.
      current = m[1];
    } else if (!current.empty() && std::regex_search(line, m, video)) {
      shard.videoReceived[current] = std::stoll(m[1]);
    }
  }
  return shard;
}

class LumobenchShardsJanusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing program or network skips the test, while a failure after that point fails it,
    // because the ASSERTs end SetUp and the body is then not run.
    if (::access(kLumobench.c_str(), X_OK) != 0) GTEST_SKIP() << "lumobench is not built";
    std::string error;
    network_ = TestNetwork::create(&error);
    if (!network_) GTEST_SKIP() << error;
    ASSERT_TRUE(network_->addLoadMachines(kShards, &error)) << error;
    janus_ = JanusServer::start(*network_, JanusServer::Options(), &error);
    ASSERT_TRUE(janus_) << error;
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = fs::path("/tmp") / ("lumobench-shards-janus-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    ASSERT_TRUE(lumo_test::makeLumobenchMedia(folder_, 320, 240, 10, &error)) << error;
  }
  void TearDown() override {
    std::error_code ignored;
    // After a failure the folder stays, with the shards' reports and the merge's output.
    if (!HasFailure()) fs::remove_all(folder_, ignored);
  }

  // The users Janus holds as publishers, by display (the user id), with the
  // address each one's media comes from.
  std::map<std::string, std::string> janusPublishers() const {
    // Goes through Janus's handles and keeps those of type publisher. The key is the display up to
    // the first '|', so "u1|x" gives "u1", and a display without '|' is taken whole. Two handles
    // with the same user id leave one entry.
    std::map<std::string, std::string> publishers;
    for (const auto& info : janus_->handleInfos()) {
      const nlohmann::json& plugin = field(info, "plugin_specific");
      if (textField(plugin, "type") != "publisher") continue;
      const std::string display = textField(plugin, "display");
      const std::string pair = textField(field(field(info, "webrtc"), "ice"), "selected-pair");
      // "local:port [host,udp] <-> remote:port [host,udp]": the remote end.
      const size_t remote = pair.find("<-> ");
      // The 4 skips "<-> ", and the cut at the first ':' drops the port and what follows. A handle
      // without a selected pair gets an empty source, which matches no machine's address in the
      // later check.
      const std::string source = remote == std::string::npos ? "" : pair.substr(remote + 4);
      publishers[display.substr(0, display.find('|'))] = source.substr(0, source.find(':'));
    }
    return publishers;
  }

  // Members are destroyed in reverse order, so janus_ goes before the network_ it was started on.
  std::unique_ptr<TestNetwork> network_;
  std::unique_ptr<JanusServer> janus_;
  fs::path folder_;
};

TEST_F(LumobenchShardsJanusTest, ThreeMachinesRunOneTestTogether) {
  // One instant 4 s ahead for all shards: they are forked one after another, and the common time
  // keeps that delay out of their first joins.
  const int64_t startAt = epochMs() + 4000;
  std::vector<std::unique_ptr<LumobenchRun>> shards;
  for (int i = 0; i < kShards; ++i) {
    // Each run needs its own folder, because stdout.txt and the report lookup go by folder; the
    // media clip is shared. The shard numbers start at 0: "0/3", "1/3", "2/3".
    const fs::path folder = folder_ / ("shard-" + std::to_string(i));
    fs::create_directories(folder);
    shards.push_back(std::make_unique<LumobenchRun>(
        folder,
        std::vector<std::string>{"--mcu=" + janus_->httpUrl(),
                                 "--confnum=" + std::to_string(kRooms),
                                 "--user_count=" + std::to_string(kUsersPerRoom), "--duration=1",
                                 "--statfreq=1", "--join_interval_ms=100",
                                 "--shard=" + std::to_string(i) + "/" + std::to_string(kShards),
                                 "--start_at=" + std::to_string(startAt),
                                 "--media_h264_file=" + (folder_ / "clip.record").string()},
        network_->loadMachines()[i]));
  }
  // Every user in, then media for a while; Janus is asked meanwhile.
  std::map<std::string, std::string> publishers;
  // Running out of time fails nothing here; the user counts further down show who is missing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (std::chrono::steady_clock::now() < deadline) {
    publishers = janusPublishers();
    if (publishers.size() >= static_cast<size_t>(kRooms * kUsersPerRoom)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::this_thread::sleep_for(std::chrono::seconds(getenv("LUMO_DEBUG_WAIT") ? 60 : 6));
  // Read again after the media time, so that connections completed since the first reading have
  // their address, and before the interrupt, while the users are still in.
  publishers = janusPublishers();
  // All shards are interrupted before the first wait, so they wind down side by side. wait gives
  // -1 on time-out or death by a signal, which fails the check for 0.
  for (auto& shard : shards) shard->interrupt();
  for (auto& shard : shards) EXPECT_EQ(shard->wait(std::chrono::seconds(60)), 0);

  std::vector<ShardReport> reports;
  std::set<std::string> users;
  for (auto& shard : shards) {
    reports.push_back(readReport(shard->report()));
    // insert reports false for a user id that an earlier shard has already joined, so shards with
    // overlapping users fail here.
    for (const std::string& user : reports.back().joined) EXPECT_TRUE(users.insert(user).second);
  }
  EXPECT_EQ(users.size(), static_cast<size_t>(kRooms * kUsersPerRoom));
  std::set<std::string> janusUsers;
  std::set<std::string> sources;
  for (const auto& [user, source] : publishers) {
    janusUsers.insert(user);
    sources.insert(source);
  }
  EXPECT_EQ(janusUsers, users) << "Janus's publishers are the shards' users";
  // The server sees the load from every machine.
  const std::vector<std::string>& machines = network_->loadMachineAddresses();
  // Equal sets check both ways: each load machine is the source of at least one publisher, and no
  // publisher has another source or an empty one.
  EXPECT_EQ(sources, std::set<std::string>(machines.begin(), machines.end()));

  // With first joins 20, 90 and 150 ms after startAt, first and last end 130 ms apart, within the
  // 200 allowed.
  int64_t first = INT64_MAX, last = 0;
  for (const ShardReport& report : reports) {
    ASSERT_GT(report.firstJoinMs, 0);
    EXPECT_GE(report.firstJoinMs, startAt);
    first = std::min(first, report.firstJoinMs);
    last = std::max(last, report.firstJoinMs);
    for (const auto& [user, received] : report.videoReceived) {
      EXPECT_GT(received, 0) << user << " received no video";
    }
    // The loop above sees just the users that have a video line; the count catches one who joined
    // but has none.
    EXPECT_EQ(report.videoReceived.size(), report.joined.size());
  }
  RecordProperty("first_join_spread_ms", static_cast<int>(last - first));
  EXPECT_LE(last - first, 200) << "the shards' first joins are " << last - first << " ms apart";

  // The merge counts what Janus counted.
  std::string command = fs::path(kLumobench).parent_path().string() + "/lumo_merge";
  for (int i = 0; i < kShards; ++i) {
    for (const auto& entry : fs::directory_iterator(folder_ / ("shard-" + std::to_string(i)))) {
      const std::string name = entry.path().filename().string();
      // 13 is the length of ".summary.json"; a name must be longer, so that something stands
      // before the suffix.
      if (name.size() > 13 && name.compare(name.size() - 13, 13, ".summary.json") == 0) {
        command += " '" + entry.path().string() + "'";
      }
    }
  }
  command += " --output '" + (folder_ / "merged").string() + "' > '" +
             (folder_ / "merge.txt").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  // system returns a wait status, from which an exit code can be read only if the shell exited
  // normally.
  ASSERT_TRUE(WIFEXITED(status)) << command;
  EXPECT_EQ(WEXITSTATUS(status), 0) << readText(folder_ / "merge.txt");
  // With exceptions off, a missing or malformed file gives a discarded value, which is_object
  // turns into a failure that shows the merge's output.
  const nlohmann::json merged =
      nlohmann::json::parse(readText(folder_ / "merged.summary.json"), nullptr, false);
  ASSERT_TRUE(merged.is_object()) << readText(folder_ / "merge.txt");
  EXPECT_EQ(merged.value("verdict", ""), "pass");
  // The defaults, here and around it, are values that cannot pass, so a missing key fails too.
  EXPECT_EQ(merged.value("users_joined", -1), static_cast<int>(janusUsers.size()));
  EXPECT_EQ(merged.value("shard_count", -1), kShards);
}

}  // namespace
}  // namespace janus
}  // namespace lumo
