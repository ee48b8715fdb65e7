/*
 * Starts a real janus for a test and stops it again. launch writes a configuration into a fresh
 * temporary folder and forks janus inside the test network; waitReady then polls the HTTP API
 * until it answers or the process ends. Control requests go over HTTP to the admin port, and
 * handleInfos builds on them to walk sessions and handles. pid_ tells all methods whether there is
 * still a process to signal and reap, so it goes back to -1 as soon as the process has been reaped
 * while the object lives on.
 */
#include "janus/signaling/testing/janus_server_testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "janus/signaling/http_client.h"

namespace lumo_test {
namespace {

namespace fs = std::filesystem;
constexpr const char* kJanusLibDir = "/usr/lib/x86_64-linux-gnu/janus";
constexpr const char* kJanusBinary = "/usr/bin/janus";

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Only the modules a test needs, so start-up is quick and nothing else listens.
void linkModules(const fs::path& folder, const char* kind,
                 std::initializer_list<const char*> names) {
  // Creates the parent folder as well, so folder itself need not hold anything yet.
  fs::create_directories(folder / kind);
  for (const char* name : names) {
    fs::create_symlink(fs::path(kJanusLibDir) / kind / name, folder / kind / name);
  }
}

// All paths lead into the test's own folder, so janus loads just the modules linked there, and its
// log lands where logText reads it. The ice_enforce_list entry keeps ICE to the test network's
// interface.
std::string mainConfig(const fs::path& folder, const TestNetwork& network,
                       const JanusServer::Options& options) {
  std::ostringstream c;
  c << "general: {\n"
    << "  configs_folder = \"" << folder.string() << "\"\n"
    << "  plugins_folder = \"" << (folder / "plugins").string() << "\"\n"
    << "  transports_folder = \"" << (folder / "transports").string() << "\"\n"
    << "  events_folder = \"" << (folder / "events").string() << "\"\n"
    << "  loggers_folder = \"" << (folder / "loggers").string() << "\"\n"
    << "  log_to_file = \"" << (folder / "janus.log").string() << "\"\n"
    << "  debug_level = 4\n"
    << "  session_timeout = " << options.sessionTimeoutS << "\n"
    << "  admin_secret = \"" << options.adminSecret << "\"\n"
    << "}\n"
    << "media: {\n  rtp_port_range = \"20000-40000\"\n  ipv6 = "
    << (options.ipv6 ? "true" : "false") << "\n}\n"
    << "nat: {\n  ice_enforce_list = \"" << network.serverInterface() << "\"\n}\n";
  return c.str();
}

}  // namespace

std::unique_ptr<JanusServer> JanusServer::start(const TestNetwork& network, const Options& options,
                                                std::string* error) {
  if (::access(kJanusBinary, X_OK) != 0) {
    *error = "janus is not installed (Debian package 'janus')";
    return nullptr;
  }
  std::unique_ptr<JanusServer> server(new JanusServer());
  // On failure the unique_ptr destroys the half-started server, which stops the process, if there
  // is one, and removes the folder. The log is therefore copied into *error before that.
  if (!server->launch(network, options, error) || !server->waitReady(error)) return nullptr;
  return server;
}

bool JanusServer::launch(const TestNetwork& network, const Options& options, std::string* error) {
  address_ = network.serverAddress();
  adminSecret_ = options.adminSecret;
  // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
  char pattern[] = "/tmp/lumo-janus-XXXXXX";
  if (!::mkdtemp(pattern)) {
    *error = "no temporary folder";
    return false;
  }
  // Set as soon as the folder exists, so the destructor removes it even when a later step fails.
  folder_ = pattern;
  const fs::path folder(folder_);
  linkModules(folder, "plugins", {"libjanus_videoroom.so"});
  linkModules(folder, "transports", {"libjanus_http.so", "libjanus_websockets.so"});
  // Left empty on purpose of the configuration: janus finds no event handlers or loggers to load.
  fs::create_directories(folder / "events");
  fs::create_directories(folder / "loggers");
  writeFile(folder / "janus.jcfg", mainConfig(folder, network, options));
  writeFile(folder / "janus.plugin.videoroom.jcfg", "general: {\n}\n");
  writeFile(folder / "janus.transport.http.jcfg",
            "general: {\n  json = \"compact\"\n  base_path = \"/janus\"\n  http = true\n"
            "  port = " +
                std::to_string(kHttpPort) + "\n  ip = \"" + address_ +
                "\"\n}\n"
                "admin: {\n  admin_base_path = \"/admin\"\n  admin_http = true\n"
                "  admin_port = " +
                std::to_string(kAdminPort) + "\n  admin_ip = \"" + address_ + "\"\n}\n");
  // Admin requests over WebSocket stay off, as admin() uses the HTTP port.
  writeFile(folder / "janus.transport.websockets.jcfg",
            "general: {\n  json = \"compact\"\n  ws = true\n  ws_port = " +
                std::to_string(kWsPort) + "\n  ws_ip = \"" + address_ +
                "\"\n}\n"
                "admin: {\n  admin_ws = false\n}\n");
  // Built before the fork, so the child only has to collect pointers to the finished strings.
  const std::vector<std::string> argv = network.inside(
      {kJanusBinary, "-N", "-o", "-F", folder_, "-C", (folder / "janus.jcfg").string()});
  // The child makes itself leader of a new process group, so pid_ is also the group's number.
  // Signals to -pid_ then reach janus even if the command from network.inside runs it as a further
  // process.
  pid_ = ::fork();
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // janus dies with the test process, even when that one is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<char*> args;
    // execvp takes non-const pointers but does not change the strings.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Console output is dropped; what janus has to say is in its log file.
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and buffered output copied
    // from the test process; waitReady then sees the child end.
    _exit(127);
  }
  return true;
}

