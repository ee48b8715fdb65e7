#include "lumobench/config/shard_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lumobench/config/start_time.h"

namespace {

using ::testing::HasSubstr;

struct ShardCase {
  const char* text;
  std::map<std::string, std::string> environment;
  int index;  // -1: refused
  int count;
  const char* error;  // part of the reason when refused
};

TEST(ShardPlanTest, ParsesFlagAndOrchestratorsAndRefusesTheRest) {
  const ShardCase kCases[] = {
      {"", {}, 0, 1, ""},
      {"0/1", {}, 0, 1, ""},
      {"2/3", {}, 2, 3, ""},
      {"3/3", {}, -1, 0, "not below the count 3"},
      {"1/0", {}, -1, 0, "at least 1"},
      {"-1/3", {}, -1, 0, "neither I/N"},
      {"1/3/4", {}, -1, 0, "neither I/N"},
      {"1 /3", {}, -1, 0, "neither I/N"},
      {"/3", {}, -1, 0, "neither I/N"},
      {"99999999999/3", {}, -1, 0, "neither I/N"},
      {"auto", {}, -1, 0, "no orchestrator found"},
      {"auto", {{"JOB_COMPLETION_INDEX", "4"}, {"LUMO_SHARD_COUNT", "5"}}, 4, 5, ""},
      {"auto", {{"JOB_COMPLETION_INDEX", "4"}}, -1, 0, "LUMO_SHARD_COUNT is not"},
      {"auto", {{"JOB_COMPLETION_INDEX", "5"}, {"LUMO_SHARD_COUNT", "5"}}, -1, 0, "not below"},
      {"auto",
       {{"JOB_COMPLETION_INDEX", "x"}, {"LUMO_SHARD_COUNT", "5"}},
       -1,
       0,
       "JOB_COMPLETION_INDEX='x' is not a whole number"},
      {"auto", {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, 1, 3, ""},
      // An array of --array=1-3 numbers its tasks from 1, one of 0-8:2 in steps.
      {"auto",
       {{"SLURM_ARRAY_TASK_ID", "3"},
        {"SLURM_ARRAY_TASK_COUNT", "3"},
        {"SLURM_ARRAY_TASK_MIN", "1"}},
       2,
       3,
       ""},
      {"auto",
       {{"SLURM_ARRAY_TASK_ID", "4"},
        {"SLURM_ARRAY_TASK_COUNT", "5"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_STEP", "2"}},
       2,
       5,
       ""},
      {"auto",
       {{"SLURM_ARRAY_TASK_ID", "3"},
        {"SLURM_ARRAY_TASK_COUNT", "5"},
        {"SLURM_ARRAY_TASK_STEP", "2"}},
       -1,
       0,
       "not on the array's range"},
      {"auto", {{"SLURM_ARRAY_TASK_ID", "1"}}, -1, 0, "SLURM_ARRAY_TASK_COUNT is not set"},
  };
  for (const ShardCase& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " with " + std::to_string(c.environment.size()) +
                 " variables");
    const auto environment = [&c](const char* name) -> const char* {
      auto it = c.environment.find(name);
      return it == c.environment.end() ? nullptr : it->second.c_str();
    };
    ShardPlan plan;
    std::string error;
    const bool parsed = parseShardPlan(c.text, environment, &plan, &error);
    if (c.index < 0) {
      EXPECT_FALSE(parsed);
      EXPECT_THAT(error, HasSubstr(c.error));
    } else {
      ASSERT_TRUE(parsed) << error;
      EXPECT_EQ(plan.index, c.index);
      EXPECT_EQ(plan.count, c.count);
    }
  }
}

TEST(ShardPlanTest, ShardsTogetherRunEveryItemOnceInOrder) {
  for (int count = 1; count <= 5; ++count) {
    for (int total = 0; total <= 13; ++total) {
      std::vector<int> runs(total, 0);
      for (int index = 0; index < count; ++index) {
        const ShardPlan plan{index, count};
        int previous = -1;
        for (int position = 0; position < plan.shareOf(total); ++position) {
          const int item = plan.itemAt(position);
          ASSERT_LT(item, total);
          ASSERT_GT(item, previous);
          EXPECT_EQ(plan.positionOf(item), position);
          previous = item;
          ++runs[item];
        }
      }
      EXPECT_EQ(runs, std::vector<int>(total, 1)) << total << " items in " << count << " shards";
    }
  }
}

TEST(ShardPlanTest, IdTagNamesTheShardOnlyWhenSharded) {
  EXPECT_EQ((ShardPlan{0, 1}.idTag()), "");
  EXPECT_EQ((ShardPlan{2, 3}.idTag()), "-s2");
}

struct StartCase {
  const char* text;
  bool valid;
  int64_t epochMs;
};

TEST(StartTimeTest, ParsesEpochMillisecondsAndIsoTimesWithAZone) {
  const StartCase kCases[] = {
      {"", true, 0},
      {"1767430800000", true, 1767430800000},
      {"2026-01-03T09:00:00Z", true, 1767430800000},
      {"2026-01-03t09:00:00.25z", true, 1767430800250},
      {"2026-01-03 10:30:00.123+01:30", true, 1767430800123},
      {"2026-01-03T08:00:00-0100", true, 1767430800000},
      {"2026-01-03T09:00:00", false, 0},  // no zone: a different instant on each machine
      {"2026-02-30T09:00:00Z", false, 0},
      {"2026-01-03T24:00:00Z", false, 0},
      {"2026-01-03T09:00:00Zjunk", false, 0},
      {"2026-01-03T09:00:00.Z", false, 0},
      {"-5", false, 0},
      {"17e11", false, 0},
      {"tomorrow", false, 0},
  };
  for (const StartCase& c : kCases) {
    SCOPED_TRACE(c.text);
    int64_t epochMs = -1;
    std::string error;
    EXPECT_EQ(parseStartTime(c.text, &epochMs, &error), c.valid) << error;
    if (c.valid) {
      EXPECT_EQ(epochMs, c.epochMs);
    } else {
      EXPECT_THAT(error, HasSubstr("--start_at="));
    }
  }
  EXPECT_EQ(isoTimeOf(1767430800250), "2026-01-03T09:00:00.250Z");
}

}  // namespace
