/*
 * Runs one ICE stream with DTLS-SRTP over libnice, carrying RTP and RTCP on a single component.
 * The calls go create, gather, setRemote, then sends once the peer is connected, then close. Work
 * on the agent is handed to the shared loop; when ICE connects, the DTLS handshake starts, and its
 * end lets media through. Packets come to onData from the agent's callback or from direct reads of
 * the selected socket, and leave through a UdpRoute when there is one, else through the agent.
 * sendMutex_ guards the route and the SRTP protect calls.
 */
#include "janus/webrtc/peer_connection.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <nice/agent.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "base/sdk_log.h"
#include "janus/webrtc/rtcp.h"

namespace lumo {
namespace janus {
namespace {

constexpr int kDtlsTimerMs = 50;
// Counted from setRemote, so it covers the ICE checks and the DTLS handshake together. The failure
// text there says 15 s in words and has to change with it.
constexpr int kConnectTimeoutMs = 15000;

// The addresses of the named interfaces, or the named addresses themselves.
std::vector<std::string> addressesOf(const std::vector<std::string>& names) {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // ifa_addr may be null for an interface without an address, so it is tested before the family
    // is read.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr);
    inet_ntop(family, raw, text, sizeof text);
    for (const std::string& name : names) {
      // An interface name brings in its IPv4 addresses only; an IPv6 address has to be named
      // itself, spelled as inet_ntop prints it. An address that two entries match is added twice.
      if ((name == i->ifa_name && family == AF_INET) || name == text) addresses.push_back(text);
    }
  }
  freeifaddrs(list);
  return addresses;
}

// Sends refused: one line a second at most for the whole process (a full
// send buffer refuses the packets of many connections at once), with what
// was dropped since the last line.
class DroppedSendLog {
 public:
  // Counts before it decides whether to log, so a call that stays silent still shows in a later
  // line. Drops of 3, 5 and 2 packets at 0, 0.4 and 1.2 s log 3 and then 7. The reason and error
  // printed are those of the call that logs.
  void add(size_t packets, const char* what, int error) {
    rtc::MutexLock lock(&mutex_);
    held_ += packets;
    const auto now = std::chrono::steady_clock::now();
    if (logged_ && now - last_ < std::chrono::seconds(1)) return;
    LUMO_LOG(kWarning) << held_
                       << " packet(s) dropped sending since the last such line; the last: " << what
                       << (error ? std::string(" (") + std::strerror(error) + ")" : "");
    held_ = 0;
    last_ = now;
    logged_ = true;
  }

