// JSON string literals for the report files (the summary, the JSONL series).
#ifndef LUMOBENCH_REPORT_JSON_TEXT_H_
#define LUMOBENCH_REPORT_JSON_TEXT_H_

#include <string>

// value as a quoted JSON string: quotes, backslashes and control characters
// escaped, everything else (UTF-8 included) as it is.
std::string jsonString(const std::string& value);

#endif  // LUMOBENCH_REPORT_JSON_TEXT_H_
