// Files that a run writes beside its test report share the report's stem:
// report_file_4711_09-08-07-006.txt gives report_file_4711_09-08-07-006.csv.
#ifndef LUMOBENCH_REPORT_SIBLING_H_
#define LUMOBENCH_REPORT_SIBLING_H_

#include <string>

// `reportPath` with its ".txt" ending (if any) replaced by `extension`
// (given with its dot).
std::string reportSibling(const std::string& reportPath, const std::string& extension);

#endif  // LUMOBENCH_REPORT_SIBLING_H_
