// A network namespace of its own joined to the host by a veth pair with
// private test addresses, for servers under test that must not see the
// host's other interfaces. Removed (namespace and veth) by the destructor.
#ifndef SDK_JANUS_TEST_NETWORK_TESTUTIL_H_
#define SDK_JANUS_TEST_NETWORK_TESTUTIL_H_

#include <memory>
#include <string>
#include <vector>

namespace lumo_test {

// Runs argv (no shell), waits at most timeoutMs; its stdout and stderr go
// to *output. Returns the exit status, or -1 when it could not run or was
// killed for taking too long.
int runCommand(const std::vector<std::string>& argv, std::string* output, int timeoutMs = 10000);

class TestNetwork {
 public:
  // Null (with the reason) when namespaces cannot be made here (not root).
  static std::unique_ptr<TestNetwork> create(std::string* error);
  ~TestNetwork();
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  const std::string& name() const { return name_; }
  const std::string& hostInterface() const { return hostIf_; }
  const std::string& hostAddress() const { return hostAddress_; }  // host end of the veth
  // Where the server listens: the namespace end of the veth, or with load
  // machines the bridge that joins them.
  const std::string& serverAddress() const {
    return bridgeAddress_.empty() ? peerAddress_ : bridgeAddress_;
  }
  const std::string& serverInterface() const { return bridge_.empty() ? peerIf_ : bridge_; }
  // argv that runs a command inside the namespace.
  std::vector<std::string> inside(const std::vector<std::string>& argv) const;
  // Drops percent of the UDP packets the namespace receives from the host
  // (0 removes the rule); false when nftables refused. (Janus keeps no
  // retransmission queue toward a receiver whose round trip rounds to 0 ms,
  // as on a veth pair, so loss is put on the way in.)
  bool setInboundLoss(int percent);
  // Makes the host look like a real machine's: an IPv6 address next to the
  // IPv4 one on the host end of the veth, and a second veth (to a namespace
  // of its own) with an IPv4 and an IPv6 address from which the server
  // cannot be reached. False with the reason.
  bool addUnreachableInterface(std::string* error);
  const std::string& unreachableAddress() const { return deadAddress_; }

  // Machines that load the server: `count` namespaces of their own, joined
  // with the server's namespace by a bridge in it (one veth each, addresses
  // from a private /24), on which the server then listens (serverAddress(),
  // serverInterface()); the host reaches it through the veth. Call it before
  // the server starts. False with the reason.
  bool addLoadMachines(int count, std::string* error);
  const std::vector<std::string>& loadMachines() const { return machines_; }  // namespaces
  const std::vector<std::string>& loadMachineAddresses() const { return machineAddresses_; }

 private:
  TestNetwork() = default;
  bool setUp(std::string* error);
  // Runs argv; false with the command and its output in *error.
  static bool run(const std::vector<std::string>& argv, std::string* error);

  std::string name_;
  std::string hostIf_;
  std::string peerIf_;
  std::string hostAddress_;
  std::string peerAddress_;
  std::string tag_;  // what this network's interface names share
  std::string deadName_;
  std::string deadAddress_;
  bool namespaceMade_ = false;
  bool vethMade_ = false;
  bool deadMade_ = false;
  std::string bridge_;
  std::string bridgeAddress_;
  std::vector<std::string> machines_;
  std::vector<std::string> machineAddresses_;
};

}  // namespace lumo_test

#endif  // SDK_JANUS_TEST_NETWORK_TESTUTIL_H_
