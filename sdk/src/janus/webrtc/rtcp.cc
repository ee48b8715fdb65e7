/*
 * Writes RTCP packets to the end of a byte vector and walks received compound packets, all in
 * network byte order. Each append function adds at most one whole packet, so calls in a row build
 * a compound one. parseRtcp goes the other way and hands the fields to the RtcpHandler callbacks
 * that are set. No state is kept between calls.
 */
#include "janus/webrtc/rtcp.h"

#include <algorithm>
#include <chrono>

namespace lumo {
namespace janus {
namespace {

constexpr uint8_t kSr = 200;
constexpr uint8_t kRr = 201;
constexpr uint8_t kRtpfb = 205;
constexpr uint8_t kPsfb = 206;
constexpr uint64_t kNtpEpochOffset = 2208988800ULL;  // 1900 to 1970, seconds

void put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}
uint32_t get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Header with count (or format) and the length in 32-bit words minus one.
void putHeader(std::vector<uint8_t>* out, uint8_t count, uint8_t type, size_t words) {
  // 0x80 is version 2 without padding. The count has five bits, so above 31 it would spill into
  // the padding and version bits.
  out->push_back(static_cast<uint8_t>(0x80 | count));
  out->push_back(type);
  // words includes the header itself: a sender report of 7 words is 28 bytes and carries 6 here.
  put16(out, static_cast<uint32_t>(words - 1));
}

void putBlock(std::vector<uint8_t>* out, const ReportBlock& b) {
  put32(out, b.ssrc);
  // A signed 24-bit field: counts beyond it saturate rather than wrap.
  const int32_t saturated = std::clamp<int32_t>(b.cumulativeLost, -0x800000, 0x7fffff);
  // Keeps the low 24 bits of the two's complement, so -3 is written as 0xfffffd.
  const uint32_t lost = static_cast<uint32_t>(saturated) & 0xffffff;
  put32(out, (uint32_t{b.fractionLost} << 24) | lost);
  put32(out, b.highestSequence);
  put32(out, b.jitter);
  put32(out, b.lastSr);
  put32(out, b.delaySinceSr);
}

// Reads 24 bytes without checking, so the caller has to know they are there.
ReportBlock readBlock(const uint8_t* p) {
  ReportBlock b;
  b.ssrc = get32(p);
  b.fractionLost = p[4];
  uint32_t lost = get32(p + 4) & 0xffffff;
  // Extends the sign from 24 to 32 bits: 0xfffffd becomes 0xfffffffd, which is -3 again.
  if (lost & 0x800000) lost |= 0xff000000;
  b.cumulativeLost = static_cast<int32_t>(lost);
  b.highestSequence = get32(p + 8);
  b.jitter = get32(p + 12);
  b.lastSr = get32(p + 16);
  b.delaySinceSr = get32(p + 20);
  return b;
}

}  // namespace

uint64_t ntpNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const uint64_t us =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
  const uint64_t seconds = us / 1000000 + kNtpEpochOffset;
  // The remainder is below 2^20, so the shift by 32 fits in 64 bits. Half a second, 500000, gives
  // 0x80000000.
  const uint64_t fraction = ((us % 1000000) << 32) / 1000000;
  return (seconds << 32) | fraction;
}

void appendSenderReport(std::vector<uint8_t>* out, uint32_t ssrc, uint64_t ntp,
                        uint32_t rtpTimestamp, uint32_t packets, uint32_t octets) {
  putHeader(out, 0, kSr, 7);
  put32(out, ssrc);
  put32(out, static_cast<uint32_t>(ntp >> 32));
  put32(out, static_cast<uint32_t>(ntp));
  put32(out, rtpTimestamp);
  put32(out, packets);
  put32(out, octets);
}

void appendReceiverReport(std::vector<uint8_t>* out, uint32_t ssrc,
                          const std::vector<ReportBlock>& blocks) {
  // 31 is the most the header can count; blocks beyond that are left out.
  const size_t count = std::min<size_t>(blocks.size(), 31);
  putHeader(out, static_cast<uint8_t>(count), kRr, 2 + 6 * count);
  put32(out, ssrc);
  for (size_t i = 0; i < count; ++i) putBlock(out, blocks[i]);
}

