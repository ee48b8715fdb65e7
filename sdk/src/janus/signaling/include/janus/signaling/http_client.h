// Blocking HTTP requests through libcurl, for the Janus HTTP API.
#ifndef SDK_JANUS_HTTP_CLIENT_H_
#define SDK_JANUS_HTTP_CLIENT_H_

#include <atomic>
#include <string>

namespace lumo {
namespace janus {

struct HttpResponse {
  long status = 0;  // HTTP status; 0 when no answer came
  std::string body;
  std::string error;      // libcurl's text when the transfer failed
  bool tooLarge = false;  // the body went past maxBodyBytes (body is then empty)
  bool ok() const { return error.empty() && status == 200; }
};

struct HttpRequest {
  std::string method = "GET";  // or "POST"
  std::string url;
  std::string body;  // sent as application/json with POST
  int timeoutMs = 10000;
  int connectTimeoutMs = 3000;
  size_t maxBodyBytes = 1 << 20;  // a longer answer is abandoned
  std::string user;               // set: HTTP Basic authentication
  std::string password;
  const std::atomic<bool>* cancel = nullptr;  // set: the transfer is abandoned soon
};

// Never throws; a failure is in the response's error.
HttpResponse sendHttp(const HttpRequest& request);

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_HTTP_CLIENT_H_
