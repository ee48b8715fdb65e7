#include "lumobench/config/shard_plan.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// A whole decimal number without sign, blanks or trailing text.
bool parseCount(const std::string& text, long* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed > INT_MAX) return false;
  *value = parsed;
  return true;
}

bool checkedPlan(long index, long count, const std::string& what, ShardPlan* plan,
                 std::string* error) {
  if (count < 1) {
    *error = what + ": the shard count must be at least 1";
    return false;
  }
  if (index >= count) {
    *error = what + ": shard index " + std::to_string(index) + " is not below the count " +
             std::to_string(count) + " (shards are numbered from 0)";
    return false;
  }
  plan->index = static_cast<int>(index);
  plan->count = static_cast<int>(count);
  return true;
}

// A variable that must hold a whole number, named in the error otherwise.
bool readNumber(const EnvironmentReader& environment, const char* name, long* value,
                std::string* error) {
  const char* text = environment(name);
  if (text == nullptr) {
    *error = std::string("--shard=auto: ") + name + " is not set";
    return false;
  }
  if (!parseCount(text, value)) {
    *error = std::string("--shard=auto: ") + name + "='" + text + "' is not a whole number";
    return false;
  }
  return true;
}

bool fromKubernetes(const EnvironmentReader& environment, ShardPlan* plan, std::string* error) {
  long index = 0;
  long count = 0;
  if (!readNumber(environment, "JOB_COMPLETION_INDEX", &index, error)) return false;
  if (environment(kShardCountVariable) == nullptr) {
    *error = std::string("--shard=auto: JOB_COMPLETION_INDEX is set but ") + kShardCountVariable +
             " is not (the Job's manifest sets it to its completions)";
    return false;
  }
  if (!readNumber(environment, kShardCountVariable, &count, error)) return false;
  return checkedPlan(index, count, "--shard=auto (Kubernetes)", plan, error);
}

bool fromSlurm(const EnvironmentReader& environment, ShardPlan* plan, std::string* error) {
  long task = 0;
  long count = 0;
  long first = 0;
  long step = 1;
  if (!readNumber(environment, "SLURM_ARRAY_TASK_ID", &task, error)) return false;
  if (!readNumber(environment, "SLURM_ARRAY_TASK_COUNT", &count, error)) return false;
  if (environment("SLURM_ARRAY_TASK_MIN") != nullptr &&
      !readNumber(environment, "SLURM_ARRAY_TASK_MIN", &first, error)) {
    return false;
  }
  if (environment("SLURM_ARRAY_TASK_STEP") != nullptr &&
      !readNumber(environment, "SLURM_ARRAY_TASK_STEP", &step, error)) {
    return false;
  }
  if (step < 1 || task < first || (task - first) % step != 0) {
    *error = "--shard=auto: SLURM_ARRAY_TASK_ID " + std::to_string(task) +
             " is not on the array's range (from " + std::to_string(first) + " in steps of " +
             std::to_string(step) + ")";
    return false;
  }
  return checkedPlan((task - first) / step, count, "--shard=auto (Slurm)", plan, error);
}

}  // namespace

bool parseShardPlan(const std::string& text, const EnvironmentReader& environment, ShardPlan* plan,
                    std::string* error) {
  if (text.empty()) {
    *plan = ShardPlan();
    return true;
  }
  if (text == "auto") {
    if (environment("JOB_COMPLETION_INDEX") != nullptr) {
      return fromKubernetes(environment, plan, error);
    }
    if (environment("SLURM_ARRAY_TASK_ID") != nullptr) return fromSlurm(environment, plan, error);
    *error =
        "--shard=auto: no orchestrator found (neither a Kubernetes Indexed Job's "
        "JOB_COMPLETION_INDEX nor a Slurm job array's SLURM_ARRAY_TASK_ID is set); give "
        "--shard=I/N instead";
    return false;
  }
  const size_t slash = text.find('/');
  long index = 0;
  long count = 0;
  if (slash == std::string::npos || !parseCount(text.substr(0, slash), &index) ||
      !parseCount(text.substr(slash + 1), &count)) {
    *error = "--shard='" + text + "' is neither I/N (for example 0/3) nor auto";
    return false;
  }
  return checkedPlan(index, count, "--shard=" + text, plan, error);
}
