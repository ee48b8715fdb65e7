// The live console line of a run: rooms, users joined of the target, the
// total send and receive bit rate and the failures, once per period. On a
// terminal the line overwrites itself; otherwise each period prints a line
// of its own.
#ifndef LUMOBENCH_PROGRESS_LINE_H_
#define LUMOBENCH_PROGRESS_LINE_H_

#include <cstdio>
#include <string>

#include "lumobench/stats/stats_sample.h"

class ProgressLine : public IStatsSink {
 public:
  // `out` is not owned; `terminal` says whether it is a terminal.
  ProgressLine(std::FILE* out, bool terminal);
  // Standard output, a terminal when isatty says so.
  static ProgressLine forStdout();

  void onSample(const StatsSample& sample) override;
  void onFinish() override;

  static std::string text(const RunStatsFigures& run);

 private:
  std::FILE* m_out;
  bool m_terminal;
  bool m_pending = false;  // an overwritable line is on the terminal
};

#endif  // LUMOBENCH_PROGRESS_LINE_H_
