/*
 * Keeps one result per thread; ReportedResult swaps its own in and restores the earlier one when
 * destroyed, so nested scopes unwind in order.
 */
#include "backend/error_detail.h"

#include <utility>

namespace lumo {
namespace {

Result& reported() {
  thread_local Result result;
  return result;
}

}  // namespace

ReportedResult::ReportedResult(const Result& result) : previous_(std::move(reported())) {
  reported() = result;
}

ReportedResult::~ReportedResult() { reported() = std::move(previous_); }

void reportResult(const Result& result) { reported() = result; }

std::string reportedDetail(int code) {
  const Result& result = reported();
  // Another code gets "", never this result's detail.
  return result.code == code ? result.detail : std::string();
}

}  // namespace lumo
