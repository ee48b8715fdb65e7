/*
 * Runs external commands and uses them to build throwaway Linux networks for tests. create()
 * clears namespaces left by dead processes, then setUp() makes a namespace and a veth pair with a
 * private /30. addUnreachableInterface() and addLoadMachines() extend that network and rely on the
 * names and addresses setUp() chose. Flags and lists in the object record what has been made, so a
 * step that fails returns false and leaves removal to the destructor.
 */
#include "janus/signaling/testing/test_network_testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace lumo_test {
namespace {

// removeStaleNamespaces() skips exactly five characters to reach the process id, so a prefix of
// another length needs that offset changed too.
constexpr const char* kNamePrefix = "lumoj";

std::atomic<int> g_networks{0};

// Signal 0 delivers nothing and just tests for the process; EPERM means it exists but belongs to
// another user.
bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Namespaces of earlier test processes that were killed before cleaning up.
void removeStaleNamespaces() {
  std::string list;
  if (runCommand({"ip", "netns", "list"}, &list) != 0) return;
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    // A listed line can read "lumoj1234-0d (id: 3)"; the cut at the space leaves the name, and
    // atol() below stops at the dash and yields 1234.
    const std::string name = line.substr(0, line.find(' '));
    if (name.rfind(kNamePrefix, 0) != 0) continue;
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + 5));
    if (owner > 0 && !processAlive(owner)) {
      std::string ignored;
      runCommand({"ip", "netns", "delete", name}, &ignored);
    }
  }
}

}  // namespace

// Forks and execs argv, then polls its output and exit every 5 ms. A program that cannot be
// executed gives 127, while -1 stands for a failed pipe or fork, a time-out or death by a signal.
// With an empty argv or a failed pipe or fork, *output keeps its old contents.
int runCommand(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
  int pipeFds[2];
  // O_CLOEXEC keeps the pipe ends out of programs that other threads start meanwhile; the copies
  // dup2() makes on 1 and 2 stay open across exec.
  if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(pipeFds[1]);
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  output->clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  bool done = false;
  // The pipe is emptied before each check for exit: a child whose output filled it would otherwise
  // block in write and never finish.
  while (!done) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, n);
    done = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!done && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(pipeFds[0]);
      return -1;
    }
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, n);
  ::close(pipeFds[0]);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<TestNetwork> TestNetwork::create(std::string* error) {
  if (::geteuid() != 0) {
    *error = "network namespaces need root";
    return nullptr;
  }
  removeStaleNamespaces();
  std::unique_ptr<TestNetwork> network(new TestNetwork());
  if (!network->setUp(error)) return nullptr;  // the destructor removes what was made
  return network;
}

bool TestNetwork::setUp(std::string* error) {
  const int pid = static_cast<int>(::getpid());
  const int serial = g_networks.fetch_add(1);
  name_ = std::string(kNamePrefix) + std::to_string(pid) + "-" + std::to_string(serial);
  // Linux allows 15 characters in an interface name. The tag takes at most 8 (99999x99), so "lj",
  // the tag and a role letter come to 11 and leave 4 for a machine number.
  tag_ = std::to_string(pid % 100000) + "x" + std::to_string(serial % 100);
  hostIf_ = "lj" + tag_ + "h";
  peerIf_ = "lj" + tag_ + "n";
  // One /30 of 10.231.0.0/16 per network, chosen by process and serial
  // number; one already on the host is skipped.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int index = (pid * 13 + serial * 7 + attempt) % 16384;
    const std::string base =
        "10.231." + std::to_string(index / 64) + "." + std::to_string((index % 64) * 4);
    std::string used;
    runCommand({"ip", "-o", "addr", "show", "to", base + "/30"}, &used);
    if (!used.empty()) continue;
    const std::string prefix = base.substr(0, base.rfind('.') + 1);
    const int last = (index % 64) * 4;
    hostAddress_ = prefix + std::to_string(last + 1);
    peerAddress_ = prefix + std::to_string(last + 2);
    break;
  }
  if (hostAddress_.empty()) {
    *error = "no free test subnet";
    return false;
  }
  std::string out;
  auto run = [&](const std::vector<std::string>& argv) {
    if (runCommand(argv, &out) == 0) return true;
    *error = argv[0];
    for (size_t i = 1; i < argv.size(); ++i) *error += " " + argv[i];
    *error += ": " + out;
    return false;
  };
  if (!run({"ip", "netns", "add", name_})) return false;
  namespaceMade_ = true;
  if (!run({"ip", "link", "add", hostIf_, "type", "veth", "peer", "name", peerIf_})) return false;
  vethMade_ = true;
  // The peer end moves first: an interface loses its addresses when it changes namespace, and
  // afterwards it has to be configured through inside().
  return run({"ip", "link", "set", peerIf_, "netns", name_}) &&
         run({"ip", "addr", "add", hostAddress_ + "/30", "dev", hostIf_}) &&
         run({"ip", "link", "set", hostIf_, "up"}) &&
         run(inside({"ip", "addr", "add", peerAddress_ + "/30", "dev", peerIf_})) &&
         run(inside({"ip", "link", "set", peerIf_, "up"})) &&
         run(inside({"ip", "link", "set", "lo", "up"}));
}

