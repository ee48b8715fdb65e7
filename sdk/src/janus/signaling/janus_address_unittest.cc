#include "janus/signaling/janus_address.h"

#include <gtest/gtest.h>

namespace lumo {
namespace janus {
namespace {

TEST(JanusAddressTest, ReadsSchemesPortsAndParameters) {
  JanusAddress a;
  std::string error;
  ASSERT_TRUE(parseJanusAddress("janus://10.1.2.3", &a, &error)) << error;
  EXPECT_FALSE(a.websocket);
  EXPECT_EQ(a.httpBase(), "http://10.1.2.3:8088/janus");
  ASSERT_TRUE(
      parseJanusAddress("janus+ws://host-1:9000/?ice=eth0,10.0.0.1&publishers=5", &a, &error))
      << error;
  EXPECT_TRUE(a.websocket);
  EXPECT_EQ(a.wsUrl(), "ws://host-1:9000/");
  EXPECT_EQ(a.iceInterfaces, (std::vector<std::string>{"eth0", "10.0.0.1"}));
  EXPECT_EQ(a.publishers, 5);
  EXPECT_TRUE(a.user.empty());
}

TEST(JanusAddressTest, ReadsUserAndPassword) {
  JanusAddress a;
  std::string error;
  ASSERT_TRUE(parseJanusAddress("janus://alice:p%40ss:w@host:9000?publishers=3", &a, &error))
      << error;
  EXPECT_EQ(a.user, "alice");
  EXPECT_EQ(a.password, "p@ss:w");
  EXPECT_EQ(a.host, "host");
  EXPECT_EQ(a.port, 9000);
  EXPECT_EQ(a.httpBase(), "http://host:9000/janus");  // what is logged carries neither
  // Errors about the rest of the address do not show the password.
  for (const char* bad : {"janus://alice:s3cret@ho st", "janus://alice:s3cret@host:x",
                          "janus://alice:s3cret%4@host"}) {
    EXPECT_FALSE(parseJanusAddress(bad, &a, &error)) << bad;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
  }
}

TEST(JanusAddressTest, RefusesWhatIsNotAnAddress) {
  // inParameters: the fault is in the ?key=value part, not the address.
  const struct {
    const char* address;
    const char* message;
    bool inParameters;
  } cases[] = {
      {"http://host", "expected janus://", false},
      {"janus://", "bad host", false},
      {"janus://ho st:80", "bad host", false},
      {"janus://host:0", "bad port", false},
      {"janus://host:99999", "bad port", false},
      {"janus://host:80x", "bad port", false},
      {"janus://host?ice=", "parameter ice", true},
      {"janus://host?ice=a;b", "parameter ice", true},
      {"janus://host?publishers=0", "parameter publishers", true},
      {"janus://host?colour=red", "unknown parameter \"colour\"", true},
  };
  for (const auto& c : cases) {
    JanusAddress a;
    std::string error;
    bool inParameters = !c.inParameters;
    EXPECT_FALSE(parseJanusAddress(c.address, &a, &error, &inParameters)) << c.address;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.address << ": " << error;
    EXPECT_EQ(inParameters, c.inParameters) << c.address;
  }
}

}  // namespace
}  // namespace janus
}  // namespace lumo
