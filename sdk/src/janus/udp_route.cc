/*
 * Sends UDP datagrams to one fixed peer, in batches through sendmmsg or singly through sendto.
 * create checks the address and duplicates the descriptor; the route owns that duplicate until its
 * destructor closes it. Neither send waits for buffer space, and both repeat a call that a signal
 * interrupted.
 */
#include "janus/udp_route.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumo {
namespace janus {
namespace {

constexpr size_t kMessagesPerCall = 64;

}  // namespace

std::unique_ptr<UdpRoute> UdpRoute::create(int socketFd, const sockaddr* peer, socklen_t peerSize) {
  // The size bound keeps the memcpy below inside the sockaddr_storage.
  if (!peer || (peer->sa_family != AF_INET && peer->sa_family != AF_INET6) ||
      peerSize > sizeof(sockaddr_storage)) {
    return nullptr;
  }
  const int fd = fcntl(socketFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_storage address{};
  std::memcpy(&address, peer, peerSize);
  return std::unique_ptr<UdpRoute>(new UdpRoute(fd, address, peerSize));
}

UdpRoute::UdpRoute(int fd, const sockaddr_storage& peer, socklen_t peerSize)
    : fd_(fd), peer_(peer), peerSize_(peerSize) {}

UdpRoute::~UdpRoute() { ::close(fd_); }

size_t UdpRoute::send(const PacketBatch& batch) {
  size_t next = 0;
  size_t taken = 0;
  while (next < batch.size()) {
    // With 150 packets and every call taken whole, the calls carry 64, 64 and 22.
    const size_t count = std::min(kMessagesPerCall, batch.size() - next);
    iovec vectors[kMessagesPerCall];
    mmsghdr messages[kMessagesPerCall];
    std::memset(messages, 0, sizeof(mmsghdr) * count);
    for (size_t i = 0; i < count; ++i) {
      const std::vector<uint8_t>& packet = batch[next + i];
      vectors[i].iov_base = const_cast<uint8_t*>(packet.data());
      vectors[i].iov_len = packet.size();
      messages[i].msg_hdr.msg_name = &peer_;
      messages[i].msg_hdr.msg_namelen = peerSize_;
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_DONTWAIT applies to this call alone; O_NONBLOCK would also change the caller's socket,
    // as duplicates share status flags.
    const int result = sendmmsg(fd_, messages, static_cast<unsigned int>(count), MSG_DONTWAIT);
    // sendmmsg fails only when its first message does. If 10 of 64 go out, the next call starts at
    // packet 10 and meets that packet's own error.
    if (result > 0) {
      next += static_cast<size_t>(result);
      taken += static_cast<size_t>(result);
    } else if (result < 0 && errno == EINTR) {
      continue;
    } else if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;  // send buffer full: the rest is lost, as the network would lose it
    } else {
      ++next;  // this packet is refused; the ones after it may still go
    }
  }
  return taken;
}

bool UdpRoute::send(const uint8_t* data, size_t size) {
  ssize_t result;
  do {
    result =
        sendto(fd_, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer_), peerSize_);
  } while (result < 0 && errno == EINTR);
  // An empty datagram that was sent gives 0, which equals size and counts as success.
  return result == static_cast<ssize_t>(size);
}

}  // namespace janus
}  // namespace lumo