 private:
  rtc::Mutex mutex_;  // guards everything below
  std::chrono::steady_clock::time_point last_ GUARDED_BY(mutex_);
  // Lets the first drop be logged whatever last_ holds, as the steady clock may have started less
  // than a second ago.
  bool logged_ GUARDED_BY(mutex_) = false;
  size_t held_ GUARDED_BY(mutex_) = 0;
};

// Built on first use, which the language makes thread-safe, and shared by all connections so that
// the limit holds for the process.
DroppedSendLog& droppedSendLog() {
  static DroppedSendLog log;
  return log;
}

}  // namespace

std::shared_ptr<PeerConnection> PeerConnection::create(
    const std::vector<std::string>& iceInterfaces, bool controlling, Callbacks callbacks,
    std::string* error) {
  // setUp needs shared_from_this(), which works only once a shared_ptr owns the object, so it
  // cannot be part of the constructor.
  std::shared_ptr<PeerConnection> peer(
      new PeerConnection(IceLoop::shared(), controlling, std::move(callbacks)));
  if (!peer->setUp(iceInterfaces, error)) {
    peer->close();
    return nullptr;
  }
  return peer;
}

PeerConnection::PeerConnection(std::shared_ptr<IceLoop> loop, bool controlling, Callbacks callbacks)
    : loop_(std::move(loop)), controlling_(controlling), callbacks_(std::move(callbacks)) {}

PeerConnection::~PeerConnection() { close(); }

bool PeerConnection::setUp(const std::vector<std::string>& iceInterfaces, std::string* error) {
  const std::vector<std::string> addresses = addressesOf(iceInterfaces);
  // Names that match nothing are an error, not a silent fall back to every interface. With an
  // empty list no address is added below, and libnice finds the local ones itself.
  if (!iceInterfaces.empty() && addresses.empty()) {
    *error = "no address on the ICE interfaces named";
    return false;
  }
  bool ok = true;
  // The lambda writes to locals by reference, so this relies on runSync returning only after it
  // has run.
  loop_->runSync([&] {
    // The agent (its sockets and timers) lives in a context of its own that
    // the loop's pump runs when a socket is readable or a timer due, so the
    // loop's wake-ups do not go over every agent's sources.
    if (loop_->pump().ok()) {
      // Without a pump rxContext_ stays unset, and agentContext() gives the loop's own context
      // instead.
      rxContext_ = ContextPump::pumpedContext();
      pumpId_ = loop_->pump().add(rxContext_, this);
    }
    // With trickle on, libnice does not take the peer's candidate list as complete until it is
    // told, which setRemote does.
    agent_ = nice_agent_new_full(agentContext(), NICE_COMPATIBILITY_RFC5245,
                                 NICE_AGENT_OPTION_ICE_TRICKLE);
    if (!agent_) {
      ok = false;
      return;
    }
    // ICE-TCP is off, so candidates are UDP. keepalive-conncheck makes the keepalives STUN
    // requests that expect an answer, so a peer that goes away later turns the component to failed
    // and onState reports it.
    g_object_set(G_OBJECT(agent_), "controlling-mode", controlling_ ? TRUE : FALSE, "ice-tcp",
                 FALSE, "upnp", FALSE, "keepalive-conncheck", TRUE, nullptr);
    for (const std::string& address : addresses) {
      NiceAddress local;
      nice_address_init(&local);
      if (nice_address_set_from_string(&local, address.c_str())) {
        nice_agent_add_local_address(agent_, &local);
      }
    }
    // One component is enough because RTP and RTCP share it. A stream id of 0 means failure and is
    // tested after the lambda.
    stream_ = nice_agent_add_stream(agent_, 1);
    // The handlers get a bare pointer that keeps nothing alive, so close() has to disconnect them
    // before the object goes.
    g_signal_connect(G_OBJECT(agent_), "candidate-gathering-done", G_CALLBACK(onGatheringDone),
                     this);
    g_signal_connect(G_OBJECT(agent_), "component-state-changed", G_CALLBACK(onStateChanged), this);
    g_signal_connect(G_OBJECT(agent_), "new-selected-pair-full", G_CALLBACK(onNewSelectedPair),
                     this);
    // Besides delivering data, attaching to a context is what lets libnice read the peer's STUN
    // checks on this stream.
    nice_agent_attach_recv(agent_, stream_, 1, agentContext(), onReceive, this);
  });
  if (!ok || stream_ == 0) {
    *error = "libnice could not make an ICE agent";
    return false;
  }
  // A weak pointer, so the timer does not keep a peer alive that its owner has let go.
  std::weak_ptr<PeerConnection> weak = shared_from_this();
  loop_->every(kDtlsTimerMs, [weak] {
    auto self = weak.lock();
    if (!self || self->closed_ || self->connected_ || self->failed_) return false;
    if (self->dtls_ && self->dtls_->state() == DtlsSrtp::State::kHandshaking) {
      // onTimer may resend a flight through sendRaw, which takes no lock of its own, so the mutex
      // is held here.
      rtc::MutexLock lock(&self->sendMutex_);
      self->dtls_->onTimer();
    }
    return true;
  });
  return true;
}

// Starts gathering on the loop, then polls gathered_ from the calling thread until onGatheringDone
// sets it. It must not be called on the loop thread: sleeping there would hold up the very signal
// it waits for. The timeout covers the wait, not the calls made on the loop.
bool PeerConnection::gather(LocalTransport* local, int timeoutMs, std::string* error) {
  bool started = false;
  loop_->runSync([&] {
    started = nice_agent_gather_candidates(agent_, stream_);
    if (pumpId_) loop_->pump().refresh(pumpId_);  // the candidates' new sockets and timers
  });
  if (!started) {
    *error = "ICE gathering could not start";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    {
      rtc::MutexLock lock(&gatherMutex_);
      if (gathered_) break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      *error = "ICE gathering did not finish";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  loop_->runSync([&] {
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    // libnice hands over newly allocated strings, so they are copied and freed here; g_free
    // accepts null.
    nice_agent_get_local_credentials(agent_, stream_, &ufrag, &pwd);
    local->iceUfrag = ufrag ? ufrag : "";
    local->icePwd = pwd ? pwd : "";
    g_free(ufrag);
    g_free(pwd);
    GSList* candidates = nice_agent_get_local_candidates(agent_, stream_, 1);
    for (GSList* c = candidates; c; c = c->next) {
      gchar* line =
          nice_agent_generate_local_candidate_sdp(agent_, static_cast<NiceCandidate*>(c->data));
      std::string text = line ? line : "";
      g_free(line);
      // libnice writes the line as an SDP attribute. The prefix is cut because candidates are held
      // without it in this code, and setRemote puts it back before parsing.
      if (text.rfind("a=", 0) == 0) text = text.substr(2);
      if (!text.empty()) local->candidates.push_back(text);
    }
    // The list and the candidates in it are copies that belong to the caller, so both are freed.
    g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  });
  // startDtls uses the same shared identity, so the fingerprint announced is that of the
  // certificate shown in the handshake.
  local->fingerprint = DtlsIdentity::shared()->fingerprint();
  if (local->candidates.empty()) {
    *error = "ICE found no local candidate";
    return false;
  }
  return true;
}

bool PeerConnection::setRemote(const SessionDescription& remote, std::string* error) {
  // The fingerprint and the DTLS role are stored before the agent gets any candidate: a check may
  // succeed soon after, and startDtls then reads both on the loop.
  remoteFingerprint_ = remote.fingerprint;
  // The side that answers actpass with active is the DTLS client.
  dtlsClient_ = remote.setup != "active";
  bool ok = true;
  int added = 0;
  loop_->runSync([&] {
    if (!nice_agent_set_remote_credentials(agent_, stream_, remote.iceUfrag.c_str(),
                                           remote.icePwd.c_str())) {
      ok = false;
      return;
    }
    GSList* list = nullptr;
    for (const std::string& line : remote.candidates) {
      // An unreadable line gives null and is skipped, so one odd candidate does not spoil the
      // rest.
      NiceCandidate* c =
          nice_agent_parse_remote_candidate_sdp(agent_, stream_, ("a=" + line).c_str());
      if (!c) continue;
      if (c->component_id != 1) {  // rtcp-mux: only component 1
        nice_candidate_free(c);
        continue;
      }
      list = g_slist_append(list, c);
    }
    // The agent copies what it takes, so the list is freed here whatever the result. The result is
    // the number added, or negative on error, hence the test for added <= 0 below.
    added = list ? nice_agent_set_remote_candidates(agent_, stream_, 1, list) : 0;
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    // Janus puts all its candidates in the SDP and trickles none: once every
    // pair has failed, the checks have failed (rather than waiting for more).
    nice_agent_peer_candidate_gathering_done(agent_, stream_);
    remoteSet_ = true;
    if (pumpId_) loop_->pump().refresh(pumpId_);  // the checks' timers
  });
  if (!ok) {
    *error = "the peer's ICE credentials were refused";
    return false;
  }
  if (added <= 0) {
    *error = "no usable ICE candidate in the peer's SDP";
    return false;
  }
  // A peer that never connects is given up on.
  std::weak_ptr<PeerConnection> weak = shared_from_this();
  // Meant to act once, so it returns false on its first run. If another failure was reported
  // before, fail() stays silent.
  loop_->every(kConnectTimeoutMs, [weak] {
    auto self = weak.lock();
    if (self && !self->closed_ && !self->connected_) self->fail("ICE/DTLS did not connect in 15 s");
    return false;
  });
  return true;
}

// close() needs the same context here as setUp attached with, so it calls this before it clears
// rxContext_.
GMainContext* PeerConnection::agentContext() const {
  return rxContext_ ? rxContext_ : loop_->context();
}

void PeerConnection::onGatheringDone(NiceAgent*, unsigned int, void* self) {
  auto* peer = static_cast<PeerConnection*>(self);
  // gather() reads the flag from another thread while this runs in the agent's context.
  rtc::MutexLock lock(&peer->gatherMutex_);
  peer->gathered_ = true;
}

void PeerConnection::onStateChanged(NiceAgent*, unsigned int, unsigned int, unsigned int state,
                                    void* self) {
  static_cast<PeerConnection*>(self)->onState(state);
}

void PeerConnection::onReceive(NiceAgent*, unsigned int, unsigned int, unsigned int size,
                               char* data, void* self) {
  static_cast<PeerConnection*>(self)->onData(reinterpret_cast<uint8_t*>(data), size);
}

// Both connected and ready lead here, often one after the other. The second pass picks the socket
// again, as the pair may have changed, while startDtls returns at once.
void PeerConnection::onState(unsigned int state) {
  if (closed_) return;
  if (state == NICE_COMPONENT_STATE_CONNECTED || state == NICE_COMPONENT_STATE_READY) {
    selectDirectRead();
    startDtls();
  } else if (state == NICE_COMPONENT_STATE_FAILED) {
    fail(connected_ ? "ICE connection lost" : "ICE checks failed");
  }
}

// Makes the DTLS session once, for whichever comes first: the ICE state change or a DTLS packet in
// onData. The send callback may hold a bare this because the session belongs to this object.
void PeerConnection::startDtls() {
  if (dtls_) return;
  std::weak_ptr<PeerConnection> weak = shared_from_this();
  dtls_ =
      std::make_unique<DtlsSrtp>(DtlsIdentity::shared(), dtlsClient_, remoteFingerprint_,
                                 [this](const uint8_t* data, size_t size) { sendRaw(data, size); });
  dtls_->start();
}

// Fills in the selected pair's descriptor and remote address. The descriptor is borrowed from the
// agent: it must not be closed here, nor used once the agent has dropped the socket.
bool PeerConnection::selectedSocket(const NiceCandidate& remote, SelectedSocket* selected) const {
  GSocket* socket = nice_agent_get_selected_socket(agent_, stream_, 1);
  if (!socket) return false;               // not a plain UDP socket
  selected->fd = g_socket_get_fd(socket);  // the agent keeps the socket open
  g_object_unref(socket);
  nice_address_copy_to_sockaddr(&remote.addr, reinterpret_cast<sockaddr*>(&selected->peer));
  selected->peerSize =
      selected->peer.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  return true;
}

void PeerConnection::selectDirectRead() {
  // Cleared first, so that each early return below leaves direct reading off rather than on an old
  // pair.
  direct_.clear();
  if (!agent_ || !pumpId_) return;
  NiceCandidate* local = nullptr;
  NiceCandidate* remote = nullptr;
  if (!nice_agent_get_selected_pair(agent_, stream_, 1, &local, &remote) || !remote) return;
  SelectedSocket selected;
  if (!selectedSocket(*remote, &selected)) return;
  direct_.select(selected.fd, reinterpret_cast<const sockaddr*>(&selected.peer), selected.peerSize);
}

// Returns true only when the direct reader took the data. A stale pair is selected anew, but this
// call still returns false.
bool PeerConnection::readReady(int fd) {
  if (closed_) return false;
  // onData runs callbacks that may close the peer, so the reader also gets a check of closed_.
  const SelectedPairReader::Result result = direct_.read(
      fd, [this](uint8_t* data, unsigned int size) { onData(data, size); },
      [this] { return !closed_.load(); });
  if (result == SelectedPairReader::Result::kPairStale) selectDirectRead();
  return result == SelectedPairReader::Result::kRead;
}

// Sorts packets by first byte, as RFC 7983 lays out: 20 to 63 is DTLS, 128 to 191 is RTP or RTCP,
// and the rest is dropped. A handshake record starts with 22; an RTP packet of version 2 without
// padding, extension or CSRCs starts with 128. Two bytes are the least needed, since isRtcp looks
// at the second.
void PeerConnection::onData(uint8_t* data, unsigned int size) {
  if (closed_ || size < 2) return;
  const uint8_t first = data[0];
  if (first >= 20 && first <= 63) {
    startDtls();  // a client hello may come before our state change
    rtc::MutexLock lock(&sendMutex_);
    // The state before and after is compared so that connected is called on the change only, not
    // for later DTLS records. Both callbacks in this block run with sendMutex_ held, so they must
    // not call anything that takes it, such as sendRtpBatch.
    const bool wasConnected = dtls_->state() == DtlsSrtp::State::kConnected;
    dtls_->receive(data, size);
    if (dtls_->state() == DtlsSrtp::State::kFailed) {
      fail(dtls_->failure());
    } else if (!wasConnected && dtls_->state() == DtlsSrtp::State::kConnected) {
      connected_ = true;
      if (callbacks_.connected) callbacks_.connected();
    }
    return;
  }
  // Media that comes before there is a DTLS session has no keys and is dropped.
  if (first < 128 || first > 191 || !dtls_) return;
  int length = static_cast<int>(size);
  // Works on a packet still encrypted, because SRTP and SRTCP leave the second byte in clear.
  // Unprotecting is done in place and updates length.
  if (isRtcp(data, size)) {
    if (dtls_->unprotectRtcp(data, &length) && callbacks_.rtcp) callbacks_.rtcp(data, length);
  } else if (dtls_->unprotectRtp(data, &length) && callbacks_.rtp) {
    callbacks_.rtp(data, length);
  }
}

void PeerConnection::fail(const std::string& reason) {
  // The exchange lets only the first failure through, whether it comes from ICE, DTLS or the
  // timeout. After close() nothing is reported.
  if (failed_.exchange(true) || closed_) return;
  LUMO_LOG(kWarning) << "peer connection failed: " << reason;
  if (callbacks_.failed) callbacks_.failed(reason);
}

// Takes no lock, because the DTLS timer, onData and sendRtcp reach it with sendMutex_ already
// held.
void PeerConnection::sendRaw(const uint8_t* data, size_t size) {
  if (!agent_) return;
  const gint sent = nice_agent_send(agent_, stream_, 1, static_cast<guint>(size),
                                    reinterpret_cast<const gchar*>(data));
  if (sent != static_cast<gint>(size)) dropped(1, "DTLS or RTCP refused by the ICE agent", 0);
}

void PeerConnection::dropped(size_t packets, const char* what, int error) {
  // Relaxed is enough for a bare count that orders no other data.
  sendsDropped_.fetch_add(static_cast<int64_t>(packets), std::memory_order_relaxed);
  droppedSendLog().add(packets, what, error);
}

void PeerConnection::onNewSelectedPair(NiceAgent*, unsigned int, unsigned int, NiceCandidate* local,
                                       NiceCandidate* remote, void* self) {
  static_cast<PeerConnection*>(self)->onSelectedPair(local, remote);
}

// Loop thread. A host or reflexive UDP candidate sends from the agent's own
// socket, unwrapped, so its packets may leave through a duplicate of it.
void PeerConnection::onSelectedPair(const NiceCandidate* local, const NiceCandidate* remote) {
  if (closed_) return;
  // Starts empty, so a relayed pair, or one whose socket cannot be had, also replaces the earlier
  // route and sends go back to the agent. Relayed packets need the agent to wrap them for TURN.
  std::unique_ptr<UdpRoute> route;
  if (local && remote && local->transport == NICE_CANDIDATE_TRANSPORT_UDP &&
      local->type != NICE_CANDIDATE_TYPE_RELAYED && remote->type != NICE_CANDIDATE_TYPE_RELAYED) {
    SelectedSocket selected;
    if (selectedSocket(*remote, &selected)) {
      route = UdpRoute::create(selected.fd, reinterpret_cast<const sockaddr*>(&selected.peer),
                               selected.peerSize);
    }
  }
  // The route is built before the lock is taken, so senders wait only for the swap. The old one is
  // destroyed under the lock, when no send can be using it.
  rtc::MutexLock lock(&sendMutex_);
  route_ = std::move(route);
}

// Sends in groups of up to 64 without copying payloads: 150 packets go as 64, 64 and 22. It stops
// at the first group not fully taken, so if the second call takes 40 the result is 104, and those
// are the first 104 of the batch. Called with sendMutex_ held.
size_t PeerConnection::sendThroughAgent(const PacketBatch& batch) {
  constexpr size_t kMessagesPerCall = 64;
  if (!agent_) return 0;
  size_t sent = 0;
  while (sent < batch.size()) {
    const size_t count = std::min(kMessagesPerCall, batch.size() - sent);
    GOutputVector vectors[kMessagesPerCall];
    NiceOutputMessage messages[kMessagesPerCall];
    for (size_t i = 0; i < count; ++i) {
      vectors[i].buffer = batch[sent + i].data();
      vectors[i].size = batch[sent + i].size();
      messages[i].buffers = &vectors[i];
      messages[i].n_buffers = 1;
    }
    const gint result = nice_agent_send_messages_nonblocking(
        agent_, stream_, 1, messages, static_cast<guint>(count), nullptr, nullptr);
    if (result <= 0) break;
    sent += static_cast<size_t>(result);
    if (static_cast<size_t>(result) < count) break;
  }
  return sent;
}

size_t PeerConnection::rtpTrailerSize() {
  // connected_ is set only after dtls_ was made, so past this test the pointer can be used.
  if (!connected_) return 0;
  rtc::MutexLock lock(&sendMutex_);
  return dtls_->rtpTrailerSize();
}

// Encrypts the batch in place, so it must not be passed in again afterwards. When not connected,
// closed or empty it returns 0 with refused at 0, which sets "nothing tried" apart from packets
// dropped.
size_t PeerConnection::sendRtpBatch(PacketBatch* batch, size_t* refused) {
  if (refused) *refused = 0;
  if (!connected_ || closed_ || batch->empty()) return 0;
  // Held from protecting to sending, so packets leave in the order they were protected and the
  // route cannot change in between.
  rtc::MutexLock lock(&sendMutex_);
  for (size_t i = 0; i < batch->size(); ++i) {
    // One packet that SRTP refuses drops the whole batch, including those already protected,
    // before anything is sent.
    if (!dtls_->protectRtp(&(*batch)[i])) {
      dropped(batch->size(), "RTP refused by SRTP", 0);
      if (refused) *refused = batch->size();
      return 0;
    }
  }
  const size_t sent = route_ ? route_->send(*batch) : sendThroughAgent(*batch);
  // If 7 of 10 packets are taken, 3 are counted as dropped, refused is 3 and the result is 7.
  // Nothing is retried here.
  if (sent < batch->size()) {
    dropped(batch->size() - sent,
            route_ ? "RTP refused by the kernel" : "RTP refused by the ICE agent",
            route_ ? route_->lastError() : 0);
    if (refused) *refused = batch->size() - sent;
  }
  return sent;
}

// Takes the packet by value because protecting rewrites it.
bool PeerConnection::sendRtcp(std::vector<uint8_t> packet) {
  if (!connected_ || closed_) return false;
  rtc::MutexLock lock(&sendMutex_);
  if (!dtls_->protectRtcp(&packet)) {
    dropped(1, "RTCP refused by SRTP", 0);
    return false;
  }
  if (!route_) {
    sendRaw(packet.data(), packet.size());
  } else if (!route_->send(packet.data(), packet.size())) {
    dropped(1, "RTCP refused by the kernel", route_->lastError());
    return false;
  }
  return true;
}

void PeerConnection::close() {
  // The first call does the work; later ones, such as the destructor's after an explicit close,
  // return at once.
  if (closed_.exchange(true)) return;
  // Runs on the loop, where the agent's callbacks run, so none of them can be halfway through
  // while the agent is taken apart. The callbacks are detached before the stream is removed, as
  // they hold a bare this.
  loop_->runSync([this] {
    if (pumpId_) loop_->pump().remove(pumpId_);
    pumpId_ = 0;
    if (agent_) {
      nice_agent_attach_recv(agent_, stream_, 1, agentContext(), nullptr, nullptr);
      g_signal_handlers_disconnect_by_data(G_OBJECT(agent_), this);
      nice_agent_remove_stream(agent_, stream_);
      // Senders on other threads use agent_ and route_ under this mutex, so they find either a
      // whole agent or null.
      rtc::MutexLock lock(&sendMutex_);
      route_.reset();
      g_object_unref(agent_);
      agent_ = nullptr;
    }
    // Released last, since agentContext() and the agent's sources need it until here.
    if (rxContext_) g_main_context_unref(rxContext_);
    rxContext_ = nullptr;
  });
}

}  // namespace janus
}  // namespace lumo
