// Pass/fail conditions of a run: "METRIC OP NUMBER" expressions such as
// "p95_join_ms<500", checked against the run's end figures. Given on the
// command line (--threshold, repeatable, comma-separated); the defaults
// "join_success>=1" and "recv_ratio>=0.95" hold unless a given threshold
// names the same metric.
#ifndef LUMOBENCH_THRESHOLDS_H_
#define LUMOBENCH_THRESHOLDS_H_

#include <string>
#include <vector>

enum class CompareOp { kLess, kLessEqual, kGreater, kGreaterEqual };

struct Threshold {
  std::string metric;
  CompareOp op = CompareOp::kGreaterEqual;
  double limit = 0;
  bool isDefault = false;  // one of the defaults, not given

  // The expression in its normal form, e.g. "recv_ratio>=0.95".
  std::string expr() const;
  bool holds(double value) const;
};

// The metrics a threshold may name, in the order the help lists them.
const std::vector<std::string>& thresholdMetrics();
std::vector<Threshold> defaultThresholds();

// Parses every comma-separated expression of `texts` and adds the defaults
// whose metric none of them names. False, with the reason in `error`, for a
// malformed expression or an unknown metric.
bool parseThresholds(const std::vector<std::string>& texts, std::vector<Threshold>* out,
                     std::string* error);

const char* opText(CompareOp op);
// The operator that holds when `op` does not, for the verdict's reason.
const char* negatedOpText(CompareOp op);

#endif  // LUMOBENCH_THRESHOLDS_H_
