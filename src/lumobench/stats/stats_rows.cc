/*
 * Parses the row granularity and folds per-user rows into one row per room or one for the run.
 * rowsOf picks a Sum by key, add accumulates counts and rates into it, and finished divides the
 * latency sums by the number of joined users once the last user is in.
 */
#include "lumobench/stats/stats_rows.h"

#include <map>

bool parseStatsRows(const std::string& text, StatsRows* rows) {
  if (text == "user") {
    *rows = StatsRows::kUser;
  } else if (text == "room") {
    *rows = StatsRows::kRoom;
  } else if (text == "run") {
    *rows = StatsRows::kRun;
  } else {
    return false;
  }
  return true;
}

namespace {

struct Sum {
  UserStatsRow row;
  int64_t latencySum[3] = {0, 0, 0};  // latency, audio, video of joined users
  int joined = 0;
};

void add(Sum& sum, const UserStatsRow& u) {
  UserStatsRow& r = sum.row;
  r.videoSentBytes += u.videoSentBytes;
  r.videoRecvBytes += u.videoRecvBytes;
  r.audioSentBytes += u.audioSentBytes;
  r.audioRecvBytes += u.audioRecvBytes;
  r.videoSentPackets += u.videoSentPackets;
  r.videoRecvPackets += u.videoRecvPackets;
  r.audioSentPackets += u.audioSentPackets;
  r.audioRecvPackets += u.audioRecvPackets;
  r.packetsLost += u.packetsLost;
  r.nacks += u.nacks;
  r.packetDrops += u.packetDrops;
  r.videoSentKbps += u.videoSentKbps;
  r.videoRecvKbps += u.videoRecvKbps;
  r.audioSentKbps += u.audioSentKbps;
  r.audioRecvKbps += u.audioRecvKbps;
  // The counts and rates above include users who are not joined; from here on only joined users
  // matter, which keeps the others' latency out of the mean.
  if (!u.joined) return;
  r.joined = true;
  ++sum.joined;
  sum.latencySum[0] += u.latencyMs;
  sum.latencySum[1] += u.audioLatencyMs;
  sum.latencySum[2] += u.videoLatencyMs;
}

UserStatsRow finished(Sum& sum) {
  UserStatsRow& r = sum.row;
  // With no joined user the latencies stay 0, which also avoids dividing by zero.
  if (sum.joined > 0) {
    r.latencyMs = static_cast<int32_t>(sum.latencySum[0] / sum.joined);
    r.audioLatencyMs = static_cast<int32_t>(sum.latencySum[1] / sum.joined);
    r.videoLatencyMs = static_cast<int32_t>(sum.latencySum[2] / sum.joined);
  }
  return r;
}

}  // namespace

std::vector<UserStatsRow> rowsOf(const std::vector<UserStatsRow>& users, StatsRows rows) {
  if (rows == StatsRows::kUser || users.empty()) return users;
  // The map is ordered, so rooms come out by ascending index whatever the order of the users.
  std::map<unsigned int, Sum> sums;  // by room, or one for the run (room 0)
  for (const UserStatsRow& u : users) {
    Sum& sum = sums[rows == StatsRows::kRoom ? u.room : 0];
    sum.row.room = rows == StatsRows::kRoom ? u.room : 0;
    sum.row.userId = "*";
    add(sum, u);
  }
  std::vector<UserStatsRow> out;
  for (auto& entry : sums) out.push_back(finished(entry.second));
  return out;
}