bool TestNetwork::run(const std::vector<std::string>& argv, std::string* error) {
  std::string out;
  if (runCommand(argv, &out) == 0) return true;
  *error = argv[0];
  for (size_t i = 1; i < argv.size(); ++i) *error += " " + argv[i];
  *error += ": " + out;
  return false;
}

bool TestNetwork::addUnreachableInterface(std::string* error) {
  // The same /30 index as the server's subnet, in 10.232.0.0/16, which the
  // server's namespace has no route to; IPv6 from unique local prefixes
  // (nodad: usable at once).
  const std::string hostPart = hostAddress_.substr(hostAddress_.find('.', 3));  // ".a.b"
  deadAddress_ = "10.232" + hostPart;
  // Decimal digits serve as hexadecimal groups, so the process id is cut to four of them. Process
  // 1000 with serial 0 gives fd4c:1000:0::, and 1:x and 2:x below are two separate /112 subnets.
  const std::string v6 =
      "fd4c:" + std::to_string(::getpid() % 10000) + ":" + tag_.substr(tag_.find('x') + 1) + "::";
  deadName_ = name_ + "d";
  const std::string deadIf = "lj" + tag_ + "u";
  const std::string deadPeerIf = "lj" + tag_ + "v";
  auto inDead = [this](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"ip", "netns", "exec", deadName_});
    return argv;
  };
  if (!run({"ip", "netns", "add", deadName_}, error)) return false;
  deadMade_ = true;
  return run({"ip", "-6", "addr", "add", v6 + "1:1/112", "dev", hostIf_, "nodad"}, error) &&
         run(inside({"ip", "-6", "addr", "add", v6 + "1:2/112", "dev", peerIf_, "nodad"}), error) &&
         run({"ip", "link", "add", deadIf, "type", "veth", "peer", "name", deadPeerIf}, error) &&
         run({"ip", "link", "set", deadPeerIf, "netns", deadName_}, error) &&
         run({"ip", "addr", "add", deadAddress_ + "/30", "dev", deadIf}, error) &&
         run({"ip", "-6", "addr", "add", v6 + "2:1/112", "dev", deadIf, "nodad"}, error) &&
         run({"ip", "link", "set", deadIf, "up"}, error) &&
         run(inDead({"ip", "link", "set", deadPeerIf, "up"}), error);
}

