#include "comm/tms_stats.h"

#include "rtc_base/timeutils.h"

namespace {
constexpr uint32_t kSpanHeadStartMs = 10;
constexpr uint32_t kSpanLengthMs = 3000;
}  // namespace

TmsStats::TmsStats(bool isAudio)
    : is_audio_(isAudio),
      framesum_(0),
      ts_begin_(0),
      ts_prevf_(0),
      ts_currf_(0),
      len_curr_(0),
      is_ikeyf_(false),
      ts_prevk_(0),
      ts_lastk_(0),
      ts_span_begin_(0),
      fc_span_(0),
      len_span_(0) {}

void TmsStats::clearall() {
  bool is_audio = is_audio_;
  *this = TmsStats(is_audio);
  ts_span_begin_ = rtc::Time() - kSpanHeadStartMs;
}

void TmsStats::clearspan() {
  fc_span_ = 0;
  len_span_ = 0;
  ts_span_begin_ = rtc::Time() - kSpanHeadStartMs;
}

void TmsStats::clearspaniftimeout() {
  // Unsigned, so that a span never cleared (begun at 0) or older than 2^31 ms
  // still counts as over; the clock starts at boot and passes 2^31 ms after
  // about 25 days.
  uint32_t age = rtc::Time() - ts_span_begin_;
  if (age > kSpanLengthMs) clearspan();
}

void TmsStats::updatets(unsigned long ts, unsigned int len, bool keyFrame) {
  ++framesum_;
  ts_prevf_ = ts_currf_;
  ts_currf_ = ts;
  len_curr_ = len;
  if (ts_begin_ == 0) ts_begin_ = ts;
  is_ikeyf_ = keyFrame;
  if (!is_audio_ && keyFrame && ts != ts_lastk_) {
    ts_prevk_ = ts_lastk_ != 0 ? ts_lastk_ : ts;
    ts_lastk_ = ts;
  }
  ++fc_span_;
  len_span_ += len;
}

uint32_t TmsStats::perSecond(uint32_t count) const {
  uint32_t elapsed = rtc::Time() - ts_span_begin_;
  if (elapsed == 0) return 0;  // a span never cleared, read in its first millisecond
  return static_cast<uint32_t>(static_cast<uint64_t>(count) * 1000 / elapsed);
}

uint32_t TmsStats::fps() const { return perSecond(fc_span_); }

uint32_t TmsStats::bps() const { return perSecond(len_span_); }
