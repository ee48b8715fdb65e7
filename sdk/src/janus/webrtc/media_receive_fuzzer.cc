// A subscriber's receive path on what arrives after SRTP decryption: RTP and
// RTCP packets into the media receiver, with its 100 ms ticks on a clock the
// input drives, so that NACKs, give-ups, frame assembly, frame tracking and
// the stats all run on any order, gaps and bytes. Each record is an
// operation byte and, for packets, a 16-bit big-endian length and the bytes:
//   op % 4 == 0, 1: RTP (payload type 111 is audio, 96 video); with the
//                   top bit its publisher logged the frame as sent
//   op % 4 == 2:    RTCP
//   op % 4 == 3:    the clock moves on by (op / 4) * 20 ms, then a tick
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/media_counters.h"
#include "base/stream_quality.h"
#include "janus/webrtc/media_receiver.h"
#include "janus/webrtc/peer_connection.h"
#include "janus/webrtc/sent_frame_log.h"
#include "rtp/rtp_packet.h"
#include "zarvo/lumo/stats.h"

namespace {

// A connection that never connects: the receiver's NACKs and reports are
// refused, as before DTLS is done.
std::shared_ptr<lumo::janus::PeerConnection> unconnectedPeer() {
  static const std::shared_ptr<lumo::janus::PeerConnection> peer = [] {
    std::string error;
    auto created = lumo::janus::PeerConnection::create({"127.0.0.1"}, false, {}, &error);
    if (!created) std::abort();
    return created;
  }();
  return peer;
}

// With op's top bit, the packet's frame is logged as sent by its publisher
// 30 ms before, so that its latency is known when it completes.
void publisherSent(const std::vector<uint8_t>& packet, int64_t nowUs,
                   lumo::janus::SentFrameLog* sent) {
  lumo::RtpHeader header;
  size_t headerSize = 0;
  if (!lumo::parseRtpHeader(packet.data(), packet.size(), &header, &headerSize)) return;
  if (!header.marker) return;
  sent->record(
      lumo::janus::payloadFingerprint(packet.data() + headerSize, packet.size() - headerSize),
      nowUs - 30'000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo::janus;
  int64_t now = 1'000'000;
  lumo::MediaCounters audio, video;
  ReceiverConfig config;
  config.ownSsrc = 1000;
  config.nowUs = [&now] { return now; };
  size_t frames = 0;
  MediaReceiver receiver(
      unconnectedPeer(), config, &audio, &video,
      [&frames](const std::vector<uint8_t>& frame, uint32_t, bool key) {
        // Whole Annex-B access units only, from a key frame on.
        if (frame.size() < 5 || frame[0] != 0 || frame[1] != 0 || frame[2] != 0 || frame[3] != 1) {
          std::abort();
        }
        if (frames == 0 && !key) std::abort();
        ++frames;
      },
      [] { return int64_t{20'000}; });
  auto quality = std::make_shared<lumo::StreamQuality>("camera", now);
  auto sent = SentFrameLog::forFeed(1);
  receiver.measureVideo(quality, sent);

  std::vector<uint8_t> packet;
  size_t offset = 0;
  while (offset < size) {
    const uint8_t op = data[offset++];
    if (op % 4 == 3) {
      now += (op / 4) * 20'000;
      receiver.tick();
      continue;
    }
    if (offset + 2 > size) break;
    const size_t length = (static_cast<size_t>(data[offset]) << 8) | data[offset + 1];
    offset += 2;
    if (length > size - offset) break;
    // A copy: the receiver may write into RTP it is handed.
    packet.assign(data + offset, data + offset + length);
    offset += length;
    if (op % 4 == 2) {
      receiver.onRtcp(packet.data(), static_cast<int>(packet.size()));
    } else {
      if (op & 0x80) publisherSent(packet, now, sent.get());
      receiver.onRtp(packet.data(), static_cast<int>(packet.size()));
    }
  }
  if (static_cast<int64_t>(frames) != receiver.framesReceived()) std::abort();
  zarvo::lumo::ReceivedStreamStats stats;
  quality->fill(&stats, now);
  zarvo::lumo::MediaStats mediaStats;
  video.sample(now);
  video.fill(&mediaStats, now);
  audio.sample(now);
  audio.fill(&mediaStats, now);
  return 0;
}