bool TestNetwork::addLoadMachines(int count, std::string* error) {
  // A /24 of 10.233.0.0/16 not on the host, by process and serial number.
  std::string prefix;
  for (int attempt = 0; attempt < 64 && prefix.empty(); ++attempt) {
    const std::string candidate =
        "10.233." + std::to_string((::getpid() * 13 + g_networks * 7 + attempt) % 256) + ".";
    std::string used;
    runCommand({"ip", "-o", "addr", "show", "to", candidate + "0/24"}, &used);
    if (used.empty()) prefix = candidate;
  }
  if (prefix.empty()) {
    *error = "no free subnet for the load machines";
    return false;
  }
  const std::string bridge = "lj" + tag_ + "b";
  const std::string gateway = prefix + "1";
  if (!run(inside({"ip", "link", "add", bridge, "type", "bridge"}), error) ||
      !run(inside({"ip", "addr", "add", gateway + "/24", "dev", bridge}), error) ||
      !run(inside({"ip", "link", "set", bridge, "up"}), error)) {
    return false;
  }
  // Machine i gets the address ending in 11 + i, so count may not exceed 244 (11 + 243 = 254). The
  // machines need no route, as the bridge address they talk to lies in their own /24.
  for (int i = 0; i < count; ++i) {
    const std::string machine = name_ + "m" + std::to_string(i);
    const std::string port = "lj" + tag_ + "p" + std::to_string(i);
    const std::string nic = "lj" + tag_ + "m" + std::to_string(i);
    const std::string address = prefix + std::to_string(11 + i);
    auto onMachine = [&machine](std::vector<std::string> argv) {
      argv.insert(argv.begin(), {"ip", "netns", "exec", machine});
      return argv;
    };
    if (!run({"ip", "netns", "add", machine}, error)) return false;
    machines_.push_back(machine);  // removed by the destructor, with its veth
    machineAddresses_.push_back(address);
    if (!run({"ip", "link", "add", port, "netns", name_, "type", "veth", "peer", "name", nic,
              "netns", machine},
             error) ||
        !run(inside({"ip", "link", "set", port, "master", bridge}), error) ||
        !run(inside({"ip", "link", "set", port, "up"}), error) ||
        !run(onMachine({"ip", "addr", "add", address + "/24", "dev", nic}), error) ||
        !run(onMachine({"ip", "link", "set", nic, "up"}), error) ||
        !run(onMachine({"ip", "link", "set", "lo", "up"}), error)) {
      return false;
    }
  }
  // From now on the server listens on the bridge, which the host reaches
  // through its veth (the route goes with the veth).
  if (!run({"ip", "route", "add", prefix + "0/24", "via", peerAddress_, "dev", hostIf_}, error)) {
    return false;
  }
  // Set last: until the whole bridge network is up, serverAddress() and serverInterface() keep
  // naming the veth.
  bridgeAddress_ = gateway;
  bridge_ = bridge;
  return true;
}

// Undoes what was made and ignores failures; the machines go first and the server's namespace
// last. Deleting the host end of the veth also removes its peer end and the routes through it.
TestNetwork::~TestNetwork() {
  std::string ignored;
  for (const std::string& machine : machines_)
    runCommand({"ip", "netns", "delete", machine}, &ignored);
  if (deadMade_) runCommand({"ip", "netns", "delete", deadName_}, &ignored);  // and its veth
  if (vethMade_) runCommand({"ip", "link", "delete", hostIf_}, &ignored);
  if (namespaceMade_) runCommand({"ip", "netns", "delete", name_}, &ignored);
}

std::vector<std::string> TestNetwork::inside(const std::vector<std::string>& argv) const {
  std::vector<std::string> full = {"ip", "netns", "exec", name_};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

bool TestNetwork::setInboundLoss(int percent) {
  std::string out;
  // Removing the old table first makes a new call replace the loss instead of adding to it; when
  // there is no table yet, the error is ignored.
  runCommand(inside({"nft", "delete", "table", "inet", "lumoloss"}), &out);
  if (percent <= 0) return true;
  // The loss is per packet: the host side segments UDP_SEGMENT sends itself
  // before they cross the veth, so that the rule below sees each datagram
  // (a segmented send would otherwise cross whole and be dropped as a run).
  if (runCommand({"ethtool", "-K", hostIf_, "tx-udp-segmentation", "off"}, &out) != 0) {
    return false;
  }
  // numgen yields 0 to 99, so 5 percent drops the values 0 to 4. The rule matches peerIf_, which
  // leaves UDP arriving from load machines on the bridge untouched.
  const std::string rules =
      "table inet lumoloss {\n"
      " chain input {\n  type filter hook input priority 0;\n  iifname \"" +
      peerIf_ + "\" meta l4proto udp numgen random mod 100 < " + std::to_string(percent) +
      " drop\n }\n}\n";
  return runCommand(inside({"nft", rules}), &out) == 0;
}

}  // namespace lumo_test
