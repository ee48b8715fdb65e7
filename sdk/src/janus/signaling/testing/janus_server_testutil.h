// Debian's janus, started for a test inside a TestNetwork with a
// configuration written by the test: the VideoRoom plugin, the HTTP and
// WebSocket transports, the Admin API (HTTP, with a secret) and a log file.
// The destructor stops it (SIGTERM, then SIGKILL) and removes its folder.
#ifndef SDK_JANUS_JANUS_SERVER_TESTUTIL_H_
#define SDK_JANUS_JANUS_SERVER_TESTUTIL_H_

#include <sys/types.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "janus/signaling/testing/test_network_testutil.h"

namespace lumo_test {

class JanusServer {
 public:
  struct Options {
    int sessionTimeoutS = 60;
    std::string adminSecret = "test-admin-secret";
    // Candidates on the IPv6 addresses of the server's interface too.
    bool ipv6 = false;
  };

  // Null (with the reason) when janus is missing or does not answer within
  // a few seconds.
  static std::unique_ptr<JanusServer> start(const TestNetwork& network, const Options& options,
                                            std::string* error);
  ~JanusServer();
  JanusServer(const JanusServer&) = delete;
  JanusServer& operator=(const JanusServer&) = delete;

  static constexpr int kHttpPort = 8088;
  static constexpr int kWsPort = 8188;
  static constexpr int kAdminPort = 7088;

  std::string httpUrl() const;  // janus://ADDR:8088
  std::string wsUrl() const;    // janus+ws://ADDR:8188
  std::string apiUrl() const;   // http://ADDR:8088/janus
  // An Admin API request (the secret and a transaction are added); the
  // answer, or null JSON when none came.
  nlohmann::json admin(nlohmann::json request) const;
  // Every handle of every session, with its handle_info.
  nlohmann::json handleInfos() const;
  // Kills the server at once (SIGKILL); the destructor then only cleans up.
  void kill();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::string logText() const;

 private:
  JanusServer() = default;
  bool launch(const TestNetwork& network, const Options& options, std::string* error);
  bool waitReady(std::string* error);

  std::string address_;
  std::string folder_;
  std::string adminSecret_;
  pid_t pid_ = -1;
};

}  // namespace lumo_test

#endif  // SDK_JANUS_JANUS_SERVER_TESTUTIL_H_
