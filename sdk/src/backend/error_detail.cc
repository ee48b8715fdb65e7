#include "backend/error_detail.h"

#include <map>
#include <mutex>

namespace lumo {
namespace {

std::mutex g_mutex;
std::map<int, std::string>& details() {
  static std::map<int, std::string> byCode;  // guarded by g_mutex
  return byCode;
}

}  // namespace

void setErrorDetail(int code, const std::string& detail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (detail.empty()) {
    details().erase(code);
  } else {
    details()[code] = detail;
  }
}

std::string errorDetail(int code) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = details().find(code);
  return it == details().end() ? std::string() : it->second;
}

void clearErrorDetails() {
  std::lock_guard<std::mutex> lock(g_mutex);
  details().clear();
}

}  // namespace lumo
