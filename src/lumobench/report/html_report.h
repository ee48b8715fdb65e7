// The HTML page of a run: plots of the time series and per-room tables,
// made from the run's CSV by the lumo_html_report.py tool (matplotlib,
// SVG inlined into one self-contained page). The tool is found beside the
// lumobench program or in ../share/lumobench of its folder, and runs under
// Debian's /usr/bin/python3, where python3-matplotlib installs.
#ifndef LUMOBENCH_HTML_REPORT_H_
#define LUMOBENCH_HTML_REPORT_H_

#include <string>

// The tool's path, empty when it is in neither place.
std::string htmlReportTool();

// Runs the tool on `csvPath`, writing `htmlPath`; waits at most two minutes.
// The paths are passed as arguments of their own, never through a shell.
// False, with the reason logged, when the page could not be made.
bool writeHtmlReport(const std::string& csvPath, const std::string& htmlPath);

#endif  // LUMOBENCH_HTML_REPORT_H_
