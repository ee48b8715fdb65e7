#include "rtc_base/sigslot.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace {

class Receiver : public sigslot::has_slots<> {
 public:
  void OnValue(int v) { values.push_back(v); }
  std::vector<int> values;
};

TEST(SigslotTest, ConnectedSlotsReceiveEveryEmit) {
  sigslot::signal<int> signal;
  Receiver a, b;
  signal.connect(&a, &Receiver::OnValue);
  signal.connect(&b, &Receiver::OnValue);
  signal(1);
  signal.disconnect(&a);
  signal(2);
  EXPECT_EQ(a.values, std::vector<int>({1}));
  EXPECT_EQ(b.values, std::vector<int>({1, 2}));
}

TEST(SigslotTest, EitherSideMayGoFirst) {
  auto signal = std::make_unique<sigslot::signal<int>>();
  {
    Receiver gone;
    signal->connect(&gone, &Receiver::OnValue);
  }
  EXPECT_TRUE(signal->is_empty()) << "a destroyed slot object disconnects itself";
  (*signal)(3);  // must not reach the destroyed receiver

  Receiver stays;
  signal->connect(&stays, &Receiver::OnValue);
  signal.reset();  // the receiver is told, and its destructor has nothing left to do
}

}  // namespace
