/*
 * Reads media in batches straight from the socket of the selected ICE pair and yields that socket
 * to the ICE agent when other traffic appears. select stores the socket and remote address that
 * read checks against. STUN or a datagram from another sender starts a pause of half a second,
 * during which read takes nothing and returns kLeft.
 */
#include "janus/selected_pair_reader.h"

#include <glib.h>
#include <netinet/in.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace lumo {
namespace janus {
namespace {

constexpr unsigned int kBatch = 32;
constexpr size_t kDatagramCapacity = 2048;  // larger ones are not ours (MTU-sized media)
// With 32 datagrams a batch, one read takes at most 256.
constexpr int kMaxCalls = 8;                // per ready socket and run: the others wait
constexpr int64_t kAsideUs = 500'000;

// One batch of receive buffers per loop thread (the only readers).
struct Batch {
  std::array<mmsghdr, kBatch> messages;
  std::array<iovec, kBatch> vectors;
  std::array<sockaddr_storage, kBatch> from;
  std::array<std::array<uint8_t, kDatagramCapacity>, kBatch> data;

  // Needed before each receive, because the kernel overwrites the name length and flags of the
  // previous one.
  void reset() {
    for (unsigned int i = 0; i < kBatch; ++i) {
      vectors[i] = {data[i].data(), data[i].size()};
      messages[i] = {};
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = &from[i];
      messages[i].msg_hdr.msg_namelen = sizeof from[i];
    }
  }
};

// Created on a thread's first read and then reused. Its 64 KiB of data stay off the stack.
Batch& threadBatch() {
  thread_local std::unique_ptr<Batch> batch;
  if (!batch) batch = std::make_unique<Batch>();
  return *batch;
}

// STUN messages start with two zero bits (RFC 7983's demultiplexing).
bool isStun(const uint8_t* data, unsigned int size) { return size > 0 && data[0] < 4; }

}  // namespace

// Unusable arguments drop the earlier pair too, so read then leaves all sockets alone. The size
// check also bounds the copy into remote_.
void SelectedPairReader::select(int fd, const sockaddr* remote, socklen_t remoteSize) {
  if (fd < 0 || !remote || remoteSize == 0 || remoteSize > sizeof remote_) {
    clear();
    return;
  }
  fd_ = fd;
  std::memset(&remote_, 0, sizeof remote_);
  std::memcpy(&remote_, remote, remoteSize);
  remoteSize_ = remoteSize;
}

// Another call during the pause starts the half second anew.
void SelectedPairReader::stepAside() { asideUntilUs_ = g_get_monotonic_time() + kAsideUs; }

void SelectedPairReader::clear() {
  fd_ = -1;
  remoteSize_ = 0;
}

// Compares address and port alone, since other bytes of the structures may differ for the same
// sender. Both sides are in network byte order, so no conversion is needed.
bool SelectedPairReader::fromRemote(const sockaddr_storage& from, socklen_t size) const {
  if (from.ss_family != remote_.ss_family) return false;
  if (from.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(from);
    const auto& b = reinterpret_cast<const sockaddr_in&>(remote_);
    return size >= sizeof a && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
  }
  if (from.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
    const auto& b = reinterpret_cast<const sockaddr_in6&>(remote_);
    return size >= sizeof a && a.sin6_port == b.sin6_port &&
           std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
  }
  return false;
}

SelectedPairReader::Result SelectedPairReader::read(int fd, const Handler& handler,
                                                    const std::function<bool()>& keepGoing) {
  if (fd != fd_ || fd_ < 0 || steppedAside(g_get_monotonic_time())) return Result::kLeft;
  Batch& batch = threadBatch();
  for (int call = 0; call < kMaxCalls; ++call) {
    batch.reset();
    const int n = recvmmsg(fd, batch.messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (n < 0) {
      // Empty: done. Anything else the agent should see for itself.
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Result::kRead
                                                                       : Result::kLeft;
    }
    bool stale = false;
    for (int i = 0; i < n; ++i) {
      const msghdr& header = batch.messages[i].msg_hdr;
      const unsigned int size = batch.messages[i].msg_len;
      uint8_t* data = batch.data[i].data();
      // What is not the remote's media is dropped here; the rest of the
      // batch, already read, is still handed on.
      if (!fromRemote(batch.from[i], header.msg_namelen)) {
        stale = true;
        stepAside();
        continue;
      }
      if (isStun(data, size)) {
        stepAside();
        continue;
      }
      // The datagram was larger than the buffer and its tail is lost, so the rest is useless.
      if (header.msg_flags & MSG_TRUNC) continue;
      // Asked before each datagram, so the handler is not called again after a false. The
      // remaining ones are lost, having already left the socket.
      if (!keepGoing()) return Result::kRead;
      handler(data, size);
    }
    if (stale) return Result::kPairStale;
    // A batch that is not full means the socket was drained. After stepping aside, what is still
    // queued belongs to the agent.
    if (n < static_cast<int>(kBatch) || steppedAside(g_get_monotonic_time())) break;
  }
  return Result::kRead;
}

}  // namespace janus
}  // namespace lumo
