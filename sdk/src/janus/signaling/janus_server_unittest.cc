// The Janus test fixture itself: the server comes up in its namespace with
// the configuration the test wrote, and everything is gone afterwards.
#include <gtest/gtest.h>

#include "janus/signaling/http_client.h"
#include "janus/signaling/testing/janus_server_testutil.h"

namespace lumo_test {
namespace {

TEST(JanusServerTest, StartsInItsNamespaceAndCleansUp) {
  std::string error;
  std::string namespaceName, hostIf;
  {
    auto network = TestNetwork::create(&error);
    if (!network) GTEST_SKIP() << error;
    namespaceName = network->name();
    hostIf = network->hostInterface();
    auto janus = JanusServer::start(*network, JanusServer::Options(), &error);
    ASSERT_TRUE(janus) << error;

    lumo::janus::HttpRequest info;
    info.url = janus->apiUrl() + "/info";
    const lumo::janus::HttpResponse answer = lumo::janus::sendHttp(info);
    ASSERT_TRUE(answer.ok()) << answer.error;
    const auto json = nlohmann::json::parse(answer.body);
    EXPECT_EQ(json["version_string"], "1.1.2");
    EXPECT_TRUE(json["plugins"].contains("janus.plugin.videoroom"));
    EXPECT_TRUE(json["transports"].contains("janus.transport.websockets"));

    // The Admin API answers with the secret, refuses without it.
    const nlohmann::json sessions = janus->admin({{"janus", "list_sessions"}});
    EXPECT_EQ(sessions["janus"], "success") << sessions.dump();
    lumo::janus::HttpRequest noSecret;
    noSecret.method = "POST";
    noSecret.url = "http://" + network->serverAddress() + ":7088/admin";
    noSecret.body = R"({"janus":"list_sessions","transaction":"x"})";
    const auto refused = nlohmann::json::parse(lumo::janus::sendHttp(noSecret).body);
    EXPECT_EQ(refused["janus"], "error");

    EXPECT_NE(janus->logText().find("VideoRoom"), std::string::npos);
  }
  std::string out;
  runCommand({"ip", "netns", "list"}, &out);
  EXPECT_EQ(out.find(namespaceName + " "), std::string::npos) << out;
  EXPECT_NE(runCommand({"ip", "link", "show", hostIf}, &out), 0) << "veth left behind";
}

}  // namespace
}  // namespace lumo_test
