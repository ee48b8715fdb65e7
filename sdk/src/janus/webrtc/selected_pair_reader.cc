#include "janus/webrtc/selected_pair_reader.h"

#include <glib.h>
#include <netinet/in.h>
#include <netinet/udp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace lumo {
namespace janus {
namespace {

constexpr unsigned int kBatch = 32;
// Room for a coalesced run (at most one IP datagram); without coalescing
// larger ones than MTU-sized media are not ours.
constexpr size_t kBufferCapacity = 65536;
constexpr size_t kDatagramCapacity = 2048;
constexpr int kMaxCalls = 8;  // per ready socket and run: the others wait
constexpr size_t kControlSize = CMSG_SPACE(sizeof(int));

// One batch of receive buffers per loop thread (the only readers).
struct Batch {
  std::array<mmsghdr, kBatch> messages;
  std::array<iovec, kBatch> vectors;
  std::array<sockaddr_storage, kBatch> from;
  std::array<std::array<uint8_t, kControlSize>, kBatch> controls;
  std::array<std::array<uint8_t, kBufferCapacity>, kBatch> data;

  void reset(bool coalescing) {
    const size_t capacity = coalescing ? kBufferCapacity : kDatagramCapacity;
    for (unsigned int i = 0; i < kBatch; ++i) {
      vectors[i] = {data[i].data(), capacity};
      messages[i] = {};
      msghdr& header = messages[i].msg_hdr;
      header.msg_iov = &vectors[i];
      header.msg_iovlen = 1;
      header.msg_name = &from[i];
      header.msg_namelen = sizeof from[i];
      if (coalescing) {
        header.msg_control = controls[i].data();
        header.msg_controllen = controls[i].size();
      }
    }
  }
};

Batch& threadBatch() {
  thread_local std::unique_ptr<Batch> batch;
  if (!batch) batch = std::make_unique<Batch>();
  return *batch;
}

// The size of the datagrams the kernel coalesced into this message, 0 when
// it is one datagram.
unsigned int segmentSizeOf(msghdr& header) {
  if (header.msg_controllen == 0) return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO &&
        c->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int size = 0;
      std::memcpy(&size, CMSG_DATA(c), sizeof size);
      return size > 0 ? static_cast<unsigned int>(size) : 0;
    }
  }
  return 0;
}

// STUN messages start with two zero bits (RFC 7983's demultiplexing).
bool isStun(const uint8_t* data, unsigned int size) { return size > 0 && data[0] < 4; }

}  // namespace

void SelectedPairReader::select(int fd, const sockaddr* remote, socklen_t remoteSize) {
  if (fd < 0 || !remote || remoteSize == 0 || remoteSize > sizeof remote_) {
    clear();
    return;
  }
  if (fd != fd_) clear();
  if (fd_ < 0) {
    fd_ = fd;
    setCoalescing(true);
    coalescable_ = coalescing_;
  }
  std::memset(&remote_, 0, sizeof remote_);
  std::memcpy(&remote_, remote, remoteSize);
  remoteSize_ = remoteSize;
}

void SelectedPairReader::stepAside(int64_t forUs) {
  asideUntilUs_ = std::max(asideUntilUs_, g_get_monotonic_time() + forUs);
  setCoalescing(false);  // libnice reads one datagram per call
}

void SelectedPairReader::clear() {
  setCoalescing(false);
  coalescable_ = false;
  fd_ = -1;
  remoteSize_ = 0;
}

void SelectedPairReader::setCoalescing(bool on) {
  if (fd_ < 0 || on == coalescing_) return;
  const int value = on ? 1 : 0;
  if (setsockopt(fd_, SOL_UDP, UDP_GRO, &value, sizeof value) == 0) coalescing_ = on;
}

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

bool SelectedPairReader::handOn(uint8_t* data, unsigned int size, unsigned int segmentSize,
                                const Handler& handler, const std::function<bool()>& keepGoing) {
  const unsigned int step = segmentSize > 0 && segmentSize < size ? segmentSize : size;
  for (unsigned int at = 0; at < size; at += step) {
    const unsigned int length = std::min(step, size - at);
    if (isStun(data + at, length)) {
      stepAside();
      continue;
    }
    if (!keepGoing()) return false;
    handler(data + at, length);
  }
  return true;
}

SelectedPairReader::Result SelectedPairReader::readAside(int fd, const Handler& handler,
                                                         const std::function<bool()>& keepGoing) {
  Batch& batch = threadBatch();
  for (unsigned int taken = 0; taken < kBatch * kMaxCalls; ++taken) {
    uint8_t first = 0;
    iovec peekVector{&first, 1};
    sockaddr_storage from{};
    msghdr peek{};
    peek.msg_name = &from;
    peek.msg_namelen = sizeof from;
    peek.msg_iov = &peekVector;
    peek.msg_iovlen = 1;
    if (recvmsg(fd, &peek, MSG_PEEK | MSG_DONTWAIT) < 0) {
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Result::kRead
                                                                       : Result::kLeft;
    }
    if (!fromRemote(from, peek.msg_namelen)) return Result::kLeft;
    if (isStun(&first, 1)) {
      // The agent reads what it waited for: no need to look any longer.
      asideUntilUs_ = 0;
      return Result::kLeft;
    }
    // The loop thread is the socket's only reader: this is the datagram peeked at.
    uint8_t* data = batch.data[0].data();
    const ssize_t size = recv(fd, data, kDatagramCapacity, MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0) return Result::kRead;
    if (static_cast<size_t>(size) > kDatagramCapacity) continue;  // not ours
    if (!keepGoing()) return Result::kRead;
    handler(data, static_cast<unsigned int>(size));
  }
  return Result::kRead;
}

SelectedPairReader::Result SelectedPairReader::read(int fd, const Handler& handler,
                                                    const std::function<bool()>& keepGoing) {
  if (fd != fd_ || fd_ < 0) return Result::kLeft;
  if (steppedAside(g_get_monotonic_time())) return readAside(fd, handler, keepGoing);
  if (coalescable_) setCoalescing(true);  // back from stepping aside
  Batch& batch = threadBatch();
  for (int call = 0; call < kMaxCalls; ++call) {
    batch.reset(coalescing_);
    const int n = recvmmsg(fd, batch.messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (n < 0) {
      // Empty: done. Anything else the agent should see for itself.
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Result::kRead
                                                                       : Result::kLeft;
    }
    bool stale = false;
    for (int i = 0; i < n; ++i) {
      msghdr& header = batch.messages[i].msg_hdr;
      const unsigned int size = batch.messages[i].msg_len;
      // What is not the remote's media is dropped here; the rest of the
      // batch, already read, is still handed on.
      if (!fromRemote(batch.from[i], header.msg_namelen)) {
        stale = true;
        stepAside();
        continue;
      }
      if (header.msg_flags & MSG_TRUNC) continue;
      if (!handOn(batch.data[i].data(), size, segmentSizeOf(header), handler, keepGoing)) {
        return Result::kRead;
      }
    }
    if (stale) return Result::kPairStale;
    if (n < static_cast<int>(kBatch) || steppedAside(g_get_monotonic_time())) break;
  }
  return Result::kRead;
}

}  // namespace janus
}  // namespace lumo
