/*
 * Keeps the running RTP state of one stream and writes it into packet headers. SSRC, sequence
 * number and timestamp base start at random values and can be replaced through the setters; crit_
 * guards them in the accessors and in BuildRTPheader. A caller builds the header first, places the
 * payload behind it, and then passes the whole buffer to SendToNetwork, which takes no lock while
 * the transport runs.
 */
#include "modules/rtp_rtcp/rtp_sender.h"

#include <random>

namespace webrtc {
namespace {

// One generator for every sender of the process.
struct RandomSource {
  // std::mt19937 changes its state on each draw, so senders created on different threads must take
  // turns.
  rtc::Mutex mutex;
  std::mt19937 generator GUARDED_BY(mutex){std::random_device{}()};
};

// A fresh random 32-bit value (RFC 3550 asks for random initial values).
uint32_t RandomUint32() {
  static RandomSource source;
  rtc::MutexLock lock(&source.mutex);
  return static_cast<uint32_t>(source.generator());
}

}  // namespace

// An SSRC of zero is drawn again, so a new sender starts with a nonzero one.
RTPSender::RTPSender(int32_t id, bool audio, Clock* clock, Transport* transport)
    : id_(id),
      audio_(audio),
      clock_(clock),
      transport_(transport),
      ssrc_(RandomUint32()),
      sequence_number_(static_cast<uint16_t>(RandomUint32())),
      timestamp_base_(RandomUint32()) {
  while (ssrc_ == 0) ssrc_ = RandomUint32();
}

void RTPSender::SetSSRC(uint32_t ssrc) {
  rtc::MutexLock lock(&crit_);
  ssrc_ = ssrc;
}

uint32_t RTPSender::SSRC() const {
  rtc::MutexLock lock(&crit_);
  return ssrc_;
}

void RTPSender::SetSequenceNumber(uint16_t seq) {
  rtc::MutexLock lock(&crit_);
  sequence_number_ = seq;
}

uint16_t RTPSender::SequenceNumber() const {
  rtc::MutexLock lock(&crit_);
  return sequence_number_;
}

void RTPSender::SetStartTimestamp(uint32_t timestamp) {
  rtc::MutexLock lock(&crit_);
  timestamp_base_ = timestamp;
}

uint32_t RTPSender::StartTimestamp() const {
  rtc::MutexLock lock(&crit_);
  return timestamp_base_;
}

size_t RTPSender::BuildRTPheader(uint8_t* data_buffer, int8_t payload_type, bool marker_bit,
                                 uint32_t capture_timestamp) {
  rtc::MutexLock lock(&crit_);
  // Unsigned addition wraps modulo 2^32, so a random base close to the top is fine.
  const uint32_t timestamp = timestamp_base_ + capture_timestamp;
  // Each header uses up one number, sent or not; 65535 is followed by 0.
  const uint16_t seq = sequence_number_++;
  data_buffer[0] = 0x80;  // version 2, no padding, no extension, no CSRC
  data_buffer[1] = static_cast<uint8_t>((marker_bit ? 0x80 : 0) | (payload_type & 0x7F));
  data_buffer[2] = static_cast<uint8_t>(seq >> 8);
  data_buffer[3] = static_cast<uint8_t>(seq);
  // Network byte order, highest byte first: an SSRC of 0x11223344 is written as 11 22 33 44.
  for (int i = 0; i < 4; ++i) {
    data_buffer[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    data_buffer[8 + i] = static_cast<uint8_t>(ssrc_ >> (24 - 8 * i));
  }
  return kRtpHeaderLength;
}

int32_t RTPSender::SendToNetwork(uint8_t* data_buffer, size_t payload_length,
                                 size_t rtp_header_length, int64_t capture_time_ms,
                                 StorageType storage, Priority priority) {
  if (!transport_) return -1;
  return transport_->SendRtp(data_buffer, payload_length + rtp_header_length) ? 0 : -1;
}

}  // namespace webrtc
