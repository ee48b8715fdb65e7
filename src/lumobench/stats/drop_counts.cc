#include "lumobench/stats/drop_counts.h"

#include <cstdio>

DropCounts DropCounts::of(const zarvo::lumo::MediaStats& audio,
                          const zarvo::lumo::MediaStats& video) {
  DropCounts counts;
  counts.sent = audio.packets_sent + video.packets_sent;
  counts.sendDropped = audio.packets_send_dropped + video.packets_send_dropped;
  counts.receiveDropped = audio.packets_receive_dropped + video.packets_receive_dropped;
  counts.plisSent = audio.plis_sent + video.plis_sent;
  return counts;
}

DropCounts& DropCounts::operator+=(const DropCounts& other) {
  sent += other.sent;
  sendDropped += other.sendDropped;
  receiveDropped += other.receiveDropped;
  plisSent += other.plisSent;
  return *this;
}

double DropCounts::sendDroppedPercent() const {
  const int64_t tried = sent + sendDropped;
  return tried > 0 ? 100.0 * static_cast<double>(sendDropped) / static_cast<double>(tried) : 0;
}

std::string DropCounts::text() const {
  char text[160];
  std::snprintf(text, sizeof(text), "send dropped:%lld of %lld,receive dropped:%lld,pli sent:%lld",
                static_cast<long long>(sendDropped), static_cast<long long>(sent + sendDropped),
                static_cast<long long>(receiveDropped), static_cast<long long>(plisSent));
  return text;
}