bool JanusServer::waitReady(std::string* error) {
  // The steady clock keeps the limit right when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG makes this a quick look: it returns 0 while the process runs and its pid once it has
    // ended, so a bad start is reported at once instead of after 15 s.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The process is reaped and its number may be given to another, so the destructor must not
      // signal it.
      pid_ = -1;
      *error = "janus exited at start; its log:\n" + logText();
      return false;
    }
    lumo::janus::HttpRequest probe;
    probe.url = apiUrl() + "/info";
    // Short limits let a probe that hangs fail soon and leave time for more tries before the
    // deadline.
    probe.timeoutMs = 1000;
    probe.connectTimeoutMs = 500;
    const lumo::janus::HttpResponse answer = lumo::janus::sendHttp(probe);
    // The body is checked too, so that an answer from something other than the Janus API does not
    // count as ready.
    if (answer.ok() && answer.body.find("\"server_info\"") != std::string::npos) {
      // The WebSocket transport comes up next to HTTP; give it a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *error = "janus did not answer within 15 s; its log:\n" + logText();
  return false;
}

JanusServer::~JanusServer() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Polls so that janus can end by itself after SIGTERM; after 5 s the whole group is killed,
    // and the waitpid that follows may block since SIGKILL cannot be ignored.
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Setting this variable to any value, even an empty one, keeps the configuration and log for a
  // look after the test.
  if (!folder_.empty() && !::getenv("LUMO_KEEP_JANUS_FOLDER")) {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

void JanusServer::kill() {
  // Makes a second call, or one after the process was reaped, do nothing; a pid of -1 must never
  // reach kill.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Makes running() false and lets the destructor skip the process. The folder stays until then,
  // so logText still works.
  pid_ = -1;
}

std::string JanusServer::httpUrl() const {
  return "janus://" + address_ + ":" + std::to_string(kHttpPort);
}
std::string JanusServer::wsUrl() const {
  return "janus+ws://" + address_ + ":" + std::to_string(kWsPort);
}
std::string JanusServer::apiUrl() const {
  return "http://" + address_ + ":" + std::to_string(kHttpPort) + "/janus";
}

// Takes the request by value, so the fields added and erased here do not touch the caller's
// object.
nlohmann::json JanusServer::admin(nlohmann::json request) const {
  request["admin_secret"] = adminSecret_;
  request["transaction"] = "t" + std::to_string(::rand());
  std::string path = "http://" + address_ + ":" + std::to_string(kAdminPort) + "/admin";
  // The Admin API addresses a session or handle by path, so the ids move out of the body:
  // session_id 5 with handle_id 7 posts to /admin/5/7. A handle_id without a session_id stays in
  // the body.
  if (request.contains("session_id")) {
    path += "/" + std::to_string(request["session_id"].get<uint64_t>());
    request.erase("session_id");
    if (request.contains("handle_id")) {
      path += "/" + std::to_string(request["handle_id"].get<uint64_t>());
      request.erase("handle_id");
    }
  }
  lumo::janus::HttpRequest http;
  http.method = "POST";
  http.url = path;
  http.body = request.dump();
  const lumo::janus::HttpResponse answer = lumo::janus::sendHttp(http);
  if (!answer.ok()) return nullptr;
  // With exceptions off, a body that is not JSON gives a discarded value. It is not an object, so
  // the is_object checks in handleInfos catch it as well as null.
  return nlohmann::json::parse(answer.body, nullptr, false);
}

// Asks once for the sessions, once per session for its handles and once per handle for its info.
// Sessions and handles may go away between these requests, so an answer without the expected field
// is skipped and the rest is still returned. The result is an empty array when the first request
// fails.
nlohmann::json JanusServer::handleInfos() const {
  nlohmann::json all = nlohmann::json::array();
  const nlohmann::json sessions = admin({{"janus", "list_sessions"}});
  if (!sessions.is_object() || !sessions.contains("sessions")) return all;
  for (const auto& session : sessions["sessions"]) {
    const nlohmann::json handles =
        admin({{"janus", "list_handles"}, {"session_id", session.get<uint64_t>()}});
    if (!handles.is_object() || !handles.contains("handles")) continue;
    for (const auto& handle : handles["handles"]) {
      nlohmann::json info = admin({{"janus", "handle_info"},
                                   {"session_id", session.get<uint64_t>()},
                                   {"handle_id", handle.get<uint64_t>()}});
      if (info.is_object() && info.contains("info")) all.push_back(info["info"]);
    }
  }
  return all;
}

// Reads the file afresh on each call, so it shows the log as written so far, and gives "" when
// there is no file yet.
std::string JanusServer::logText() const {
  std::ifstream in(fs::path(folder_) / "janus.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace lumo_test
