/*
 * Performs one blocking HTTP request per call and returns its outcome as a value. sendHttp sets up
 * a fresh libcurl handle, and while curl_easy_perform runs on the caller's thread, libcurl calls
 * back into appendBody for received data and checkCancel for progress. The callbacks reach the
 * caller's state only through raw pointers to the sink and the cancel flag, so both must outlive
 * the transfer.
 */
#include "janus/signaling/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace lumo {
namespace janus {
namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
  std::string* body;
  size_t maxBytes;
  bool tooLarge = false;
};

// Returning less than given makes libcurl abandon the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* out) {
  auto* sink = static_cast<BodySink*>(out);
  const size_t bytes = size * count;
  // The subtraction cannot wrap, since the body starts empty and is never let past maxBytes. With
  // maxBytes 100 and 90 held, a chunk of 10 is taken and one of 11 ends the transfer.
  if (bytes > sink->maxBytes - sink->body->size()) {
    sink->tooLarge = true;
    return 0;
  }
  sink->body->append(data, bytes);
  return bytes;
}

// A nonzero result makes libcurl abort the transfer, which sendHttp then reports as an ordinary
// libcurl error.
int checkCancel(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(flag);
  return cancel && cancel->load() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpResponse sendHttp(const HttpRequest& request) {
  initCurlOnce();
  HttpResponse response;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    response.error = "libcurl could not start a transfer";
    return response;
  }
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // 0 would mean no time limit at all.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1, request.timeoutMs)));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
  BodySink sink{&response.body, request.maxBodyBytes};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // Refused at once when the answer announces its length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");  // test and LAN servers are reached directly
  if (!request.user.empty() || !request.password.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
  }
  if (request.cancel) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkCancel);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, request.cancel);
  }
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so request.body must stay unchanged until the transfer ends;
    // the explicit size lets it hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  const CURLcode code = curl_easy_perform(c);
  // Tested before the general failure, because a transfer stopped by appendBody would otherwise
  // show libcurl's write error instead of the size limit.
  if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    response.tooLarge = true;
    response.body.clear();
    response.error =
        "answer too large (more than " + std::to_string(request.maxBodyBytes) + " bytes)";
    return response;
  }
  if (code != CURLE_OK) {
    response.error = curl_easy_strerror(code);
    return response;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  // The body is kept beside the error, so a caller can still read what the server said with, say,
  // a 403.
  if (response.status != 200) response.error = "HTTP status " + std::to_string(response.status);
  return response;
}

}  // namespace janus
}  // namespace lumo
