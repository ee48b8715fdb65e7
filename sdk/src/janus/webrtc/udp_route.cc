/*
 * Sends batches of packets to one fixed peer over UDP in few system calls. A batch is first
 * planned into messages, where a run of equal-sized packets becomes one message the kernel cuts
 * into datagrams, and the messages then go out through sendmmsg. When the kernel refuses such a
 * message, the route gives up segmenting for good and plans the remaining packets again as plain
 * datagrams. The plan and the header, vector and control arrays are members reused between calls,
 * so one batch must finish before the next starts.
 */
#include "janus/webrtc/udp_route.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/sdk_log.h"

namespace lumo {
namespace janus {
namespace {

constexpr size_t kMessagesPerCall = 64;
// What one segmented message may carry: the kernel's oldest segment limit,
// and the bytes of one IP datagram with room for its headers.
constexpr size_t kMaxSegments = 64;
// For 1222-byte packets this limit comes first: 53 of them make 64766 bytes, and a 54th would pass
// 65000.
constexpr size_t kMaxSegmentedBytes = 65000;
constexpr size_t kControlSize = CMSG_SPACE(sizeof(uint16_t));

// Whether the kernel knows UDP_SEGMENT (4.18 and later): older ones would
// ignore the control message and send the run as one datagram.
bool kernelSegments(int fd) {
  int value = 0;
  socklen_t size = sizeof value;
  return getsockopt(fd, SOL_UDP, UDP_SEGMENT, &value, &size) == 0;
}

}  // namespace

std::unique_ptr<UdpRoute> UdpRoute::create(int socketFd, const sockaddr* peer, socklen_t peerSize) {
  if (!peer || (peer->sa_family != AF_INET && peer->sa_family != AF_INET6) ||
      peerSize > sizeof(sockaddr_storage)) {
    return nullptr;
  }
  // The route gets its own descriptor for the same socket, so it stays usable after the caller
  // closes socketFd.
  const int fd = fcntl(socketFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_storage address{};
  std::memcpy(&address, peer, peerSize);
  return std::unique_ptr<UdpRoute>(new UdpRoute(fd, address, peerSize, kernelSegments(fd)));
}

UdpRoute::UdpRoute(int fd, const sockaddr_storage& peer, socklen_t peerSize, bool segmenting)
    : fd_(fd), peer_(peer), peerSize_(peerSize), segmenting_(segmenting) {}

UdpRoute::~UdpRoute() { ::close(fd_); }

void UdpRoute::plan(const PacketBatch& batch, size_t first) {
  plan_.clear();
  size_t next = first;
  while (next < batch.size()) {
    Message message{next, 1, 0};
    const size_t size = batch[next].size();
    if (segmenting_ && size > 0 && size <= UINT16_MAX) {
      size_t end = next + 1;
      size_t bytes = size;
      auto admits = [&](size_t more) {
        return end - next < kMaxSegments && bytes + more <= kMaxSegmentedBytes;
      };
      while (end < batch.size() && batch[end].size() == size && admits(size)) {
        bytes += size;
        ++end;
      }
      // A run may end with one shorter packet (the last fragment).
      const size_t last = end < batch.size() ? batch[end].size() : 0;
      // Sizes 1222, 1222, 700, 1222 give a message of three with segment size 1222, then a single.
      // The run must stop after the shorter packet, since the kernel cuts at fixed offsets and
      // only the final piece may be short.
      if (last > 0 && last < size && admits(last)) ++end;
      message.count = end - next;
      if (message.count > 1) message.segmentSize = static_cast<uint16_t>(size);
    }
    plan_.push_back(message);
    next += message.count;
  }
}

int UdpRoute::sendMessages(const PacketBatch& batch, size_t from, size_t count) {
  size_t packets = 0;
  for (size_t m = from; m < from + count; ++m) packets += plan_[m].count;
  // The arrays grow before the loop takes pointers into them; a later resize could move the
  // storage the headers point to. They are not shrunk for a smaller batch.
  vectors_.resize(std::max(vectors_.size(), packets));
  headers_.resize(std::max(headers_.size(), count));
  controls_.resize(std::max(controls_.size(), count * kControlSize));
  size_t vector = 0;
  for (size_t i = 0; i < count; ++i) {
    const Message& message = plan_[from + i];
    msghdr& header = headers_[i].msg_hdr;
    header = msghdr{};
    headers_[i].msg_len = 0;
    header.msg_name = &peer_;
    header.msg_namelen = peerSize_;
    header.msg_iov = &vectors_[vector];
    header.msg_iovlen = message.count;
    for (size_t p = message.first; p < message.first + message.count; ++p) {
      vectors_[vector].iov_base = const_cast<uint8_t*>(batch[p].data());
      vectors_[vector].iov_len = batch[p].size();
      ++vector;
    }
    if (message.segmentSize) {
      uint8_t* control = &controls_[i * kControlSize];
      std::memset(control, 0, kControlSize);
      header.msg_control = control;
      header.msg_controllen = kControlSize;
      cmsghdr* segment = CMSG_FIRSTHDR(&header);
      segment->cmsg_level = SOL_UDP;
      segment->cmsg_type = UDP_SEGMENT;
      segment->cmsg_len = CMSG_LEN(sizeof(uint16_t));
      std::memcpy(CMSG_DATA(segment), &message.segmentSize, sizeof message.segmentSize);
    }
  }
  return sendmmsg(fd_, headers_.data(), static_cast<unsigned int>(count), MSG_DONTWAIT);
}

void UdpRoute::stopSegmenting(int error) {
  segmenting_ = false;
  LUMO_LOG(kInfo) << "UDP segmentation offload refused (" << std::strerror(error)
                  << "): this path sends one datagram per packet from now on";
}

size_t UdpRoute::send(const PacketBatch& batch) {
  plan(batch, 0);
  size_t next = 0;  // into plan_
  size_t taken = 0;
  while (next < plan_.size()) {
    const size_t count = std::min(kMessagesPerCall, plan_.size() - next);
    const int result = sendMessages(batch, next, count);
    if (result > 0) {
      // sendmmsg stops at the first message it cannot send and returns how many went before it.
      // The next call then begins with that message, so a failure concerns plan_[next].
      for (int m = 0; m < result; ++m) taken += plan_[next + m].count;
      next += static_cast<size_t>(result);
      continue;
    }
    // Saved at once, since later calls such as logging may change errno.
    const int error = errno;
    if (result < 0 && error == EINTR) continue;
    lastError_ = error;
    if (result < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
      break;  // send buffer full: the rest is lost, as the network would lose it
    }
    if (plan_[next].segmentSize && (error == EIO || error == EINVAL)) {
      stopSegmenting(error);
      // Read before plan() replaces plan_. Packets counted so far stay in taken, and next restarts
      // at 0 because the new plan begins at the refused message's first packet.
      const size_t from = plan_[next].first;
      plan(batch, from);  // the rest of the batch as plain datagrams
      next = 0;
      continue;
    }
    ++next;  // this message is refused; the ones after it may still go
  }
  return taken;
}

bool UdpRoute::send(const uint8_t* data, size_t size) {
  ssize_t result;
  do {
    result =
        sendto(fd_, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer_), peerSize_);
  } while (result < 0 && errno == EINTR);
  if (result < 0) lastError_ = errno;
  return result == static_cast<ssize_t>(size);
}

}  // namespace janus
}  // namespace lumo
