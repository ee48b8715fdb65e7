// The test report: a text file with CR LF line ends that the benchmark
// appends to as the run goes on. Every write opens the file in append mode
// and closes it right after, so several writers never share a handle and
// the file survives a crash up to the last write.
#ifndef LUMOBENCH_TEST_REPORT_H_
#define LUMOBENCH_TEST_REPORT_H_

#include <string>
#include <vector>

#include "lumobench/stats/run_counters.h"
#include "lumobench/stats/stats_sample.h"

namespace report {

// Appends `len` bytes of `data` to the file at `path`. When the file cannot
// be opened, logs the error line and returns false.
bool appendStatusdata(const std::string& path, const char* data, int len);
inline bool appendStatusdata(const std::string& path, const std::string& text) {
  return appendStatusdata(path, text.data(), static_cast<int>(text.size()));
}

// The records, in the order a run writes them. `time` is a
// System::getCurtime() text.
std::string beginMarker(const std::string& time, const std::string& roomId);
std::string createRoomRecord(const std::string& roomId, int result, unsigned int callId);
// One line per kind of failure with its count, and the reconnects, e.g.
// "[failures] joins=2", written after the rooms of the end block.
std::string failureLines(const RunCountersSnapshot& counters);
// The end block's line of the run's received video: frames, freezes and the
// latency percentiles of every user's frames together; empty without users.
std::string receivedVideoLine(const std::vector<UserStatsReading>& users);
// The end block's line of the packets lumobench's own media path did not
// carry, over every user (after the [run] line), e.g. "[packets] send
// dropped:3 of 1203,receive dropped:0,pli sent:2"; empty without users.
// Each user's block ends with the same figures of its own.
std::string packetsLine(const std::vector<UserStatsReading>& users);
std::string endMarker(const std::string& time);

}  // namespace report

#endif  // LUMOBENCH_TEST_REPORT_H_
