// The pump runs each context's socket sources when their descriptor is
// readable and its timers when due, on the shared loop, and keeps watching
// the right context when descriptor numbers are reused.
#include "janus/webrtc/context_pump.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "janus/webrtc/ice_loop.h"

namespace lumo {
namespace janus {
namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A UDP socket on 127.0.0.1 whose source in a pumped context counts and
// drains what arrives.
class CountingSocket {
 public:
  explicit CountingSocket(GMainContext* context) {
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    socket_ =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
    g_socket_set_blocking(socket_, FALSE);
    EXPECT_TRUE(g_socket_bind(socket_, any, TRUE, nullptr));
    g_object_unref(any);
    g_object_unref(loopback);
    source_ = g_socket_create_source(socket_, G_IO_IN, nullptr);
    g_source_set_callback(source_, G_SOURCE_FUNC(drain), this, nullptr);
    g_source_attach(source_, context);
  }
  ~CountingSocket() { close(); }
  void close() {
    if (source_) {
      g_source_destroy(source_);
      g_source_unref(source_);
      source_ = nullptr;
    }
    if (socket_) {
      g_socket_close(socket_, nullptr);
      g_object_unref(socket_);
      socket_ = nullptr;
    }
  }
  int fd() const { return g_socket_get_fd(socket_); }
  void sendTo(int count) {
    GSocketAddress* address = g_socket_get_local_address(socket_, nullptr);
    for (int i = 0; i < count; ++i) g_socket_send_to(socket_, address, "x", 1, nullptr, nullptr);
    g_object_unref(address);
  }

  std::atomic<int> received{0};

 private:
  static gboolean drain(GSocket* socket, GIOCondition, gpointer self) {
    char buffer[2048];
    while (g_socket_receive(socket, buffer, sizeof buffer, nullptr, nullptr) > 0) {
      static_cast<CountingSocket*>(self)->received++;
    }
    return G_SOURCE_CONTINUE;
  }

  GSocket* socket_ = nullptr;
  GSource* source_ = nullptr;
};

struct Pumped {
  explicit Pumped(IceLoop& loop) : loop(loop), context(ContextPump::pumpedContext()) {}
  ~Pumped() {
    loop.runSync([this] {
      if (id) loop.pump().remove(id);
      socket.reset();
    });
    g_main_context_unref(context);
  }
  void start() {
    loop.runSync([this] {
      socket = std::make_unique<CountingSocket>(context);
      id = loop.pump().add(context);
    });
  }
  IceLoop& loop;
  GMainContext* context;
  uint32_t id = 0;
  std::unique_ptr<CountingSocket> socket;
};

TEST(ContextPumpThreadTest, RunsReadableSocketsAndDueTimersOfEachContext) {
  std::shared_ptr<IceLoop> loop = IceLoop::shared();
  ASSERT_TRUE(loop->pump().ok());
  Pumped a(*loop), b(*loop);
  a.start();
  b.start();
  a.socket->sendTo(3);
  ASSERT_TRUE(waitFor([&] { return a.socket->received == 3; }));
  EXPECT_EQ(b.socket->received, 0);

  // A timer added from another thread runs once the pump has looked again.
  std::atomic<int> fired{0};
  GSource* timer = g_timeout_source_new(20);
  g_source_set_callback(
      timer,
      [](gpointer count) -> gboolean {
        static_cast<std::atomic<int>*>(count)->fetch_add(1);
        return G_SOURCE_REMOVE;
      },
      &fired, nullptr);
  g_source_attach(timer, b.context);
  g_source_unref(timer);
  loop->runSync([&] { loop->pump().refresh(b.id); });
  EXPECT_TRUE(waitFor([&] { return fired == 1; }, 500));

  // A removed context is not run any more.
  loop->runSync([&] { loop->pump().remove(a.id); });
  a.id = 0;
  a.socket->sendTo(2);
  b.socket->sendTo(1);
  ASSERT_TRUE(waitFor([&] { return b.socket->received == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(a.socket->received, 3);
}

// A reader takes the readable socket's datagrams itself, and hears when the
// context ran a timer (the agent may await an answer it must read itself).
class Reader : public ContextPump::DirectReader {
 public:
  bool readReady(int fd) override {
    char buffer[64];
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) read++;
    return true;
  }
  void timersRan() override { timers++; }
  std::atomic<int> read{0};
  std::atomic<int> timers{0};
};

TEST(ContextPumpThreadTest, ReaderTakesTheSocketAndHearsOfTimers) {
  std::shared_ptr<IceLoop> loop = IceLoop::shared();
  Pumped pumped(*loop);
  Reader reader;
  loop->runSync([&] {
    pumped.socket = std::make_unique<CountingSocket>(pumped.context);
    pumped.id = loop->pump().add(pumped.context, &reader);
  });
  pumped.socket->sendTo(2);
  ASSERT_TRUE(waitFor([&] { return reader.read == 2; }));
  EXPECT_EQ(pumped.socket->received, 0);
  EXPECT_EQ(reader.timers, 0);
  GSource* timer = g_timeout_source_new(10);
  g_source_set_callback(
      timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(timer, pumped.context);
  g_source_unref(timer);
  loop->runSync([&] { loop->pump().refresh(pumped.id); });
  EXPECT_TRUE(waitFor([&] { return reader.timers == 1; }, 500));
}

// A socket closed in one context and a new one given the same descriptor
// number in another: the first context's next look must not take the
// descriptor out of the epoll set under the second.
TEST(ContextPumpThreadTest, ReusedDescriptorStaysWithItsNewContext) {
  std::shared_ptr<IceLoop> loop = IceLoop::shared();
  Pumped first(*loop), second(*loop);
  first.start();
  int oldFd = -1;
  loop->runSync([&] {
    oldFd = first.socket->fd();
    first.socket->close();
  });
  second.start();
  if (second.socket->fd() != oldFd) GTEST_SKIP() << "the descriptor number was not reused";
  loop->runSync([&] { loop->pump().refresh(first.id); });
  second.socket->sendTo(2);
  EXPECT_TRUE(waitFor([&] { return second.socket->received == 2; }));
}

}  // namespace
}  // namespace janus
}  // namespace lumo