// Packs each number into the last item when it is 1 to 16 after that item's PID, else opens a new
// item. 10, 12, 26, 27 give PID 10 with BLP 0x8002 (bits 1 and 15), then PID 27. An empty list
// writes nothing.
void appendNack(std::vector<uint8_t>* out, uint32_t senderSsrc, uint32_t mediaSsrc,
                const std::vector<uint16_t>& sequences) {
  std::vector<std::pair<uint16_t, uint16_t>> items;  // PID, BLP
  for (uint16_t seq : sequences) {
    if (!items.empty()) {
      // The cast keeps the distance right across the wrap: 1 after 65535 is 2. A repeat of the PID
      // gives 0 and opens an item of its own.
      const uint16_t diff = static_cast<uint16_t>(seq - items.back().first);
      if (diff >= 1 && diff <= 16) {
        items.back().second |= static_cast<uint16_t>(1u << (diff - 1));
        continue;
      }
    }
    items.emplace_back(seq, 0);
  }
  if (items.empty()) return;
  putHeader(out, 1, kRtpfb, 3 + items.size());
  put32(out, senderSsrc);
  put32(out, mediaSsrc);
  for (const auto& item : items) {
    put16(out, item.first);
    put16(out, item.second);
  }
}

void appendPli(std::vector<uint8_t>* out, uint32_t senderSsrc, uint32_t mediaSsrc) {
  putHeader(out, 1, kPsfb, 3);
  put32(out, senderSsrc);
  put32(out, mediaSsrc);
}

bool parseRtcp(const uint8_t* data, size_t size, const RtcpHandler& handler) {
  size_t pos = 0;
  while (pos + 4 <= size) {
    const uint8_t* p = data + pos;
    if ((p[0] >> 6) != 2) return false;
    const uint8_t count = p[0] & 0x1f;
    const uint8_t type = p[1];
    // The header's own word is added back, so length is at least 4 and the walk always moves on.
    const size_t length = (size_t{get16(p + 2)} + 1) * 4;
    if (pos + length > size) return false;
    // 28 bytes are the header, the SSRC and the sender info. A shorter report is skipped, not
    // treated as malformed.
    if (type == kSr && length >= 28) {
      if (handler.senderReport) {
        handler.senderReport(get32(p + 4), (uint64_t{get32(p + 8)} << 32) | get32(p + 12));
      }
      // The count is the sender's claim, so the length bounds it too: with a count of 5 in a
      // 52-byte packet one block is read.
      for (size_t i = 0; i < count && 28 + (i + 1) * 24 <= length; ++i) {
        if (handler.reportBlock) handler.reportBlock(readBlock(p + 28 + i * 24));
      }
    } else if (type == kRr && length >= 8) {
      for (size_t i = 0; i < count && 8 + (i + 1) * 24 <= length; ++i) {
        if (handler.reportBlock) handler.reportBlock(readBlock(p + 8 + i * 24));
      }
    } else if (type == kRtpfb && count == 1 && length >= 12) {
      std::vector<uint16_t> sequences;
      for (size_t off = 12; off + 4 <= length; off += 4) {
        const uint16_t pid = get16(p + off);
        const uint16_t blp = get16(p + off + 2);
        sequences.push_back(pid);
        for (int bit = 0; bit < 16; ++bit) {
          // The cast wraps, so bit 0 after PID 65535 means sequence 0.
          if (blp & (1 << bit)) sequences.push_back(static_cast<uint16_t>(pid + bit + 1));
        }
      }
      if (handler.nack) handler.nack(get32(p + 8), sequences);
    } else if (type == kPsfb && count == 1 && length >= 12) {
      if (handler.pli) handler.pli(get32(p + 8));
    }
    pos += length;
  }
  // One to three bytes left over make the packet malformed; empty input gives true.
  return pos == size;
}

}  // namespace janus
}  // namespace lumo
