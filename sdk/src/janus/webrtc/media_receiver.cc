/*
 * Turns a subscriber's decrypted RTP into whole video frames, loss recovery and statistics. A
 * packet is sorted by payload type and SSRC into a stream, its 16-bit sequence number is extended
 * to 64 bits, and a gap is recorded and NACKed at once; video then goes on to quality measurement
 * and frame assembly. The periodic tick repeats NACKs, gives up on old losses and, every tenth
 * time, sends receiver reports, which echo the sender reports seen by onRtcp. When the frame chain
 * breaks, a PLI asks for a key frame. The per-stream state has no lock here, so packets and ticks
 * must not run at the same time.
 */
#include "janus/webrtc/media_receiver.h"

#include "base/sdk_log.h"
#include "common/rate_limit.h"
#include "janus/webrtc/rtcp.h"
#include "rtp/rtp_packet.h"

namespace lumo {
namespace janus {
namespace {

// Repeats after the first NACK, so a packet is asked for up to four times.
constexpr int kMaxNackRequests = 3;
// Multiplied by the requests made so far: repeats fall due 100, 200 and 300 ms after the gap was
// seen.
constexpr int64_t kNackRetryUs = 100'000;
// An upper bound for late ticks; with a tick every 100 ms the request count runs out first, at
// about 400 ms.
constexpr int64_t kGiveUpUs = 1'000'000;
constexpr int64_t kMaxGap = 500;  // a bigger jump is a restart, not loss
// While a key frame is awaited: a PLI, lost or answered slowly (the sender's
// encoder takes a frame or two), is sent again after this long.
constexpr int64_t kPliIntervalUs = 300'000;

// The NAL unit type a packet's payload starts with, looking into STAP-A
// (24) and FU-A (28, whose type only counts on the fragment that starts it).
int firstNalType(const uint8_t* payload, size_t size, bool* startsNal) {
  *startsNal = true;
  // Type 0 is neither 5 nor 7, so an empty or truncated payload never counts as part of a key
  // frame.
  if (size < 1) return 0;
  const int type = payload[0] & 0x1f;
  // Byte 0 is the STAP-A header and bytes 1 and 2 the first unit's size, so byte 3 is that unit's
  // own header. Later units in the packet are not looked at.
  if (type == 24) return size > 3 ? (payload[3] & 0x1f) : 0;
  if (type == 28) {
    if (size < 2) return 0;
    *startsNal = (payload[1] & 0x80) != 0;
    // The low five bits of the FU header hold the type and its top bit marks the start: 0x85 is
    // the first fragment of a type 5 unit, 0x45 its last.
    return payload[1] & 0x1f;
  }
  return type;
}

}  // namespace

MediaReceiver::MediaReceiver(std::shared_ptr<PeerConnection> peer, ReceiverConfig config,
                             MediaCounters* audio, MediaCounters* video, FrameHandler onFrame,
                             std::function<int64_t()> latencyUs)
    : peer_(std::move(peer)),
      config_(config),
      audio_(audio),
      video_(video),
      onFrame_(std::move(onFrame)),
      latencyUs_(std::move(latencyUs)),
      videoFrames_([this](const std::vector<uint8_t>& frame, uint32_t rtpTimestamp, bool key) {
        frames_.fetch_add(1);
        // RTP ticks to milliseconds: at 90 kHz, 180000 becomes 2000. The result starts over when
        // the 32-bit timestamp wraps.
        if (onFrame_) onFrame_(frame, rtpTimestamp / (kVideoClockHz / 1000), key);
      }) {}

// Sets both pointers without a lock, so call it before packets arrive. Without quality no frames
// are tracked; without sentFrames their latency is reported as -1.
void MediaReceiver::measureVideo(std::shared_ptr<StreamQuality> quality,
                                 std::shared_ptr<const SentFrameLog> sentFrames) {
  quality_ = std::move(quality);
  sentFrames_ = std::move(sentFrames);
}

// A configured SSRC of 0 accepts any source. Audio and video share the kMaxStreams limit, which
// keeps a peer that changes SSRCs from growing the map without end.
MediaReceiver::Stream* MediaReceiver::streamFor(uint32_t ssrc, bool video) {
  const uint32_t named = video ? config_.videoSsrc : config_.audioSsrc;
  if (named != 0 && ssrc != named) return nullptr;
  auto it = streams_.find(ssrc);
  if (it == streams_.end()) {
    if (streams_.size() >= kMaxStreams) return nullptr;
    it = streams_.emplace(ssrc, Stream{}).first;
  }
  Stream& stream = it->second;
  stream.ssrc = ssrc;
  stream.video = video;
  return &stream;
}

// A few lines a second at most for the whole process: a peer may send many.
void MediaReceiver::dropUnknownStream(uint32_t ssrc, bool video) {
  (video ? video_ : audio_)->addReceiveDropped();
  static RateLimit limit;
  const int held = limit.take();
  if (held < 0) return;
  LUMO_LOG(kWarning) << (video ? "video" : "audio") << " RTP of SSRC " << ssrc
                     << " dropped: not a stream of this subscription (" << held
                     << " more such lines held back)";
}

// Picks the 64-bit number nearest to the highest one seen. With highest 65534, sequence 1 becomes
// 65537; with highest 65537, a late 65535 stays 65535. The low 16 bits are unchanged, so a cast
// gives back the number on the wire.
int64_t MediaReceiver::extend(const Stream& stream, uint16_t sequence) const {
  if (!stream.started) return sequence;
  const int64_t cycle = stream.highest & ~int64_t{0xffff};
  int64_t candidate = cycle | sequence;
  if (candidate - stream.highest > 0x8000) candidate -= 0x10000;
  if (stream.highest - candidate > 0x8000) candidate += 0x10000;
  return candidate;
}

void MediaReceiver::onRtp(uint8_t* packet, int size) {
  RtpHeader header;
  size_t headerSize = 0;
  if (!parseRtpHeader(packet, static_cast<size_t>(size), &header, &headerSize)) return;
  const bool video = header.payloadType == config_.videoPayloadType;
  // Checked before streamFor, so an unknown payload type takes up no stream slot.
  if (!video && header.payloadType != config_.audioPayloadType) return;
  Stream* stream = streamFor(header.ssrc, video);
  if (!stream) {
    dropUnknownStream(header.ssrc, video);
    return;
  }
  const int64_t now = nowUs();
  lastReceiveUs_ = now;
  const int64_t sequence = extend(*stream, header.sequence);
  bool inOrder = false;
  // Must follow extend, which needs the highest number from before this packet, and precede the
  // measurement, which uses inOrder and missed.
  const int64_t missed = track(*stream, sequence, now, &inOrder);
  (video ? video_ : audio_)->addReceived(static_cast<size_t>(size), latencyAt(now));
  if (video && quality_) {
    measureVideoPacket(header, packet + headerSize, static_cast<size_t>(size) - headerSize,
                       sequence, now, inOrder, missed);
  }
  if (video && config_.assembleVideo) {
    videoSsrc_ = header.ssrc;
    videoFrames_.insert(packet, static_cast<size_t>(size));
    requestKeyFrameIfBroken(now);
  }
}

// The latency estimate changes with the round trip, measured about once a
// second: asking for it every 100 ms spares a look into the shared sender
// per packet.
int64_t MediaReceiver::latencyAt(int64_t nowUs) {
  if (!latencyUs_) return 0;
  if (latencyReadUs_ < 0 || nowUs - latencyReadUs_ >= kLatencyRefreshUs) {
    latencyReadUs_ = nowUs;
    latencyCachedUs_ = latencyUs_();
  }
  return latencyCachedUs_;
}

// ICE thread. Waiting for the first key frame is not a broken chain: the
// server asks the publisher for one when a subscriber joins.
void MediaReceiver::requestKeyFrameIfBroken(int64_t nowUs) {
  if (!videoFrames_.waitingForKey()) {
    // Lets the next break ask at once instead of waiting out the interval since the last PLI.
    pliSent_ = false;
    return;
  }
  const bool broken = videoFrames_.framesIncomplete() > 0 || videoFrames_.framesDelivered() > 0;
  if (!broken || (pliSent_ && nowUs - lastPliUs_ < kPliIntervalUs)) return;
  std::vector<uint8_t> packet;
  const uint32_t own = ownSsrc(true);
  appendReceiverReport(&packet, own, {});  // a compound packet starts with a report
  appendPli(&packet, own, videoSsrc_);
  // When the connection refuses the packet, pliSent_ stays as it was, so the next video packet or
  // tick may try again.
  if (!peer_->sendRtcp(std::move(packet))) return;
  pliSent_ = true;
  lastPliUs_ = nowUs;
  plisSent_.fetch_add(1);
  video_->addPliSent();
}

// Updates the stream for one packet and returns how many packets it newly found missing.
// Duplicates count in received too.
int64_t MediaReceiver::track(Stream& stream, int64_t sequence, int64_t nowUs, bool* inOrder) {
  *inOrder = true;
  if (!stream.started) {
    stream.started = true;
    stream.baseSequence = sequence;
    stream.highest = sequence;
    stream.received = 1;
    return 0;
  }
  stream.received++;
  if (sequence <= stream.highest) {
    // Stops tick from asking again; a duplicate finds no entry and changes nothing.
    stream.missing.erase(sequence);  // a retransmission or a late packet
    *inOrder = false;
    return 0;
  }
  if (sequence - stream.highest > kMaxGap) {
    stream.missing.clear();
    stream.highest = sequence;
    return 0;
  }
  std::vector<int64_t> lost;
  // With highest 10, packet 14 marks 11, 12 and 13 as missing and returns 3. They start with one
  // request, the NACK sent below.
  for (int64_t s = stream.highest + 1; s < sequence; ++s) {
    stream.missing[s] = Missing{nowUs, 1};
    lost.push_back(s);
  }
  stream.highest = sequence;
  if (!lost.empty()) sendNack(stream, lost);
  return static_cast<int64_t>(lost.size());
}

// ICE thread, like everything below.
void MediaReceiver::measureVideoPacket(const RtpHeader& header, const uint8_t* payload,
                                       size_t payloadSize, int64_t sequence, int64_t nowUs,
                                       bool inOrder, int64_t missed) {
  quality_->packetArrived(header.timestamp, nowUs, kVideoClockHz, inOrder, missed);
  bool startsNal = false;
  const int nal = firstNalType(payload, payloadSize, &startsNal);
  FrameTracker::Packet p;
  p.sequence = sequence;
  p.timestamp = header.timestamp;
  p.marker = header.marker;
  p.key = nal == 5 || nal == 7;
  p.startsKey = nal == 7 && startsNal;
  // The sender's log is keyed by the payload of a frame's last packet, the one with the marker
  // bit.
  p.fingerprint = header.marker ? payloadFingerprint(payload, payloadSize) : 0;
  p.arrivalUs = nowUs;
  frameTracker_.add(p, &completed_);
  reportFrames();
}

void MediaReceiver::videoPacketLost(int64_t sequence) {
  quality_->packetsLost(1);
  frameTracker_.lost(sequence, &completed_);
  reportFrames();
}

void MediaReceiver::reportFrames() {
  for (const FrameTracker::Frame& frame : completed_) {
    const int64_t sentUs = sentFrames_ ? sentFrames_->sentAtUs(frame.fingerprint) : -1;
    // A send time after completion belongs to a later repeat of the same frame, so the latency is
    // unknown (-1).
    const int64_t latencyUs =
        sentUs >= 0 && sentUs <= frame.completeUs ? frame.completeUs - sentUs : -1;
    quality_->frameComplete(frame.completeUs, frame.keyFrame, latencyUs);
  }
  completed_.clear();
}

void MediaReceiver::sendNack(const Stream& stream, const std::vector<int64_t>& sequences) {
  std::vector<uint16_t> wire;
  for (int64_t s : sequences) wire.push_back(static_cast<uint16_t>(s));
  std::vector<uint8_t> packet;
  // A compound packet starts with a report.
  const uint32_t own = ownSsrc(stream.video);
  appendReceiverReport(&packet, own, {});
  appendNack(&packet, own, stream.ssrc, wire);
  // Statistics count a NACK only when the connection took it: one message, but each sequence
  // number in it.
  if (peer_->sendRtcp(std::move(packet))) {
    (stream.video ? video_ : audio_)->addNackSent();
    if (stream.video && quality_) quality_->packetsNacked(static_cast<int64_t>(sequences.size()));
  }
}

void MediaReceiver::tick() {
  const int64_t now = nowUs();
  for (auto& [ssrc, stream] : streams_) {
    std::vector<int64_t> again;
    // erase returns the next entry, so the iterator advances in the body.
    for (auto it = stream.missing.begin(); it != stream.missing.end();) {
      Missing& m = it->second;
      if (now - m.firstUs > kGiveUpUs || m.requests >= kMaxNackRequests + 1) {
        (stream.video ? video_ : audio_)->addLost();
        if (stream.video && quality_) videoPacketLost(it->first);
        if (stream.video && config_.assembleVideo) {
          // Tells frame assembly not to wait for this packet; the key frame check after the loop
          // can then send a PLI in the same tick.
          videoFrames_.giveUp(static_cast<uint16_t>(it->first));
        }
        it = stream.missing.erase(it);
        continue;
      }
      if (now - m.firstUs > kNackRetryUs * m.requests && m.requests <= kMaxNackRequests) {
        m.requests++;
        again.push_back(it->first);
      }
      ++it;
    }
    if (!again.empty()) sendNack(stream, again);
  }
  if (config_.assembleVideo) requestKeyFrameIfBroken(now);
  if (++ticks_ % 10 != 0) return;
  std::vector<ReportBlock> blocks[2];  // audio, video
  for (auto& [ssrc, stream] : streams_) {
    if (!stream.started) continue;
    ReportBlock b;
    b.ssrc = ssrc;
    const int64_t expected = stream.highest - stream.baseSequence + 1;
    const int64_t expectedInterval = expected - stream.lastReportExpected;
    const int64_t receivedInterval = stream.received - stream.lastReportReceived;
    const int64_t lostInterval = expectedInterval - receivedInterval;
    // A fraction of 256: 5 lost of 100 expected gives 1280 / 100 = 12. The expected count grows
    // only when a packet arrives, so the loss stays below the whole and the result fits in 8 bits.
    // Duplicates can make the loss negative, which is reported as 0.
    b.fractionLost = expectedInterval > 0 && lostInterval > 0
                         ? static_cast<uint8_t>((lostInterval << 8) / expectedInterval)
                         : 0;
    b.cumulativeLost = static_cast<int32_t>(std::max<int64_t>(0, expected - stream.received));
    // Wrap count in the upper 16 bits, sequence number in the lower: 65537 is sent as 0x00010001.
    b.highestSequence = static_cast<uint32_t>(stream.highest);
    b.lastSr = stream.lastSr;
    // In units of 1/65536 s, so 500000 us becomes 32768; 0 while no sender report has come.
    b.delaySinceSr =
        stream.lastSr ? static_cast<uint32_t>(((now - stream.lastSrAtUs) << 16) / 1000000) : 0;
    stream.lastReportExpected = expected;
    stream.lastReportReceived = stream.received;
    blocks[stream.video ? 1 : 0].push_back(b);
  }
  for (int video = 0; video < 2; ++video) {
    if (blocks[video].empty()) continue;
    std::vector<uint8_t> packet;
    appendReceiverReport(&packet, ownSsrc(video == 1), blocks[video]);
    peer_->sendRtcp(std::move(packet));
  }
}

void MediaReceiver::onRtcp(const uint8_t* data, int size) {
  RtcpHandler handler;
  handler.senderReport = [this](uint32_t ssrc, uint64_t ntp) {
    auto it = streams_.find(ssrc);
    // A sender report does not create a stream; one that precedes the source's first RTP packet is
    // ignored.
    if (it == streams_.end()) return;
    it->second.lastSr = ntpMiddle(ntp);
    it->second.lastSrAtUs = nowUs();
  };
  parseRtcp(data, static_cast<size_t>(size), handler);
}

}  // namespace janus
}  // namespace lumo
