/*
 * Carries a room's video and audio from its senders to its receivers, simulating packet loss and
 * keeping each member's counters. A video frame goes to the camera's subscribers and then to its
 * tap; an audio packet goes from every open microphone to every other member that hears. Changes
 * to members, microphones or hearing rebuild audioPeers_, the flat list that audio delivery walks,
 * while changes to subscriptions or taps update the demand the publisher reads. Both lists hold
 * raw pointers into members_, so entries must be dropped before their member is erased.
 * Retransmissions are delayed tasks on the strand that look their member up again.
 */
#include "embedded/media_router.h"

#include <algorithm>

#include "rtp/h264_depacketizer.h"

namespace lumo {

using namespace zarvo::lumo;

// Whether sharedAudio_ exists is decided here for good: with loss, hearers receive different
// packets and each needs its own count.
MediaRouter::MediaRouter(const ServiceParams& params, std::shared_ptr<TaskThread> strand,
                         uint32_t seed)
    : params_(params),
      strand_(std::move(strand)),
      random_(seed),
      sharedAudio_(params.lossPercent <= 0 ? std::make_shared<SharedReceive>() : nullptr) {}

// The counters belong to sessions, which can outlive the router, so they must not stay attached to
// its shared count.
MediaRouter::~MediaRouter() { detachAudio(); }

// --- members and cameras -----------------------------------------------------

void MediaRouter::addMember(const std::string& userId, std::shared_ptr<RoomSession> session,
                            uint64_t sessionNo, const SessionOptions& options) {
  Member member;
  member.userId = userId;
  member.session = std::move(session);
  member.sessionNo = sessionNo;
  member.options = options;
  // Only the starting value; setHearing() changes it later.
  member.hearsAudio = options.autoAudio;
  member.audioSsrc = static_cast<uint32_t>(random_());
  const auto sequence = static_cast<uint16_t>(random_());
  // A member without a session keeps no counters or microphone, and listAudioPeers() leaves it out
  // of the audio.
  if (member.session) {
    member.audio = &member.session->audioCounters();
    member.video = &member.session->videoCounters();
    member.microphone = std::make_shared<MicrophoneSender>(
        member.session, static_cast<uint32_t>(srtpOverhead(member)), sequence);
  }
  // Counts the member's own packets, so they can be taken off the room's total while it both
  // speaks and hears.
  if (sharedAudio_) member.spoken = std::make_shared<SharedReceive>();
  detachAudio();  // a member replaced here may take its counters with it
  members_[userId] = std::move(member);
  listAudioPeers();
}

// Without loss every member that hears the room receives the same packets:
// its counters are attached to the room's shared count (less its own
// packets), and a packet is counted once for all of them.
void MediaRouter::listAudioPeers() {
  // The list is always rebuilt whole: the old attachments are undone first, so no counters are
  // attached twice.
  detachAudio();
  audioBytesWanted_ = false;
  for (auto& [userId, member] : members_) {
    if (!member.session) continue;
    audioPeers_.push_back(AudioPeer{&member, member.audio,
                                    static_cast<uint32_t>(srtpOverhead(member)), member.micOpen,
                                    member.hearsAudio, member.options.dropAudio});
    const AudioPeer& peer = audioPeers_.back();
    // One hearer that keeps its audio is enough to have the packets' bytes built.
    if (peer.hears && !peer.dropAudio) audioBytesWanted_ = true;
    if (sharedAudio_ && peer.hears) {
      // If three members all speak and hear, one Opus packet adds 3 to the shared count and 1 to
      // each spoken count, leaving 2 received by each.
      peer.counters->attach(sharedAudio_, peer.speaks ? member.spoken : nullptr, peer.overhead);
    }
  }
  listMicrophones();
}

// A microphone is heard when a member other than its own hears the room.
void MediaRouter::listMicrophones() {
  auto microphones = std::make_shared<RoomMicrophones>();
  size_t hearers = 0;
  for (const AudioPeer& peer : audioPeers_) {
    if (peer.speaks) microphones->open.push_back(peer.member->microphone);
    if (peer.hears) ++hearers;
  }
  for (const AudioPeer& peer : audioPeers_) {
    // A speaker that hears the room is one of the hearers itself, so it needs a second one: alone
    // it gives 1 > 1, not heard. A speaker that does not hear needs just one, 1 > 0.
    if (peer.speaks && hearers > (peer.hears ? 1u : 0u)) microphones->heard = true;
  }
  // Null stands for no open microphone, as the service expects.
  microphones_ = microphones->open.empty() ? nullptr : std::move(microphones);
}

void MediaRouter::detachAudio() {
  if (sharedAudio_) {
    for (const AudioPeer& peer : audioPeers_) {
      // peer.hears is the value copied when the list was made, not the member's present one.
      // Setters change the member first, and this copy still matches what was attached.
      if (peer.hears) peer.counters->detach();
    }
  }
  audioPeers_.clear();
}

void MediaRouter::dropSubscriber(Camera& camera, const Member* member) {
  auto& subs = camera.subscribers;
  subs.erase(std::remove_if(subs.begin(), subs.end(),
                            [&](const Subscriber& s) { return s.member == member; }),
             subs.end());
}

void MediaRouter::removeMember(const std::string& userId) {
  auto it = members_.find(userId);
  if (it == members_.end()) return;
  // Subscribers are matched by this address and hold the member's counters, so every camera must
  // let go of it before the erase below.
  Member* gone = &it->second;
  for (auto& entry : cameras_) {
    dropSubscriber(entry.second, gone);
    updateDemand(entry.second);
  }
  detachAudio();  // the member may take its counters with it
  members_.erase(it);
  listAudioPeers();
}

// numbered_ keeps the address of the map's entry, which stays valid while other cameras come and
// go.
void MediaRouter::addCamera(const std::string& deviceId, uint64_t number,
                            std::shared_ptr<RoomSession> owner,
                            std::shared_ptr<CameraDemand> demand) {
  Camera& camera = cameras_[deviceId];
  camera.deviceId = deviceId;
  camera.owner = std::move(owner);
  camera.demand = std::move(demand);
  // Without a tap or subscribers this turns the demand's initial taken to false, so the publisher
  // need not wake the room.
  updateDemand(camera);
  numbered_.emplace_back(number, &camera);
}

void MediaRouter::removeCamera(const std::string& deviceId) {
  auto camera = cameras_.find(deviceId);
  if (camera == cameras_.end()) return;
  // The numbered entry points into cameras_, so it goes before the camera does.
  for (auto it = numbered_.begin(); it != numbered_.end(); ++it) {
    if (it->second == &camera->second) {
      numbered_.erase(it);
      break;
    }
  }
  cameras_.erase(camera);
  for (auto& entry : members_) entry.second.subscriptions.erase(deviceId);
}

// False means the member or the camera is unknown. Repeating a request that already holds changes
// nothing and still returns true.
bool MediaRouter::subscribe(const std::string& userId, const std::string& deviceId, bool on) {
  auto member = members_.find(userId);
  auto camera = cameras_.find(deviceId);
  if (member == members_.end() || camera == cameras_.end()) return false;
  Member* subscriber = &member->second;
  auto& subs = camera->second.subscribers;
  const bool already = std::any_of(subs.begin(), subs.end(),
                                   [&](const Subscriber& s) { return s.member == subscriber; });
  if (on && !already) {
    Subscription& subscription = subscriber->subscriptions[deviceId];
    subscription.sinceUs = steadyNowUs();
    // Without counters to own the stream's quality record, the subscription gets one of its own.
    subscription.quality = subscriber->video
                               ? subscriber->video->receiveStream(deviceId, subscription.sinceUs)
                               : std::make_shared<StreamQuality>(deviceId, subscription.sinceUs);
    // What delivery needs for each frame is copied into the subscriber, so the path without loss
    // reads little of the member.
    subs.push_back(Subscriber{subscriber, subscriber->video,
                              static_cast<uint32_t>(srtpOverhead(*subscriber)),
                              subscriber->options.dropVideo, subscription.quality});
  } else if (!on && already) {
    dropSubscriber(camera->second, subscriber);
    subscriber->subscriptions.erase(deviceId);
  }
  updateDemand(camera->second);
  return true;
}

void MediaRouter::unsubscribeAll(const std::string& userId) {
  auto member = members_.find(userId);
  if (member == members_.end()) return;
  Member* subscriber = &member->second;
  for (auto& entry : cameras_) {
    dropSubscriber(entry.second, subscriber);
    updateDemand(entry.second);
  }
  subscriber->subscriptions.clear();
}

int MediaRouter::subscriptionCount(const std::string& userId) const {
  auto member = members_.find(userId);
  return member == members_.end() ? 0 : static_cast<int>(member->second.subscriptions.size());
}

// An empty tap removes the present one, and the demand is worked out again either way.
void MediaRouter::setTap(const std::string& deviceId, std::function<void(const MediaBatch&)> tap) {
  auto camera = cameras_.find(deviceId);
  if (camera == cameras_.end()) return;
  camera->second.tap = std::move(tap);
  updateDemand(camera->second);
}

// The publisher hands a frame to the room only while something takes it, and
// copies its bytes only while someone will read them.
void MediaRouter::updateDemand(Camera& camera) {
  if (!camera.demand) return;
  // A camera whose subscribers all drop video still has its frames taken, for the counters, but
  // their bytes are not wanted.
  const bool wanted =
      camera.tap || std::any_of(camera.subscribers.begin(), camera.subscribers.end(),
                                [](const Subscriber& s) { return !s.dropVideo; });
  camera.demand->wantsBytes.store(wanted, std::memory_order_relaxed);
  camera.demand->taken.store(camera.tap || !camera.subscribers.empty(), std::memory_order_relaxed);
}

void MediaRouter::setMicrophone(const std::string& userId, bool open) {
  auto member = members_.find(userId);
  if (member == members_.end()) return;
  // The rebuild that follows also renews microphones_, so the flag must be set first.
  member->second.micOpen = open;
  listAudioPeers();
}

void MediaRouter::setHearing(const std::string& userId, bool on) {
  auto member = members_.find(userId);
  if (member == members_.end()) return;
  member->second.hearsAudio = on;
  listAudioPeers();
}

// A delayed task may find that its user has left and joined again under the same id; the session
// number keeps the old session's packets out of the new one's counters.
MediaRouter::Member* MediaRouter::current(const std::string& userId, uint64_t sessionNo) {
  auto it = members_.find(userId);
  if (it == members_.end() || it->second.sessionNo != sessionNo || !it->second.session) {
    return nullptr;
  }
  return &it->second;
}

bool MediaRouter::lose() {
  // Without loss no random number is drawn. At 10 percent, about 10 packets in 100 are missed at
  // first; of those, 9 arrive when resent and 1 is lost.
  if (params_.lossPercent <= 0) return false;
  return std::uniform_real_distribution<double>(0, 100)(random_) < params_.lossPercent;
}

unsigned int MediaRouter::roundTripMs() const {
  // A media delay of 40 ms gives 80; a delay of 0 still gives 1, so a resent packet arrives later
  // than the frame's other packets.
  return static_cast<unsigned int>(std::max(1, 2 * params_.delayMs));
}

void MediaRouter::tick(int64_t nowUs) {
  for (auto& [userId, member] : members_) {
    if (!member.session) continue;
    member.session->audioCounters().sample(nowUs);
    member.session->videoCounters().sample(nowUs);
    if (member.options.keepAliveMs <= 0) continue;
    for (auto& [deviceId, subscription] : member.subscriptions) {
      if (subscription.keepAliveReported) continue;
      auto camera = cameras_.find(deviceId);
      // Silence is measured from the later of the subscription's start and the camera's last
      // frame. With keepAliveMs 5000, a start at 2 s and a last frame at 4 s, the first tick from
      // 9 s on reports it.
      const int64_t heard =
          std::max(subscription.sinceUs, camera == cameras_.end() ? 0 : camera->second.lastFrameUs);
      if (nowUs - heard < int64_t{member.options.keepAliveMs} * 1000) continue;
      // Stays set when frames resume, so a subscription reports silence once.
      subscription.keepAliveReported = true;
      member.session->streamSilent(deviceId);
    }
  }
}

// --- video -------------------------------------------------------------------

// The batch is the inbox's until this delivery ends: a retransmission that
// outlives it keeps a copy.
const std::shared_ptr<MediaRouter::Frame>& MediaRouter::FrameRef::share() {
  // The first call copies the batch and points the frame at the copy; later calls return the same
  // frame, so all subscribers awaiting a resend share one copy.
  if (!shared_) {
    shared_ = std::make_shared<Frame>(std::move(local_));
    shared_->kept = std::make_shared<const MediaBatch>(*shared_->batch);
    shared_->batch = shared_->kept.get();
  }
  return shared_;
}

void MediaRouter::deliverVideo(uint64_t camera, const MediaBatch& batch, int64_t nowUs) {
  // A frame may still be queued when its camera is removed; its number is then not found and the
  // frame is dropped.
  for (const auto& [number, found] : numbered_) {
    if (number == camera) return deliverVideo(*found, batch, nowUs);
  }
}

void MediaRouter::deliverVideo(const std::string& deviceId, const MediaBatch& batch,
                               int64_t nowUs) {
  auto it = cameras_.find(deviceId);
  if (it != cameras_.end()) deliverVideo(it->second, batch, nowUs);
}

void MediaRouter::deliverVideo(Camera& camera, const MediaBatch& batch, int64_t nowUs) {
  // tick() measures a stream's silence from this, even when a subscriber loses the frame.
  camera.lastFrameUs = nowUs;
  // Every subscriber's counters are asked for at once: their misses overlap.
  for (const Subscriber& subscriber : camera.subscribers) {
    subscriber.counters->prefetchReceived();
    subscriber.quality->prefetch();
  }
  FrameRef frame(batch);
  // Summed once per frame, so that each subscriber without loss only adds its own overhead.
  for (const RtpPacketRef& packet : batch.packets) frame.get().packetBytes += packet.size;
  for (const Subscriber& subscriber : camera.subscribers) {
    receiveVideo(subscriber, camera, frame, nowUs);
  }
  if (camera.tap) {
    // The tap gets the batch as sent, untouched by the subscribers' losses.
    const auto tap = camera.tap;  // the tap may deliver to another camera
    tap(batch);
  }
}

// One subscriber receives a frame: packets are lost with the configured
// probability; each lost packet is NACKed and resent once, arriving one
// round trip later (or lost again, and with it the frame).
void MediaRouter::receiveVideo(const Subscriber& subscriber, const Camera& camera, FrameRef& frame,
                               int64_t now) {
  const MediaBatch& batch = *frame.get().batch;
  MediaCounters& counters = *subscriber.counters;
  const size_t overhead = subscriber.overhead;
  const int64_t latencyUs = now - batch.sentAtUs;
  StreamQuality& quality = *subscriber.quality;
  // Without loss the whole frame is counted in one step: 3 packets of 3000 bytes together, with an
  // overhead of 10 each, count as 3030.
  if (params_.lossPercent <= 0) {
    const size_t bytes = frame.get().packetBytes + overhead * batch.packets.size();
    counters.addReceivedPackets(bytes, batch.packets.size(), latencyUs);
    quality.wholeFrameArrived(batch.rtpTimestamp, now, kVideoClockHz,
                              static_cast<int64_t>(batch.packets.size()), batch.keyFrame,
                              latencyUs);
    if (!subscriber.dropVideo) handOn(*subscriber.member, camera.deviceId, frame.get());
    return;
  }
  Member& member = *subscriber.member;
  const std::string& deviceId = camera.deviceId;
  RoomSession* owner = camera.owner.get();
  std::vector<uint32_t> resent;
  bool frameLost = false;
  int64_t arrived = 0;
  for (uint32_t i = 0; i < batch.packets.size(); ++i) {
    if (lose()) {
      counters.addNackSent();
      quality.packetsMissed(1);
      quality.packetsNacked(1);
      if (owner) owner->videoCounters().addNackReceived();
      // The second draw decides the fate of the resent packet. If it is lost too, the frame can no
      // longer be completed, but the remaining packets are still counted.
      if (lose()) {
        counters.addLost();
        quality.packetsLost(1);
        frameLost = true;
      } else {
        resent.push_back(i);
      }
      continue;
    }
    counters.addReceived(batch.packets[i].size + overhead, latencyUs);
    arrived++;
  }
  quality.packetsInOrder(batch.rtpTimestamp, now, kVideoClockHz, arrived);
  quality.packetsReceived(arrived);
  if (!resent.empty()) {
    // A weak pointer, so a pending resend does not keep the router alive after its room has ended.
    std::weak_ptr<MediaRouter> weak = shared_from_this();
    auto keptQuality = subscriber.quality;
    // The task carries the user id and session number, not the member's address, since the member
    // may be gone a round trip later. The quality record is shared and stays valid.
    strand_->post(
        [weak, userId = member.userId, sessionNo = member.sessionNo, deviceId,
         shared = frame.share(), resent = std::move(resent), frameLost,
         keptQuality = std::move(keptQuality)]() mutable {
          if (auto router = weak.lock()) {
            router->retransmitted(userId, sessionNo, deviceId, shared, std::move(resent), frameLost,
                                  keptQuality);
          }
        },
        roundTripMs());
    return;
  }
  // Reached only when nothing is to be resent: either every packet arrived or the missing ones are
  // lost for good.
  if (!frameLost) quality.frameComplete(now, batch.keyFrame, latencyUs);
  if (!frameLost && !member.options.dropVideo) handOn(member, deviceId, frame.get());
}

void MediaRouter::retransmitted(const std::string& userId, uint64_t sessionNo,
                                const std::string& deviceId, const std::shared_ptr<Frame>& frame,
                                std::vector<uint32_t> packets, bool frameLost,
                                const std::shared_ptr<StreamQuality>& quality) {
  Member* member = current(userId, sessionNo);
  if (!member) return;
  const MediaBatch& batch = *frame->batch;
  // Read again here, so the latency includes the wait for the resend.
  const int64_t now = steadyNowUs();
  const int64_t latencyUs = now - batch.sentAtUs;
  for (uint32_t index : packets) {
    member->video->addReceived(batch.packets[index].size + srtpOverhead(*member), latencyUs);
  }
  if (quality) {
    quality->packetsReceived(static_cast<int64_t>(packets.size()));
    // If one packet was lost for good and another resent, the resent one is counted but the frame
    // stays incomplete.
    if (!frameLost) quality->frameComplete(now, batch.keyFrame, latencyUs);
  }
  // The member may have unsubscribed during the round trip; the packets still count, but the
  // picture is not handed on.
  if (!frameLost && !member->options.dropVideo && member->subscriptions.count(deviceId)) {
    handOn(*member, deviceId, *frame);
  }
}

// The picture is built from the packets the first time a subscriber takes
// it; later subscribers get the same bytes.
void MediaRouter::handOn(Member& member, const std::string& deviceId, Frame& frame) {
  // A frame laid out before this member asked for pictures has no bytes.
  if (!frame.batch->hasBytes || !member.session->wantsFrames()) return;
  if (!frame.assembled) {
    // Set before the result is known, so a frame that fails is not parsed again for the next
    // subscriber.
    frame.assembled = true;
    H264Depacketizer depacketizer;
    for (const RtpPacketRef& packet : frame.batch->packets) {
      depacketizer.add(frame.batch->data(packet), packet.size);
    }
    frame.bad = !depacketizer.ok();
    frame.picture = depacketizer.takeFrame();
  }
  if (frame.bad) return;
  EncodedVideoFrame picture;
  // The picture borrows the frame's bytes and does not own them; they last only as long as the
  // frame.
  picture.data = frame.picture.data();
  picture.size = frame.picture.size();
  picture.timestampMs = frame.batch->captureMs;
  picture.keyFrame = frame.batch->keyFrame;
  member.session->deliverFrame(deviceId, picture);
}

// --- audio -------------------------------------------------------------------

// Every open microphone of the room sends the packet (its own RTP header,
// the shared Opus payload) to every member that hears the room's audio.
// The packet's bytes are only built when a receiver takes them (one that
// does not drop its audio); every receiver of a sender gets the same bytes,
// so one check of them stands for all.
void MediaRouter::deliverAudio(const AudioPacket& audio, int64_t now) {
  const std::vector<uint8_t>* opus = audio.opus.get();
  const int64_t sentAtUs = audio.sentAtUs;
  const size_t size = kRtpHeaderSize + opus->size();
  std::vector<uint8_t>& packet = audioPacket_;
  bool payloadCopied = false;
  for (const AudioPeer& speaker : audioPeers_) {
    if (!speaker.speaks) continue;
    Member& sender = *speaker.member;
    // send() counts the packet and takes its sequence number once per open microphone, however
    // many members hear it. Adding the SSRC gives each sender its own timestamp offset, wrapping
    // at 32 bits.
    const RtpHeader rtp{false, kOpusPayloadType, sender.microphone->send(size),
                        audio.rtpTimestamp + sender.audioSsrc, sender.audioSsrc};
    bool readable = true;  // the packet as written parses as Opus RTP
    if (audioBytesWanted_) {
      // The payload is the same for every speaker, so it is copied once and only the header in
      // front of it is rewritten.
      if (!payloadCopied) {
        packet.resize(size);
        std::copy(opus->begin(), opus->end(), packet.begin() + kRtpHeaderSize);
        payloadCopied = true;
      }
      writeRtpHeader(rtp, packet.data());
      RtpHeader header;
      size_t headerSize = 0;
      readable = parseRtpHeader(packet.data(), packet.size(), &header, &headerSize) &&
                 header.payloadType == kOpusPayloadType;
    }
    if (sharedAudio_ && readable) {
      // Added without SRTP overhead, which differs by member and was given to attach(). An
      // unreadable packet skips this and is settled for each hearer below.
      sharedAudio_->add(size, now - sentAtUs);
      sender.spoken->add(size, now - sentAtUs);
      continue;
    }
    for (const AudioPeer& hearer : audioPeers_) {
      // Both loops walk the same list by reference, so comparing addresses is enough to keep a
      // speaker from hearing itself.
      if (&hearer == &speaker || !hearer.hears) continue;
      MediaCounters& counters = *hearer.counters;
      if (lose()) {
        counters.addNackSent();
        speaker.counters->addNackReceived();
        if (lose()) {
          counters.addLost();
        } else {
          resendAudio(*hearer.member, size + hearer.overhead, sentAtUs);
        }
        continue;
      }
      // A hearer that drops its audio does not look at the bytes, so it counts even an unreadable
      // packet.
      if (!hearer.dropAudio && !readable) continue;
      counters.addReceived(size + hearer.overhead, now - sentAtUs);
    }
  }
}

// A lost audio packet was NACKed: its one retransmission reaches the
// receiver a round trip later.
void MediaRouter::resendAudio(const Member& receiver, size_t bytes, int64_t sentAtUs) {
  std::weak_ptr<MediaRouter> weak = shared_from_this();
  strand_->post(
      [weak, userId = receiver.userId, sessionNo = receiver.sessionNo, bytes, sentAtUs] {
        auto router = weak.lock();
        if (!router) return;
        // Counts the packet only if the same session is still in the room; no bytes are kept, as
        // audio only feeds the counters.
        if (Member* member = router->current(userId, sessionNo)) {
          member->audio->addReceived(bytes, steadyNowUs() - sentAtUs);
        }
      },
      roundTripMs());
}

}  // namespace lumo
