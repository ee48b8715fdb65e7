/*
 * Turns encoded video access units and Opus packets into RTP packets and sends them over one peer
 * connection. sendVideo and sendAudio each fill their stream's reusable batch, and sendBatch
 * writes the headers, keeps copies and hands the batch to the peer. onRtcp answers NACKs from
 * those copies, and sendReports works from the totals and clock pair that sendBatch leaves behind.
 * A stream's sendingMutex covers a whole send and so its batch; its mutex, taken inside that,
 * covers the numbering, history and totals shared with retransmit and sendReports.
 */
#include "janus/webrtc/media_sender.h"

#include <random>

#include "janus/webrtc/rtcp.h"
#include "janus/webrtc/srtp_session.h"
#include "rtp/rtp_packet.h"
#include "zarvo/lumo/errors.h"

namespace lumo {
namespace janus {
namespace {

// The history's bytes: several seconds of either medium at its usual rate.
constexpr size_t kVideoHistoryBytes = 1 << 20;
constexpr size_t kAudioHistoryBytes = 1 << 18;

// The plain size of the first count packets of a batch protected with
// trailers of trailerSize.
size_t plainBytes(const PacketBatch& batch, size_t count, size_t trailerSize) {
  size_t bytes = 0;
  // RTP headers stay in the count: a 1222-byte packet with a 10-byte trailer adds 1212. Every
  // counted packet must already carry its trailer, or the unsigned subtraction wraps.
  for (size_t i = 0; i < count; ++i) bytes += batch[i].size() - trailerSize;
  return bytes;
}

}  // namespace

MediaSender::MediaSender(std::shared_ptr<PeerConnection> peer, SenderConfig config,
                         MediaCounters* audio, MediaCounters* video)
    : peer_(std::move(peer)), audio_(kAudioHistoryBytes), video_(kVideoHistoryBytes) {
  std::random_device random;
  audio_.ssrc = config.audioSsrc;
  audio_.payloadType = config.audioPayloadType;
  audio_.sequence = static_cast<uint16_t>(random());
  audio_.timestampOffset = random();
  // Kept as a raw pointer, so the counters must outlive the sender.
  audio_.counters = audio;
  video_.ssrc = config.videoSsrc;
  video_.payloadType = config.videoPayloadType;
  video_.sequence = static_cast<uint16_t>(random());
  video_.timestampOffset = random();
  video_.counters = video;
}

// The caller holds the stream's sendingMutex and has left kRtpHeaderSize bytes free at the front
// of each packet. The inner lock ends before the network call, so NACKs and reports need not wait
// for it.
void MediaSender::sendBatch(Stream& stream, bool markLast, uint32_t timestamp) {
  PacketBatch& batch = stream.batch;
  {
    rtc::MutexLock lock(&stream.mutex);
    for (size_t i = 0; i < batch.size(); ++i) {
      std::vector<uint8_t>& packet = batch[i];
      const uint16_t sequence = stream.sequence++;
      const bool marker = markLast && i + 1 == batch.size();
      writeRtpHeader(RtpHeader{marker, stream.payloadType, sequence, timestamp, stream.ssrc},
                     packet.data());
      // Stored before sendRtpBatch protects the batch in place, so the history holds plain packets
      // that can be protected anew when resent.
      stream.history.store(sequence, packet.data(), packet.size());
      stream.packets++;
      stream.octets += static_cast<uint32_t>(packet.size() - kRtpHeaderSize);
    }
    // A matching pair: sendReports extrapolates the RTP time from it, so both change under one
    // lock.
    stream.lastTimestamp = timestamp;
    stream.lastNtp = ntpNow();
  }
  size_t dropped = 0;
  const size_t sent = peer_->sendRtpBatch(&batch, &dropped);
  if (sent > 0) {
    stream.counters->addSentPackets(plainBytes(batch, sent, peer_->rtpTrailerSize()), sent);
  }
  if (dropped > 0) stream.counters->addSendsDropped(dropped);
}

int MediaSender::sendVideo(uint32_t timestampMs, const uint8_t* accessUnit, size_t size) {
  if (!accessUnit || size == 0) return zarvo::lumo::kLumoErrInvalidArgument;
  if (!peer_->connected()) return zarvo::lumo::kLumoOk;  // not yet up: nothing to send on
  rtc::MutexLock sending(&video_.sendingMutex);
  video_.batch.clear();
  PacketBatchPayloads payloads(&video_.batch, kRtpHeaderSize);
  if (!payloader_.packetize(accessUnit, size, &payloads)) {
    return zarvo::lumo::kLumoErrInvalidArgument;
  }
  // While waiting, frames without an IDR are discarded before they take sequence numbers, so the
  // receiver sees no gap to NACK.
  if (payloader_.lastWasIdr()) {
    waitForKey_ = false;
  } else if (waitForKey_) {
    return zarvo::lumo::kLumoOk;
  }
  // 40 ms becomes 3600 ticks plus the random offset; unsigned wrap-around is normal for RTP time.
  const uint32_t timestamp = timestampMs * (kVideoClockHz / 1000) + video_.timestampOffset;
  if (sentFrames_ && !video_.batch.empty()) {
    const std::vector<uint8_t>& last = video_.batch[video_.batch.size() - 1];
    // Must come before sendBatch, which leaves the payload encrypted.
    sentFrames_->record(
        payloadFingerprint(last.data() + kRtpHeaderSize, last.size() - kRtpHeaderSize),
        steadyNowUs());
  }
  sendBatch(video_, true, timestamp);
  return zarvo::lumo::kLumoOk;
}

void MediaSender::sendAudio(const uint8_t* opus, size_t size, uint32_t rtpTimestamp) {
  if (!peer_->connected() || size == 0) return;
  rtc::MutexLock sending(&audio_.sendingMutex);
  audio_.batch.clear();
  std::vector<uint8_t>& packet = audio_.batch.add();
  packet.resize(kRtpHeaderSize);
  packet.insert(packet.end(), opus, opus + size);
  sendBatch(audio_, false, rtpTimestamp + audio_.timestampOffset);
}

// ICE thread.
void MediaSender::retransmit(Stream& stream, const std::vector<uint16_t>& sequences) {
  resent_.clear();
  {
    rtc::MutexLock lock(&stream.mutex);
    for (uint16_t sequence : sequences) {
      // The slot is added first so that the history copies straight into a reused buffer.
      std::vector<uint8_t>& packet = resent_.add();
      if (!stream.history.copy(sequence, &packet)) resent_.dropLast();  // never sent, or too old
    }
  }
  if (resent_.empty()) return;
  size_t dropped = 0;
  // Resent packets keep their old header and sequence number, and the sender report totals don't
  // grow.
  const size_t sent = peer_->sendRtpBatch(&resent_, &dropped);
  if (dropped > 0) stream.counters->addSendsDropped(dropped);
  if (sent == 0) return;
  stream.counters->addSentPackets(plainBytes(resent_, sent, peer_->rtpTrailerSize()), sent);
  retransmitted_.fetch_add(static_cast<int64_t>(sent));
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
  };
  handler.reportBlock = [this](const ReportBlock& block) {
    // A zero lastSr means the receiver has had no sender report yet, so there is no round trip to
    // measure.
    if ((block.ssrc != video_.ssrc && block.ssrc != audio_.ssrc) || block.lastSr == 0) return;
    const uint32_t now = ntpMiddle(ntpNow());
    const uint32_t rtt = now - block.lastSr - block.delaySinceSr;  // 1/65536 s
    // With 16384 units since the report and a delay of 13107, rtt is 3277, giving 50 ms. A
    // slightly negative result wraps to a huge value and fails the ten-second limit.
    if (rtt < 65536 * 10) rttMs_ = static_cast<int>((uint64_t{rtt} * 1000) >> 16);
  };
  parseRtcp(data, static_cast<size_t>(size), handler);
}

void MediaSender::sendReports() {
  std::vector<uint8_t> compound;
  for (Stream* stream : {&video_, &audio_}) {
    rtc::MutexLock lock(&stream->mutex);
    if (stream->packets == 0) continue;
    // The RTP time of now, extrapolated from the last packet sent.
    const uint64_t now = ntpNow();
    const uint32_t clock = stream == &video_ ? kVideoClockHz : kOpusClockHz;
    // NTP time has 32 fraction bits: a difference of 2^31 is 500000 us, or 45000 video ticks.
    const uint64_t elapsedUs = ((now - stream->lastNtp) * 1000000) >> 32;
    const uint32_t timestamp =
        stream->lastTimestamp + static_cast<uint32_t>(elapsedUs * clock / 1000000);
    appendSenderReport(&compound, stream->ssrc, now, timestamp, stream->packets, stream->octets);
  }
  if (!compound.empty()) peer_->sendRtcp(std::move(compound));
}

}  // namespace janus
}  // namespace lumo
