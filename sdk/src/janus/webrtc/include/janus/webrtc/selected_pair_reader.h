// Reads the datagrams of an ICE agent's selected pair straight from its
// socket, many per system call, once the pair is chosen. Media and DTLS go
// to the handler; STUN (checks, consent, keep-alive answers) belongs to
// libnice. When the reader sees a STUN message (requests are retransmitted,
// so the one taken here is answered on its next try) and, for a shorter
// while, whenever the agent's timers ran (it may have sent a check or
// consent request, most runs send nothing), the reader steps aside: it then
// looks at each datagram before taking it, one at a time, and leaves the
// socket to the agent as soon as the next one is STUN. The remote's STUN message left so is what
// the agent waited for (the answer to its check, or the retransmitted
// request), and the reader is back in batches at once. A datagram from any
// other address than the pair's remote one makes the reader step aside too
// (the pair may have changed; libnice knows which sources to trust).
//
// Where the kernel offers UDP_GRO, the reader has it coalesce the remote's
// datagrams of one size into one buffer, split here by the segment size the
// kernel reports with it; a buffer without that report is one datagram. The
// socket is libnice's too, so coalescing is off whenever the agent may read
// it (stepped aside, or the pair no longer selected).
#ifndef SDK_JANUS_SELECTED_PAIR_READER_H_
#define SDK_JANUS_SELECTED_PAIR_READER_H_

#include <sys/socket.h>

#include <cstdint>
#include <functional>

namespace lumo {
namespace janus {

class SelectedPairReader {
 public:
  using Handler = std::function<void(uint8_t* data, unsigned int size)>;

  // The pair to read: its local socket and the remote address (loop thread).
  void select(int fd, const sockaddr* remote, socklen_t remoteSize);
  // The agent reads the socket from now on.
  void clear();
  // Long enough for a request's retransmission to come, or its answer.
  static constexpr int64_t kAsideUs = 500'000;
  // After the agent's timers ran: an answer from nearby is in by then; a
  // later one is taken, and the request's retransmission goes to the agent.
  static constexpr int64_t kAfterTimersUs = 20'000;
  // The agent may have sent a STUN request: until the answer is in (at most
  // forUs, never shortening an earlier step aside), the reader takes no
  // datagram without looking at it first.
  void stepAside(int64_t forUs = kAsideUs);
  bool steppedAside(int64_t nowUs) const { return nowUs < asideUntilUs_; }
  bool selected() const { return fd_ >= 0; }
  // Whether the kernel coalesces what the selected socket receives now.
  bool coalescing() const { return coalescing_; }

  enum class Result {
    kRead,       // read until the socket was empty (or for a fair share)
    kLeft,       // not this reader's socket, or STUN next while aside: the agent reads it
    kPairStale,  // a datagram came from elsewhere: select again, the agent reads meanwhile
  };
  // Reads fd while it is the selected socket; keepGoing is asked between
  // datagrams (the handler may close the connection).
  Result read(int fd, const Handler& handler, const std::function<bool()>& keepGoing);

 private:
  bool fromRemote(const sockaddr_storage& from, socklen_t size) const;
  void setCoalescing(bool on);
  // Stepped aside: one datagram at a time, up to the first that is not the
  // remote's media.
  Result readAside(int fd, const Handler& handler, const std::function<bool()>& keepGoing);
  // One datagram, or a coalesced run of them (segmentSize, 0 for none).
  // False when the reader stepped aside on it.
  bool handOn(uint8_t* data, unsigned int size, unsigned int segmentSize, const Handler& handler,
              const std::function<bool()>& keepGoing);

  int fd_ = -1;
  sockaddr_storage remote_ = {};
  socklen_t remoteSize_ = 0;
  int64_t asideUntilUs_ = 0;
  bool coalescable_ = false;  // the kernel took UDP_GRO on fd_
  bool coalescing_ = false;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_SELECTED_PAIR_READER_H_
