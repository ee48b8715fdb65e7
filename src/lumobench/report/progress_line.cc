/*
 * Prints one status line for each statistics sample. On a terminal onSample redraws the same line
 * and leaves it open, and onFinish ends it with a newline; in a file or pipe each sample gets its
 * own line.
 */
#include "lumobench/report/progress_line.h"

#include <unistd.h>

ProgressLine::ProgressLine(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}

// isatty is asked once, here, so the choice of style holds for the object's lifetime.
ProgressLine ProgressLine::forStdout() { return ProgressLine(stdout, isatty(STDOUT_FILENO) == 1); }

std::string ProgressLine::text(const RunStatsFigures& run) {
  // snprintf cuts a longer text at 255 characters, so the buffer cannot overflow.
  char line[256];
  std::snprintf(line, sizeof(line),
                "[stats] %7.1fs rooms %lld users %lld/%lld send %.1f kbit/s recv %.1f kbit/s "
                "failures %lld (rooms %lld, joins %lld, drops %lld) reconnects %lld",
                run.timeS, static_cast<long long>(run.roomsCreated),
                static_cast<long long>(run.usersJoined), static_cast<long long>(run.usersTarget),
                run.sendKbps, run.recvKbps, static_cast<long long>(run.failures()),
                static_cast<long long>(run.roomsFailed), static_cast<long long>(run.joinsFailed),
                static_cast<long long>(run.drops), static_cast<long long>(run.reconnects));
  return line;
}

void ProgressLine::onSample(const StatsSample& sample) {
  const std::string line = text(sample.run);
  if (m_terminal) {
    // Back to the line start, the new text, then clear what a longer
    // previous text left.
    std::fprintf(m_out, "\r%s\x1b[K", line.c_str());
    m_pending = true;
  } else {
    std::fprintf(m_out, "%s\n", line.c_str());
  }
  // Without a newline a terminal stream would keep the text in its buffer, so it is flushed by
  // hand.
  std::fflush(m_out);
}

void ProgressLine::onFinish() {
  // Clearing the flag makes a second call harmless, and with no open line nothing is printed.
  if (m_pending) {
    std::fputc('\n', m_out);
    std::fflush(m_out);
    m_pending = false;
  }
}
