#include "lumobench/stats/thresholds.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> splitOnCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    parts.push_back(trimmed(text.substr(start, comma - start)));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// The number in `text`, all of it; false for anything else (also inf, nan).
bool parseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

bool isMetricChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool parseOne(const std::string& expr, Threshold* out, std::string* error) {
  size_t nameEnd = 0;
  while (nameEnd < expr.size() && isMetricChar(expr[nameEnd])) ++nameEnd;
  const std::string metric = expr.substr(0, nameEnd);
  size_t opStart = nameEnd;
  while (opStart < expr.size() && expr[opStart] == ' ') ++opStart;
  static const struct {
    const char* text;
    CompareOp op;
  } kOps[] = {{"<=", CompareOp::kLessEqual},
              {">=", CompareOp::kGreaterEqual},
              {"<", CompareOp::kLess},
              {">", CompareOp::kGreater}};
  const char* opFound = nullptr;
  for (const auto& candidate : kOps) {
    if (expr.compare(opStart, std::string(candidate.text).size(), candidate.text) == 0) {
      opFound = candidate.text;
      out->op = candidate.op;
      break;
    }
  }
  if (metric.empty() || opFound == nullptr) {
    *error = "threshold '" + expr + "' is not METRIC OP NUMBER (OP one of <, <=, >, >=)";
    return false;
  }
  const std::vector<std::string>& known = thresholdMetrics();
  if (std::find(known.begin(), known.end(), metric) == known.end()) {
    std::string list;
    for (const std::string& name : known) list += (list.empty() ? "" : ", ") + name;
    *error = "threshold '" + expr + "': unknown metric '" + metric + "' (known: " + list + ")";
    return false;
  }
  const std::string number = trimmed(expr.substr(opStart + std::string(opFound).size()));
  if (!parseNumber(number, &out->limit)) {
    *error = "threshold '" + expr + "': '" + number + "' is not a number";
    return false;
  }
  out->metric = metric;
  return true;
}

std::string numberText(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

}  // namespace

std::string Threshold::expr() const { return metric + opText(op) + numberText(limit); }

bool Threshold::holds(double value) const {
  switch (op) {
    case CompareOp::kLess:
      return value < limit;
    case CompareOp::kLessEqual:
      return value <= limit;
    case CompareOp::kGreater:
      return value > limit;
    case CompareOp::kGreaterEqual:
      return value >= limit;
  }
  return false;
}

const std::vector<std::string>& thresholdMetrics() {
  static const std::vector<std::string> kMetrics = {
      "join_success", "recv_ratio",     "p50_join_ms",  "p95_join_ms", "p99_join_ms",
      "failures",     "p95_latency_ms", "freeze_ratio", "loss_pct",    "send_dropped"};
  return kMetrics;
}

std::vector<Threshold> defaultThresholds() {
  Threshold joins;
  joins.metric = "join_success";
  joins.op = CompareOp::kGreaterEqual;
  joins.limit = 1;
  joins.isDefault = true;
  Threshold received = joins;
  received.metric = "recv_ratio";
  received.limit = 0.95;
  return {joins, received};
}

bool parseThresholds(const std::vector<std::string>& texts, std::vector<Threshold>* out,
                     std::string* error) {
  std::vector<Threshold> given;
  for (const std::string& text : texts) {
    if (trimmed(text).empty()) continue;
    for (const std::string& expr : splitOnCommas(text)) {
      Threshold threshold;
      if (!parseOne(expr, &threshold, error)) return false;
      given.push_back(threshold);
    }
  }
  std::vector<Threshold> all;
  for (const Threshold& fallback : defaultThresholds()) {
    const bool named = std::any_of(given.begin(), given.end(),
                                   [&](const Threshold& t) { return t.metric == fallback.metric; });
    if (!named) all.push_back(fallback);
  }
  all.insert(all.end(), given.begin(), given.end());
  *out = std::move(all);
  return true;
}

const char* opText(CompareOp op) {
  switch (op) {
    case CompareOp::kLess:
      return "<";
    case CompareOp::kLessEqual:
      return "<=";
    case CompareOp::kGreater:
      return ">";
    case CompareOp::kGreaterEqual:
      return ">=";
  }
  return "?";
}

const char* negatedOpText(CompareOp op) {
  switch (op) {
    case CompareOp::kLess:
      return ">=";
    case CompareOp::kLessEqual:
      return ">";
    case CompareOp::kGreater:
      return "<=";
    case CompareOp::kGreaterEqual:
      return "<";
  }
  return "?";
}
