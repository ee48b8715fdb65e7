// The ICE-selected path of a connection as a plain UDP socket and peer
// address, so that the packets of a frame leave in one sendmmsg call,
// without the ICE agent's lock and one system call per packet. The socket
// is a duplicate of the agent's, so it stays valid however the agent
// closes its own.
#ifndef SDK_JANUS_UDP_ROUTE_H_
#define SDK_JANUS_UDP_ROUTE_H_

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "janus/packet_batch.h"

namespace lumo {
namespace janus {

class UdpRoute {
 public:
  // Null when the descriptor cannot be duplicated or the address is not
  // IPv4/IPv6.
  static std::unique_ptr<UdpRoute> create(int socketFd, const sockaddr* peer, socklen_t peerSize);
  ~UdpRoute();
  UdpRoute(const UdpRoute&) = delete;
  UdpRoute& operator=(const UdpRoute&) = delete;

  // Sends the batch's packets in order; the number the kernel took (it
  // stops at the first one it refuses, e.g. a full send buffer).
  size_t send(const PacketBatch& batch);
  // One datagram; false when the kernel refused it.
  bool send(const uint8_t* data, size_t size);

 private:
  UdpRoute(int fd, const sockaddr_storage& peer, socklen_t peerSize);
  const int fd_;
  sockaddr_storage peer_;
  const socklen_t peerSize_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_UDP_ROUTE_H_
