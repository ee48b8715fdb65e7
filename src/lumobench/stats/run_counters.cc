/*
 * Holds the process-wide counter set and copies or zeroes its atomics one at a time, so a snapshot
 * taken while events arrive may mix counts from slightly different moments.
 */
#include "lumobench/stats/run_counters.h"

RunCounters& RunCounters::process() {
  static RunCounters counters;
  return counters;
}

RunCountersSnapshot RunCounters::snapshot() const {
  RunCountersSnapshot s;
  s.roomsCreated = m_roomsCreated;
  s.roomsFailed = m_roomsFailed;
  s.joinsSucceeded = m_joinsSucceeded;
  s.joinsFailed = m_joinsFailed;
  s.reconnects = m_reconnects;
  s.drops = m_drops;
  s.publishFailed = m_publishFailed;
  s.subscribeFailed = m_subscribeFailed;
  return s;
}

void RunCounters::reset() {
  m_roomsCreated = 0;
  m_roomsFailed = 0;
  m_joinsSucceeded = 0;
  m_joinsFailed = 0;
  m_reconnects = 0;
  m_drops = 0;
  m_publishFailed = 0;
  m_subscribeFailed = 0;
}
