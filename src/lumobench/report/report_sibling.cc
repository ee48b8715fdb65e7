/*
 * Derives the path of a companion file by swapping a final ".txt" for another extension: "run.txt"
 * with ".csv" gives "run.csv", while "run.log" gives "run.log.csv".
 */
#include "lumobench/report/report_sibling.h"

std::string reportSibling(const std::string& reportPath, const std::string& extension) {
  static const std::string kReportEnding = ".txt";
  const bool hasEnding = reportPath.size() >= kReportEnding.size() &&
                         reportPath.compare(reportPath.size() - kReportEnding.size(),
                                            kReportEnding.size(), kReportEnding) == 0;
  const std::string stem =
      hasEnding ? reportPath.substr(0, reportPath.size() - kReportEnding.size()) : reportPath;
  return stem + extension;
}
