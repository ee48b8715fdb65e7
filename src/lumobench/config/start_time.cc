#include "lumobench/config/start_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// `count` digits at `pos`, as a number; false when they are not there.
bool digitsAt(const std::string& text, size_t pos, size_t count, int* value) {
  if (pos + count > text.size()) return false;
  int result = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = result;
  return true;
}

bool parseIso(const std::string& text, int64_t* epochMs) {
  // YYYY-MM-DDTHH:MM:SS
  int year, month, day, hour, minute, second;
  if (!digitsAt(text, 0, 4, &year) || text.size() < 19 || text[4] != '-' ||
      !digitsAt(text, 5, 2, &month) || text[7] != '-' || !digitsAt(text, 8, 2, &day) ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digitsAt(text, 11, 2, &hour) ||
      text[13] != ':' || !digitsAt(text, 14, 2, &minute) || text[16] != ':' ||
      !digitsAt(text, 17, 2, &second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  size_t pos = 19;
  int millis = 0;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    ++pos;
    int scale = 100;
    const size_t first = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      millis += (text[pos] - '0') * scale;  // digits beyond milliseconds are dropped
      scale /= 10;
      ++pos;
    }
    if (pos == first) return false;
  }
  // The zone is required: a time without one means a different instant on
  // each machine.
  int offsetMinutes = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    int zoneHours = 0;
    int zoneMinutes = 0;
    if (!digitsAt(text, pos + 1, 2, &zoneHours)) return false;
    pos += 3;
    if (pos < text.size() && text[pos] == ':') ++pos;
    if (!digitsAt(text, pos, 2, &zoneMinutes)) return false;
    pos += 2;
    if (zoneHours > 23 || zoneMinutes > 59) return false;
    offsetMinutes = sign * (zoneHours * 60 + zoneMinutes);
  } else {
    return false;
  }
  if (pos != text.size()) return false;

  std::tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  const time_t seconds = ::timegm(&fields);
  // timegm normalises 31 February into March: such a date is refused.
  if (fields.tm_mday != day || fields.tm_mon != month - 1) return false;
  *epochMs = (static_cast<int64_t>(seconds) - offsetMinutes * 60) * 1000 + millis;
  return true;
}

}  // namespace

bool parseStartTime(const std::string& text, int64_t* epochMs, std::string* error) {
  if (text.empty()) {
    *epochMs = 0;
    return true;
  }
  if (allDigits(text) && text.size() <= 15) {
    *epochMs = std::stoll(text);
    return true;
  }
  if (parseIso(text, epochMs)) return true;
  *error = "--start_at='" + text +
           "' is neither milliseconds since the Unix epoch nor an ISO-8601 time with a zone "
           "(for example 2026-01-03T09:00:00Z)";
  return false;
}

int64_t epochMsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string isoTimeOf(int64_t epochMs) {
  const time_t seconds = static_cast<time_t>(epochMs / 1000);
  std::tm fields = {};
  ::gmtime_r(&seconds, &fields);
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                static_cast<int>(epochMs % 1000));
  return text;
}
