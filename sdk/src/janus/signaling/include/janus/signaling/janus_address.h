// The server address of the Janus backend:
//   janus://[USER:PASSWORD@]HOST[:PORT][?key=value&...]     Janus HTTP API (port 8088)
//   janus+ws://[USER:PASSWORD@]HOST[:PORT][?key=value&...]  Janus WebSocket API (port 8188)
// USER and PASSWORD (percent-encoded) go with every request as HTTP Basic
// authentication, for a Janus behind an authenticating proxy; they are
// never shown (see withoutPassword).
// Parameters:
//   ice=NAME,NAME   interfaces (by name) or addresses our ICE gathers on
//                   (default: every interface)
//   publishers=N    publisher limit of the rooms this run creates (default 16)
#ifndef SDK_JANUS_JANUS_ADDRESS_H_
#define SDK_JANUS_JANUS_ADDRESS_H_

#include <string>
#include <vector>

namespace lumo {
namespace janus {

struct JanusAddress {
  bool websocket = false;
  std::string host;
  int port = 0;
  std::string user;  // empty: no authentication
  std::string password;
  std::vector<std::string> iceInterfaces;  // empty: all
  int publishers = 16;

  std::string httpBase() const;  // http://HOST:PORT/janus
  std::string wsUrl() const;     // ws://HOST:PORT/
};

// True for an address with the janus:// or janus+ws:// scheme.
bool isJanusAddress(const std::string& address);
// False with a message naming what is wrong; *inParameters (when given)
// tells whether it is in the ?key=value parameters rather than the address.
bool parseJanusAddress(const std::string& address, JanusAddress* out, std::string* message,
                       bool* inParameters = nullptr);

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_JANUS_ADDRESS_H_
