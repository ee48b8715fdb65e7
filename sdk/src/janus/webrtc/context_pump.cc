#include "janus/webrtc/context_pump.h"

#include <glib.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/sdk_log.h"

namespace lumo {
namespace janus {
namespace {

constexpr int kMaxEvents = 128;
// Ready descriptors are looked for again this many times per run while more
// keep arriving.
constexpr int kMaxRounds = 2;
// How long a busy pump lets packets gather before it runs again.
constexpr int64_t kGatherUs = 2000;
// Every context is also run now and then without a ready descriptor or due
// timer, in case a change in it went unnoticed.
constexpr unsigned int kSweepMs = 1000;

struct PumpSource {
  GSource base;
  ContextPump* pump;
};

uint32_t epollEventsOf(gushort events) {
  uint32_t mask = 0;
  if (events & G_IO_IN) mask |= EPOLLIN;
  if (events & G_IO_OUT) mask |= EPOLLOUT;
  if (events & G_IO_PRI) mask |= EPOLLPRI;
  return mask;
}

gushort conditionOf(uint32_t events) {
  gushort condition = 0;
  if (events & EPOLLIN) condition |= G_IO_IN;
  if (events & EPOLLOUT) condition |= G_IO_OUT;
  if (events & EPOLLPRI) condition |= G_IO_PRI;
  if (events & EPOLLERR) condition |= G_IO_ERR;
  if (events & EPOLLHUP) condition |= G_IO_HUP;
  return condition;
}

uint64_t tagOf(uint32_t id, int fd) { return (uint64_t{id} << 32) | static_cast<uint32_t>(fd); }

}  // namespace

GMainContext* ContextPump::pumpedContext() { return g_main_context_new(); }

int ContextPump::prepareSource(GSource* source, int* timeoutMs) {
  ContextPump* pump = reinterpret_cast<PumpSource*>(source)->pump;
  int64_t wake = pump->nextDueUs();
  if (pump->resumeAtUs_ >= 0 && (wake < 0 || pump->resumeAtUs_ < wake)) wake = pump->resumeAtUs_;
  if (wake < 0) {
    *timeoutMs = -1;
    return FALSE;
  }
  const int64_t left = wake - g_get_monotonic_time();
  *timeoutMs = left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
  return left <= 0;
}

int ContextPump::checkSource(GSource* source) {
  ContextPump* pump = reinterpret_cast<PumpSource*>(source)->pump;
  if (g_source_query_unix_fd(source, pump->epollTag_) & G_IO_IN) return TRUE;
  const int64_t now = g_get_monotonic_time();
  if (pump->resumeAtUs_ >= 0 && pump->resumeAtUs_ <= now) return TRUE;
  const int64_t due = pump->nextDueUs();
  return due >= 0 && due <= now;
}

int ContextPump::dispatchSource(GSource* source, int (*)(void*), void*) {
  ContextPump* pump = reinterpret_cast<PumpSource*>(source)->pump;
  const bool busy = pump->runReady();
  pump->runDue();
  pump->pause(busy);
  return G_SOURCE_CONTINUE;
}

// While packets keep coming, the pump leaves the epoll descriptor alone for
// a moment after each run, so that one wake-up takes in what arrived on many
// sockets meanwhile rather than a wake-up per socket; when a run found
// nothing, it waits on the descriptor again.
void ContextPump::pause(bool busy) {
  if (busy) {
    resumeAtUs_ = g_get_monotonic_time() + kGatherUs;
    if (!fdMuted_) fdMuted_ = gateEpoll(false);
  } else {
    resumeAtUs_ = -1;
    if (fdMuted_) fdMuted_ = !gateEpoll(true);
  }
}

bool ContextPump::gateEpoll(bool open) {
  epoll_event event{};
  event.events = open ? static_cast<uint32_t>(EPOLLIN) : 0u;
  return epoll_ctl(gate_, EPOLL_CTL_MOD, epoll_, &event) == 0;
}

ContextPump::ContextPump(GMainContext* loopContext)
    : epoll_(epoll_create1(EPOLL_CLOEXEC)), gate_(epoll_create1(EPOLL_CLOEXEC)) {
  epoll_event event{};
  event.events = EPOLLIN;
  if (epoll_ < 0 || gate_ < 0 || epoll_ctl(gate_, EPOLL_CTL_ADD, epoll_, &event) != 0) {
    LUMO_LOG(kWarning) << "epoll failed; ICE agents stay on the loop's own context";
    if (epoll_ >= 0) close(epoll_);
    if (gate_ >= 0) close(gate_);
    epoll_ = gate_ = -1;
    return;
  }
  static GSourceFuncs funcs = {prepareSource, checkSource, dispatchSource,
                               nullptr,       nullptr,     nullptr};
  source_ = g_source_new(&funcs, sizeof(PumpSource));
  reinterpret_cast<PumpSource*>(source_)->pump = this;
  // GLib takes the descriptor of a source that may not recurse out of the
  // loop's poll while it dispatches and puts it back after, waking the loop
  // each time (a write and an extra wake-up per run). The pump's dispatch
  // never iterates the loop, so it may run as a recursing source.
  g_source_set_can_recurse(source_, TRUE);
  epollTag_ = g_source_add_unix_fd(source_, gate_, G_IO_IN);
  g_source_attach(source_, loopContext);

  sweep_ = g_timeout_source_new(kSweepMs);
  g_source_set_callback(
      sweep_,
      [](gpointer self) -> gboolean {
        static_cast<ContextPump*>(self)->runSweep();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
  g_source_attach(sweep_, loopContext);
}

ContextPump::~ContextPump() {
  for (GSource* source : {source_, sweep_}) {
    if (!source) continue;
    g_source_destroy(source);
    g_source_unref(source);
  }
  for (auto& entry : entries_) g_main_context_unref(entry.second.context);
  if (epoll_ >= 0) close(epoll_);
  if (gate_ >= 0) close(gate_);
}

uint32_t ContextPump::add(GMainContext* context, DirectReader* reader) {
  if (epoll_ < 0) return 0;
  const uint32_t id = nextId_++;
  if (nextId_ == 0) nextId_ = 1;
  Entry& entry = entries_[id];
  entry.context = g_main_context_ref(context);
  entry.reader = reader;
  // A context with no source yet polls only its own wake-up descriptor. The
  // pump does not watch that one: it learns the context's timers after each
  // run.
  if (g_main_context_acquire(context)) {
    gint priority = 0;
    gint timeout = 0;
    GPollFD fds[4];
    g_main_context_prepare(context, &priority);
    if (g_main_context_query(context, priority, &timeout, fds, 4) == 1) entry.wakeupFd = fds[0].fd;
    g_main_context_release(context);
  }
  refresh(id);
  return id;
}

void ContextPump::refresh(uint32_t id) { iterate(id, {}); }

void ContextPump::remove(uint32_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  for (const auto& [fd, events] : it->second.watched) {
    auto owner = owners_.find(fd);
    if (owner == owners_.end() || owner->second != id) continue;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    owners_.erase(owner);
  }
  g_main_context_unref(it->second.context);
  entries_.erase(it);
}

bool ContextPump::runReady() {
  std::array<epoll_event, kMaxEvents> events;
  std::vector<std::pair<uint32_t, Ready>> batch;
  std::vector<Ready> ready;
  bool any = false;
  for (int round = 0; round < kMaxRounds; ++round) {
    const int n = epoll_wait(epoll_, events.data(), kMaxEvents, 0);
    if (n <= 0) return any;
    any = true;
    batch.clear();
    for (int i = 0; i < n; ++i) {
      const uint64_t tag = events[i].data.u64;
      batch.push_back({static_cast<uint32_t>(tag >> 32),
                       Ready{static_cast<int>(tag & 0xffffffffu), conditionOf(events[i].events)}});
    }
    std::sort(batch.begin(), batch.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < batch.size();) {
      const uint32_t id = batch[i].first;
      ready.clear();
      for (; i < batch.size() && batch[i].first == id; ++i) {
        if (!readDirectly(id, batch[i].second)) ready.push_back(batch[i].second);
      }
      if (!ready.empty()) iterate(id, ready);
    }
  }
  return any;
}

bool ContextPump::readDirectly(uint32_t id, const Ready& ready) {
  if ((ready.revents & (G_IO_ERR | G_IO_HUP)) || !(ready.revents & G_IO_IN)) return false;
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.reader) return false;
  return it->second.reader->readReady(ready.fd);
}

int64_t ContextPump::nextDueUs() {
  while (!due_.empty()) {
    const Due& top = due_.top();
    auto it = entries_.find(top.second);
    if (it != entries_.end() && it->second.dueUs == top.first) return top.first;
    due_.pop();
  }
  return -1;
}

void ContextPump::runDue() {
  const int64_t now = g_get_monotonic_time();
  // Each due context runs once here: one that stays due runs again at the
  // next wake-up rather than holding this one.
  std::vector<uint32_t> ids;
  while (true) {
    const int64_t due = nextDueUs();
    if (due < 0 || due > now) break;
    ids.push_back(due_.top().second);
    entries_[due_.top().second].dueUs = -1;
    due_.pop();
  }
  for (uint32_t id : ids) iterate(id, {});
}

void ContextPump::runSweep() {
  std::vector<uint32_t> ids;
  ids.reserve(entries_.size());
  for (const auto& entry : entries_) ids.push_back(entry.first);
  for (uint32_t id : ids) iterate(id, {});
}

void ContextPump::iterate(uint32_t id, const std::vector<Ready>& ready) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // A call-back may remove the entry (a peer closing): keep the context.
  GMainContext* context = g_main_context_ref(it->second.context);
  const int wakeupFd = it->second.wakeupFd;
  if (!g_main_context_acquire(context)) {
    g_main_context_unref(context);
    return;
  }
  PollSet poll;
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  poll.query(context, priority);
  if (!ready.empty()) {
    for (gint i = 0; i < poll.count; ++i) {
      for (const Ready& r : ready) {
        if (r.fd == poll.fds[i].fd) {
          poll.fds[i].revents |= r.revents & (poll.fds[i].events | G_IO_ERR | G_IO_HUP);
        }
      }
    }
  }
  if (g_main_context_check(context, priority, poll.fds, poll.count)) {
    if (ready.empty() && it->second.reader) it->second.reader->timersRan();
    g_main_context_dispatch(context);
    // What the context polls and its next timer after the call-backs.
    g_main_context_prepare(context, &priority);
    poll.query(context, priority);
  }
  g_main_context_release(context);
  g_main_context_unref(context);
  it = entries_.find(id);
  if (it == entries_.end()) return;
  if (!watchesExactly(it->second, poll.fds, poll.count, wakeupFd)) {
    std::vector<std::pair<int, uint32_t>> polled;
    for (gint i = 0; i < poll.count; ++i) {
      if (poll.fds[i].fd != wakeupFd) {
        polled.push_back({poll.fds[i].fd, epollEventsOf(poll.fds[i].events)});
      }
    }
    watch(id, polled);
    it = entries_.find(id);
  }
  // A due time kept is never later than the real one (running a context
  // early is harmless: it runs nothing and tells its next time), so only a
  // clearly earlier one goes on the heap.
  if (poll.timeout < 0) return;
  const int64_t due = g_get_monotonic_time() + int64_t{poll.timeout} * 1000;
  int64_t& kept = it->second.dueUs;
  if (kept >= 0 && due > kept - 1000) return;
  kept = due;
  due_.push({due, id});
}

void ContextPump::PollSet::query(GMainContext* context, int priority) {
  fds = small.data();
  count = g_main_context_query(context, priority, &timeout, fds, small.size());
  if (count > static_cast<int>(small.size())) {
    large.resize(count);
    fds = large.data();
    count = g_main_context_query(context, priority, &timeout, fds, count);
  }
  for (int i = 0; i < count; ++i) fds[i].revents = 0;
}

bool ContextPump::watchesExactly(const Entry& entry, const GPollFD* fds, int count,
                                 int skipFd) const {
  size_t distinct = 0;
  for (int i = 0; i < count; ++i) {
    if (fds[i].fd == skipFd) continue;
    bool repeated = false;
    gushort events = 0;
    for (int j = 0; j < count; ++j) {
      if (fds[j].fd != fds[i].fd) continue;
      repeated = repeated || j < i;
      events |= fds[j].events;
    }
    if (repeated) continue;
    auto w = entry.watched.find(fds[i].fd);
    if (w == entry.watched.end() || w->second != epollEventsOf(events)) return false;
    ++distinct;
  }
  return distinct == entry.watched.size();
}

void ContextPump::watch(uint32_t id, const std::vector<std::pair<int, uint32_t>>& polled) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  std::map<int, uint32_t> wanted;
  for (const auto& [fd, events] : polled) wanted[fd] |= events;
  std::map<int, uint32_t>& watched = it->second.watched;
  for (auto w = watched.begin(); w != watched.end();) {
    if (wanted.count(w->first)) {
      ++w;
      continue;
    }
    auto owner = owners_.find(w->first);
    if (owner != owners_.end() && owner->second == id) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, w->first, nullptr);
      owners_.erase(owner);
    }
    w = watched.erase(w);
  }
  for (const auto& [fd, events] : wanted) {
    auto w = watched.find(fd);
    if (w != watched.end() && w->second == events && owners_[fd] == id) continue;
    epoll_event event = {};
    event.events = events;
    event.data.u64 = tagOf(id, fd);
    // A descriptor number seen before may be a new socket now (the old one
    // closed and left epoll by itself): add it, or change what is there.
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0 &&
        epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) != 0) {
      LUMO_LOG(kWarning) << "epoll could not watch descriptor " << fd;
      watched.erase(fd);
      continue;
    }
    watched[fd] = events;
    owners_[fd] = id;
  }
}

}  // namespace janus
}  // namespace lumo
