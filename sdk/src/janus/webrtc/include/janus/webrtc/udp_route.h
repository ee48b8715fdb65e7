// The ICE-selected path of a connection as a plain UDP socket and peer
// address, so that the packets of a frame leave in one system call, without
// the ICE agent's lock. The socket is a duplicate of the agent's, so it
// stays valid however the agent closes its own.
//
// Where the kernel offers UDP segmentation offload, each run of packets of
// one size (a frame's FU-A fragments; the run may end with one shorter
// packet) is one message with a UDP_SEGMENT control message: the kernel cuts
// it into the same datagrams plain sends would make, walking its stack once
// per run. A run the kernel refuses to segment (EIO, EINVAL: no checksum
// offload on the path, a segment over the path's MTU) is sent again as
// plain datagrams, and the route sends plain from then on.
#ifndef SDK_JANUS_UDP_ROUTE_H_
#define SDK_JANUS_UDP_ROUTE_H_

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "janus/webrtc/packet_batch.h"

struct iovec;
struct mmsghdr;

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
  // stops at the first one it refuses for a full send buffer, and skips
  // one it refuses otherwise). One caller at a time.
  size_t send(const PacketBatch& batch);
  // One datagram; false when the kernel refused it.
  bool send(const uint8_t* data, size_t size);

  // Whether runs of equal packets still leave as one segmented message.
  bool segmenting() const { return segmenting_; }
  // The errno of the last packet the kernel refused (0: none yet).
  int lastError() const { return lastError_; }

 private:
  UdpRoute(int fd, const sockaddr_storage& peer, socklen_t peerSize, bool segmenting);

  // One message of the next send: packets [first, first + count), cut by
  // the kernel into segmentSize pieces when segmentSize is not 0.
  struct Message {
    size_t first = 0;
    size_t count = 0;
    uint16_t segmentSize = 0;
  };
  // The messages for the batch's packets from first on.
  void plan(const PacketBatch& batch, size_t first);
  // Sends plan_[from, from + count); what sendmmsg returned, errno set.
  int sendMessages(const PacketBatch& batch, size_t from, size_t count);
  void stopSegmenting(int error);

  const int fd_;
  sockaddr_storage peer_;
  const socklen_t peerSize_;
  bool segmenting_;
  int lastError_ = 0;
  // Kept from one send to the next, so a send allocates nothing once they
  // have grown to the largest batch.
  std::vector<Message> plan_;
  std::vector<iovec> vectors_;
  std::vector<mmsghdr> headers_;
  std::vector<uint8_t> controls_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_UDP_ROUTE_H_
