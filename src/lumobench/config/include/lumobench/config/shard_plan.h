// One shard of a test that several lumobench processes run together: shard
// `index` of `count` runs the items (rooms, or the users of one given room)
// whose 0-based number modulo `count` is `index`, so the shards together run
// every item exactly once and share none.
#ifndef LUMOBENCH_SHARD_PLAN_H_
#define LUMOBENCH_SHARD_PLAN_H_

#include <functional>
#include <string>

struct ShardPlan {
  int index = 0;
  int count = 1;

  bool sharded() const { return count > 1; }
  // How many of `total` items this shard runs.
  int shareOf(int total) const { return total > index ? (total - index + count - 1) / count : 0; }
  // The 0-based number of this shard's item at `position` (0-based), and back.
  int itemAt(int position) const { return index + position * count; }
  int positionOf(int item) const { return (item - index) / count; }
  // What the ids this shard gives carry ("-s1"), empty when not sharded.
  std::string idTag() const { return sharded() ? "-s" + std::to_string(index) : ""; }
  // "I/N".
  std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

// Reads one environment variable; null when it is not set.
using EnvironmentReader = std::function<const char*(const char* name)>;

// The variable a Kubernetes Indexed Job's manifest sets to its completions.
constexpr const char* kShardCountVariable = "LUMO_SHARD_COUNT";

// Parses "I/N" (0 <= I < N) or "auto", which takes the index and count from
// a Kubernetes Indexed Job (JOB_COMPLETION_INDEX with LUMO_SHARD_COUNT) or a
// Slurm job array (SLURM_ARRAY_TASK_ID with SLURM_ARRAY_TASK_COUNT, counted
// from SLURM_ARRAY_TASK_MIN in steps of SLURM_ARRAY_TASK_STEP when set). An
// empty text is the whole test in one shard. Returns false with the reason in
// `error` for anything else.
bool parseShardPlan(const std::string& text, const EnvironmentReader& environment, ShardPlan* plan,
                    std::string* error);

#endif  // LUMOBENCH_SHARD_PLAN_H_
