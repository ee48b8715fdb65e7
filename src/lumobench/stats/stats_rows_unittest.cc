/*
 * Checks that per-user rows fold into room and run rows with the right sums and means, and that
 * the three granularity names parse.
 */
#include "lumobench/stats/stats_rows.h"

#include <gtest/gtest.h>

namespace {

// Builds a row from the figures given, with the same NACK and drop counts each time, so the
// expected sums of those are the constants times the number of users.
UserStatsRow user(unsigned int room, unsigned int index, bool joined, int64_t sentBytes,
                  double recvKbps, int32_t latencyMs) {
  UserStatsRow u;
  u.room = room;
  u.userIndex = index;
  u.userId = "u" + std::to_string(room) + "-" + std::to_string(index);
  u.joined = joined;
  u.videoSentBytes = sentBytes;
  u.videoRecvKbps = recvKbps;
  u.nacks = 1;
  u.packetDrops.sent = 100;
  u.packetDrops.sendDropped = 2;
  u.packetDrops.receiveDropped = 1;
  u.packetDrops.plisSent = 3;
  u.latencyMs = latencyMs;
  return u;
}

TEST(StatsRowsTest, RoomsAndTheRunAddUpTheirUsers) {
  const std::vector<UserStatsRow> users = {
      user(1, 1, true, 100, 10, 20), user(1, 2, true, 200, 20, 40),
      // Not joined: its counts add up, its latency does not count.
      user(2, 1, false, 5, 0, 900), user(2, 2, true, 50, 1.5, 10)};
  EXPECT_EQ(rowsOf(users, StatsRows::kUser).size(), 4u);

  const std::vector<UserStatsRow> rooms = rowsOf(users, StatsRows::kRoom);
  ASSERT_EQ(rooms.size(), 2u);
  EXPECT_EQ(rooms[0].room, 1u);
  EXPECT_EQ(rooms[0].userId, "*");
  EXPECT_EQ(rooms[0].userIndex, 0u);
  EXPECT_EQ(rooms[0].videoSentBytes, 300);
  EXPECT_DOUBLE_EQ(rooms[0].videoRecvKbps, 30);
  EXPECT_EQ(rooms[0].latencyMs, 30);
  // 5 + 50: the user that is not joined still contributes its bytes, while its latency of 900
  // leaves the mean at 10.
  EXPECT_EQ(rooms[1].videoSentBytes, 55);
  EXPECT_EQ(rooms[1].latencyMs, 10);
  EXPECT_TRUE(rooms[1].joined);

  const std::vector<UserStatsRow> run = rowsOf(users, StatsRows::kRun);
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].room, 0u);
  EXPECT_EQ(run[0].videoSentBytes, 355);
  // Four users with one NACK each; the drop counts below are likewise four times the helper's 100,
  // 2, 1 and 3.
  EXPECT_EQ(run[0].nacks, 4);
  EXPECT_EQ(run[0].packetDrops.sent, 400);
  EXPECT_EQ(run[0].packetDrops.sendDropped, 8);
  EXPECT_EQ(run[0].packetDrops.receiveDropped, 4);
  EXPECT_EQ(run[0].packetDrops.plisSent, 12);
  EXPECT_DOUBLE_EQ(run[0].videoRecvKbps, 31.5);
  EXPECT_EQ(run[0].latencyMs, 23);  // (20 + 40 + 10) / 3
}

TEST(StatsRowsTest, ParsesItsThreeNames) {
  StatsRows rows = StatsRows::kUser;
  EXPECT_TRUE(parseStatsRows("room", &rows));
  EXPECT_EQ(rows, StatsRows::kRoom);
  EXPECT_TRUE(parseStatsRows("run", &rows));
  EXPECT_EQ(rows, StatsRows::kRun);
  EXPECT_TRUE(parseStatsRows("user", &rows));
  EXPECT_EQ(rows, StatsRows::kUser);
  // The whole string must match, so a longer word that starts with a valid name fails.
  EXPECT_FALSE(parseStatsRows("users", &rows));
}

}  // namespace
