// The common start time of a test that several processes run together.
#ifndef LUMOBENCH_START_TIME_H_
#define LUMOBENCH_START_TIME_H_

#include <cstdint>
#include <string>

// Parses milliseconds since the Unix epoch ("1767430800000") or an ISO-8601
// time with a zone ("2026-01-03T09:00:00Z", "2026-01-03T10:00:00.250+01:00")
// into milliseconds since the epoch. An empty text gives 0: no start time.
// Returns false with the reason in `error` for anything else.
bool parseStartTime(const std::string& text, int64_t* epochMs, std::string* error);

// Milliseconds since the Unix epoch now.
int64_t epochMsNow();

// An ISO-8601 text in UTC with milliseconds, for logs and summaries.
std::string isoTimeOf(int64_t epochMs);

#endif  // LUMOBENCH_START_TIME_H_
