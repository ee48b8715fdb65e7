// Signals and slots: an object deriving from sigslot::has_slots<> can connect
// its member functions to a sigslot::signal<...>; either side may be
// destroyed first, and the connection goes with it.
//
//   class Listener : public sigslot::has_slots<> {
//    public:
//     void OnClosed(int code);
//   };
//   sigslot::signal<int> SignalClosed;
//   SignalClosed.connect(&listener, &Listener::OnClosed);
//   SignalClosed(0);
#ifndef KIT_RTC_BASE_SIGSLOT_H_
#define KIT_RTC_BASE_SIGSLOT_H_

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace sigslot {

class has_slots_interface;

// What a slot object needs to know of a signal it is connected to.
class signal_base_interface {
 public:
  virtual void slot_disconnect(has_slots_interface* slot) = 0;

 protected:
  virtual ~signal_base_interface() = default;
};

class has_slots_interface {
 public:
  virtual void signal_connect(signal_base_interface* sender) = 0;
  virtual void signal_disconnect(signal_base_interface* sender) = 0;

 protected:
  virtual ~has_slots_interface() = default;
};

// The locking policy: one re-entrant lock per object (a slot may disconnect
// itself while its signal is being emitted).
class multi_threaded_local {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

template <class mt_policy = multi_threaded_local>
class has_slots : public has_slots_interface {
 public:
  has_slots() = default;
  has_slots(const has_slots&) = delete;
  has_slots& operator=(const has_slots&) = delete;
  ~has_slots() override { disconnect_all(); }

  void signal_connect(signal_base_interface* sender) override {
    std::lock_guard<mt_policy> guard(lock_);
    senders_.insert(sender);
  }
  void signal_disconnect(signal_base_interface* sender) override {
    std::lock_guard<mt_policy> guard(lock_);
    senders_.erase(sender);
  }
  void disconnect_all() {
    std::set<signal_base_interface*> senders;
    {
      std::lock_guard<mt_policy> guard(lock_);
      senders.swap(senders_);
    }
    for (signal_base_interface* sender : senders) sender->slot_disconnect(this);
  }

 private:
  mt_policy lock_;
  std::set<signal_base_interface*> senders_;
};

template <class... Args>
class signal : public signal_base_interface {
 public:
  signal() = default;
  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;
  ~signal() override { disconnect_all(); }

  template <class Dest>
  void connect(Dest* dest, void (Dest::*method)(Args...)) {
    std::lock_guard<multi_threaded_local> guard(lock_);
    slots_.push_back({dest, [dest, method](Args... args) { (dest->*method)(args...); }});
    dest->signal_connect(this);
  }

  void disconnect(has_slots_interface* dest) {
    slot_disconnect(dest);
    dest->signal_disconnect(this);
  }

  void disconnect_all() {
    std::vector<Slot> slots;
    {
      std::lock_guard<multi_threaded_local> guard(lock_);
      slots.swap(slots_);
    }
    for (const Slot& s : slots) s.dest->signal_disconnect(this);
  }

  void slot_disconnect(has_slots_interface* dest) override {
    std::lock_guard<multi_threaded_local> guard(lock_);
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                                [dest](const Slot& s) { return s.dest == dest; }),
                 slots_.end());
  }

  // Calls every connected slot in connection order; a slot disconnected by
  // an earlier one during this call is skipped.
  void emit(Args... args) {
    std::lock_guard<multi_threaded_local> guard(lock_);
    std::vector<Slot> snapshot = slots_;
    for (const Slot& s : snapshot) {
      if (connected(s.dest)) s.call(args...);
    }
  }
  void operator()(Args... args) { emit(args...); }

  bool is_empty() {
    std::lock_guard<multi_threaded_local> guard(lock_);
    return slots_.empty();
  }

 private:
  struct Slot {
    has_slots_interface* dest;
    std::function<void(Args...)> call;
  };

  bool connected(has_slots_interface* dest) const {
    return std::any_of(slots_.begin(), slots_.end(),
                       [dest](const Slot& s) { return s.dest == dest; });
  }

  multi_threaded_local lock_;
  std::vector<Slot> slots_;
};

}  // namespace sigslot

#endif  // KIT_RTC_BASE_SIGSLOT_H_
