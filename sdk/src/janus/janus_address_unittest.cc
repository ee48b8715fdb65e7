/*
 * Checks parseJanusAddress by the URLs and parameters it yields for good addresses, and by the
 * error text for bad ones.
 */
#include "janus/janus_address.h"

#include <gtest/gtest.h>

namespace lumo {
namespace janus {
namespace {

TEST(JanusAddressTest, ReadsSchemesPortsAndParameters) {
  JanusAddress a;
  std::string error;
  ASSERT_TRUE(parseJanusAddress("janus://10.1.2.3", &a, &error)) << error;
  EXPECT_FALSE(a.websocket);
  // With no port or path given, 8088 and /janus are filled in.
  EXPECT_EQ(a.httpBase(), "http://10.1.2.3:8088/janus");
  // The same object is parsed into again, so this also shows that values from the first address
  // are replaced.
  ASSERT_TRUE(
      parseJanusAddress("janus+ws://host-1:9000/?ice=eth0,10.0.0.1&publishers=5", &a, &error))
      << error;
  EXPECT_TRUE(a.websocket);
  EXPECT_EQ(a.wsUrl(), "ws://host-1:9000/");
  EXPECT_EQ(a.iceInterfaces, (std::vector<std::string>{"eth0", "10.0.0.1"}));
  EXPECT_EQ(a.publishers, 5);
}

TEST(JanusAddressTest, RefusesWhatIsNotAnAddress) {
  const struct {
    const char* address;
    const char* message;
  } cases[] = {
      {"http://host", "expected janus://"},
      {"janus://", "bad host"},
      {"janus://ho st:80", "bad host"},
      {"janus://host:0", "bad port"},
      {"janus://host:99999", "bad port"},
      {"janus://host:80x", "bad port"},
      {"janus://host?ice=", "parameter ice"},
      {"janus://host?ice=a;b", "parameter ice"},
      {"janus://host?publishers=0", "parameter publishers"},
      {"janus://host?colour=red", "unknown parameter \"colour\""},
  };
  // The message is matched as a fragment, so the wording around it may change. Both ends of the
  // port range are covered: 0 is too low and 99999 is above 65535.
  for (const auto& c : cases) {
    JanusAddress a;
    std::string error;
    EXPECT_FALSE(parseJanusAddress(c.address, &a, &error)) << c.address;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.address << ": " << error;
  }
}

}  // namespace
}  // namespace janus
}  // namespace lumo
