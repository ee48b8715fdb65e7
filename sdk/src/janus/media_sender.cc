/*
 * Sends encoded audio and video as two RTP streams and reacts to the RTCP that comes back.
 * sendVideo and sendAudio pass through sendPacket, which numbers each packet, keeps a copy and
 * hands it to the peer. From onRtcp, a NACK resends kept copies, a PLI holds video back until the
 * next key frame, and a report block updates the round-trip time. The mutex of a stream guards its
 * sequence, history and report totals.
 */
#include "janus/media_sender.h"

#include <random>

#include "janus/rtcp.h"
#include "rtp/rtp_packet.h"
#include "zarvo/lumo/errors.h"

namespace lumo {
namespace janus {

// Sequences and timestamps start at random values, as RTP advises. The counters are kept as plain
// pointers and must outlive the sender.
MediaSender::MediaSender(std::shared_ptr<PeerConnection> peer, SenderConfig config,
                         MediaCounters* audio, MediaCounters* video)
    : peer_(std::move(peer)) {
  std::random_device random;
  audio_.ssrc = config.audioSsrc;
  audio_.payloadType = config.audioPayloadType;
  audio_.sequence = static_cast<uint16_t>(random());
  audio_.timestampOffset = random();
  audio_.counters = audio;
  video_.ssrc = config.videoSsrc;
  video_.payloadType = config.videoPayloadType;
  video_.sequence = static_cast<uint16_t>(random());
  video_.timestampOffset = random();
  video_.counters = video;
}

void MediaSender::sendPacket(Stream& stream, bool marker, uint32_t timestamp,
                             const uint8_t* payload, size_t size) {
  std::vector<uint8_t> packet(kRtpHeaderSize + size);
  {
    std::lock_guard<std::mutex> lock(stream.mutex);
    const uint16_t sequence = stream.sequence++;
    writeRtpHeader(RtpHeader{marker, stream.payloadType, sequence, timestamp, stream.ssrc},
                   packet.data());
    std::copy(payload, payload + size, packet.begin() + kRtpHeaderSize);
    // The mask acts as a modulo only if kHistory is a power of two. With 512 slots, sequence 600
    // would replace 88.
    stream.history[sequence & (kHistory - 1)] = packet;
    stream.lastTimestamp = timestamp;
    stream.lastNtp = ntpNow();
    stream.packets++;
    // Sender reports count payload bytes without the header, while the counters below add whole
    // packets and only those the peer accepted.
    stream.octets += static_cast<uint32_t>(size);
  }
  const size_t bytes = packet.size();
  if (peer_->sendRtp(std::move(packet))) stream.counters->addSent(bytes);
}

int MediaSender::sendVideo(uint32_t timestampMs, const uint8_t* accessUnit, size_t size) {
  if (!accessUnit || size == 0) return zarvo::lumo::kLumoErrInvalidArgument;
  if (!peer_->connected()) return zarvo::lumo::kLumoOk;  // not yet up: nothing to send on
  std::vector<std::vector<uint8_t>> payloads = payloader_.payloads(accessUnit, size);
  if (payloads.empty()) return zarvo::lumo::kLumoErrInvalidArgument;
  // After a PLI, frames that need earlier pictures are of no use to the receiver. They are dropped
  // with kLumoOk, since the caller did nothing wrong.
  if (payloader_.lastWasKey()) {
    waitForKey_ = false;
  } else if (waitForKey_) {
    return zarvo::lumo::kLumoOk;
  }
  // At H.264's 90 kHz RTP clock a millisecond is 90 ticks, so frames 40 ms apart differ by 3600.
  // Overflow wraps, as RTP timestamps do.
  const uint32_t timestamp = timestampMs * (kVideoClockHz / 1000) + video_.timestampOffset;
  for (size_t i = 0; i < payloads.size(); ++i) {
    // The marker goes on the last packet, which tells the receiver that the access unit is
    // complete.
    sendPacket(video_, i + 1 == payloads.size(), timestamp, payloads[i].data(), payloads[i].size());
  }
  return zarvo::lumo::kLumoOk;
}

void MediaSender::sendAudio(const uint8_t* opus, size_t size, uint32_t rtpTimestamp) {
  if (!peer_->connected() || size == 0) return;
  sendPacket(audio_, false, rtpTimestamp + audio_.timestampOffset, opus, size);
}

void MediaSender::retransmit(Stream& stream, const std::vector<uint16_t>& sequences) {
  for (uint16_t sequence : sequences) {
    std::vector<uint8_t> packet;
    {
      std::lock_guard<std::mutex> lock(stream.mutex);
      const std::vector<uint8_t>& kept = stream.history[sequence & (kHistory - 1)];
      // A slot not yet filled is empty, and reading its header would go out of bounds.
      if (kept.size() < kRtpHeaderSize) continue;
      const uint16_t keptSequence = static_cast<uint16_t>((kept[2] << 8) | kept[3]);
      if (keptSequence != sequence) continue;  // overwritten by a newer packet
      packet = kept;
    }
    const size_t bytes = packet.size();
    if (peer_->sendRtp(std::move(packet))) {
      stream.counters->addSent(bytes);
      retransmitted_.fetch_add(1);
    }
  }
}

void MediaSender::onRtcp(const uint8_t* data, int size) {
  RtcpHandler handler;
  handler.nack = [this](uint32_t ssrc, const std::vector<uint16_t>& sequences) {
    Stream& stream = ssrc == video_.ssrc ? video_ : audio_;
    if (ssrc != video_.ssrc && ssrc != audio_.ssrc) return;
    stream.counters->addNackReceived();
    retransmit(stream, sequences);
  };
  handler.pli = [this](uint32_t ssrc) {
    if (ssrc != video_.ssrc) return;
    plis_.fetch_add(1);
    waitForKey_ = true;
  };
  handler.reportBlock = [this](const ReportBlock& block) {
    // A zero lastSr means the reporter has not yet received a sender report, so there is nothing
    // to measure from.
    if ((block.ssrc != video_.ssrc && block.ssrc != audio_.ssrc) || block.lastSr == 0) return;
    const uint32_t now = ntpMiddle(ntpNow());
    // If the report returns 98304 units after ours and was held for 65536, 32768 remain, which is
    // 500 ms. A negative difference wraps to a huge value, and the ten-second limit discards it.
    const uint32_t rtt = now - block.lastSr - block.delaySinceSr;  // 1/65536 s
    if (rtt < 65536 * 10) rttMs_ = static_cast<int>((uint64_t{rtt} * 1000) >> 16);
  };
  parseRtcp(data, static_cast<size_t>(size), handler);
}

void MediaSender::sendReports() {
  std::vector<uint8_t> compound;
  for (Stream* stream : {&video_, &audio_}) {
    std::lock_guard<std::mutex> lock(stream->mutex);
    if (stream->packets == 0) continue;
    // The RTP time of now, extrapolated from the last packet sent.
    const uint64_t now = ntpNow();
    const uint32_t clock = stream == &video_ ? kVideoClockHz : kOpusClockHz;
    // NTP time has 32 fraction bits. Half a second is 2^31, which becomes 500000 us and, at 90
    // kHz, 45000 ticks.
    const uint64_t elapsedUs = ((now - stream->lastNtp) * 1000000) >> 32;
    const uint32_t timestamp =
        stream->lastTimestamp + static_cast<uint32_t>(elapsedUs * clock / 1000000);
    appendSenderReport(&compound, stream->ssrc, now, timestamp, stream->packets, stream->octets);
  }
  if (!compound.empty()) peer_->sendRtcp(std::move(compound));
}

}  // namespace janus
}  // namespace lumo
