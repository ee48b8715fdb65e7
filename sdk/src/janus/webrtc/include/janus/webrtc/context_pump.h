// Drives many small GLib main contexts, one per ICE agent (its sockets and
// timers), from the shared loop. One epoll descriptor watches the descriptors
// of all of them and a heap holds their next timer; a wake-up of the loop
// runs only the contexts with a ready descriptor or a due timer, so the
// loop's per-wake-up work no longer grows with the number of peers (GLib
// prepares and checks every source of a context at each wake-up).
// A pumped context is made with pumpedContext(). The pump does not watch the
// context's own wake-up descriptor: it learns of sources and timers after
// each run of the context, on refresh() and at its sweep.
#ifndef SDK_JANUS_CONTEXT_PUMP_H_
#define SDK_JANUS_CONTEXT_PUMP_H_

#include <glib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumo {
namespace janus {

class ContextPump {
 public:
  // A new context for add(). It does not signal its wake-up descriptor on
  // every change of its sources (GLib's ownerless polling would: a write
  // nobody reads at each timer libnice sets).
  static GMainContext* pumpedContext();

  // Attaches the pump's source to loopContext (the loop need not run yet).
  explicit ContextPump(GMainContext* loopContext);
  ~ContextPump();
  ContextPump(const ContextPump&) = delete;
  ContextPump& operator=(const ContextPump&) = delete;

  // Takes a ready descriptor's datagrams itself instead of the context's
  // sources (loop thread).
  class DirectReader {
   public:
    // false: the descriptor is left to the context's sources this time.
    virtual bool readReady(int fd) = 0;
    // The context ran something other than its sockets (a timer of the
    // agent's, which may just have sent a request whose answer it awaits).
    virtual void timersRan() = 0;

   protected:
    ~DirectReader() = default;
  };

  // The calls below run on the loop thread only.
  // Starts pumping context (holds a reference to it); 0 when epoll failed.
  // reader, when given, is asked first about each ready descriptor until
  // remove().
  uint32_t add(GMainContext* context, DirectReader* reader = nullptr);
  // Runs the context once and takes in what its sources poll and when its
  // next timer is due (after changes made outside it).
  void refresh(uint32_t id);
  // Stops pumping; no dispatch of the context follows.
  void remove(uint32_t id);

  size_t size() const { return entries_.size(); }
  bool ok() const { return epoll_ >= 0; }

 private:
  struct Entry {
    GMainContext* context = nullptr;
    std::map<int, uint32_t> watched;  // descriptor -> epoll events registered for it
    int64_t dueUs = -1;               // next timer (monotonic), -1: none
    int wakeupFd = -1;                // the context's own, not watched
    DirectReader* reader = nullptr;
  };
  // One query of a context's poll descriptors.
  struct PollSet {
    void query(GMainContext* context, int priority);
    std::array<GPollFD, 8> small;
    std::vector<GPollFD> large;
    GPollFD* fds = nullptr;
    int count = 0;
    int timeout = -1;
  };
  using Due = std::pair<int64_t, uint32_t>;  // dueUs, id
  struct Ready {
    int fd;
    unsigned short revents;  // GIOCondition bits
  };

  static int prepareSource(GSource* source, int* timeoutMs);
  static int checkSource(GSource* source);
  static int dispatchSource(GSource* source, int (*)(void*), void*);
  // The earliest due time of a live entry, -1: none (drops stale ones).
  int64_t nextDueUs();
  bool runReady();  // true: some descriptor was ready
  // Whether the entry's reader took the ready descriptor's datagrams.
  bool readDirectly(uint32_t id, const Ready& ready);
  void runDue();
  void pause(bool busy);
  // Lets gate_ report epoll_ (open) or not; false when epoll refused.
  bool gateEpoll(bool open);
  void runSweep();
  // One prepare/query/check/dispatch round of the context, with ready as the
  // poll result; then the watched descriptors follow what it polls.
  void iterate(uint32_t id, const std::vector<Ready>& ready);
  bool watchesExactly(const Entry& entry, const GPollFD* fds, int count, int skipFd) const;
  void watch(uint32_t id, const std::vector<std::pair<int, uint32_t>>& polled);

  int epoll_ = -1;
  // What source_ polls: an epoll descriptor watching epoll_, except while
  // the pump lets packets gather. Muting it is one epoll_ctl; changing what
  // a GLib source polls would wake the loop once more each time.
  int gate_ = -1;
  GSource* source_ = nullptr;
  void* epollTag_ = nullptr;  // source_'s descriptor (gate_)
  int64_t resumeAtUs_ = -1;   // while busy: when to look at epoll again
  bool fdMuted_ = false;      // gate_ does not watch epoll_ meanwhile
  GSource* sweep_ = nullptr;
  uint32_t nextId_ = 1;
  std::unordered_map<uint32_t, Entry> entries_;
  std::unordered_map<int, uint32_t> owners_;  // descriptor -> entry that registered it
  // Due times, earliest first; an element whose entry is gone or has another
  // due time now is stale and dropped when it comes to the top.
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_CONTEXT_PUMP_H_
