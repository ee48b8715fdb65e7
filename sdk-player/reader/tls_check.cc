/*
 * Replaces a format context's io_open with a wrapper that adds the certificate options whenever
 * the URL runs over TLS. checkTlsPeers saves the replaced function in one process-wide atomic,
 * through which the wrapper does the real open. It has to run before the input is opened, or that
 * first open goes past the wrapper.
 */
#include "tls_check.h"

#include <atomic>

#include "url_scheme.h"

const char kSystemCaFile[] = "/etc/ssl/certs/ca-certificates.crt";

namespace {

typedef int (*IoOpenFn)(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                        AVDictionary** options);

// FFmpeg's own io_open, the same for every context.
std::atomic<IoOpenFn> g_default_io_open{nullptr};

int ioOpenCheckingTls(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                      AVDictionary** options) {
  const IoOpenFn open = g_default_io_open.load();
  if (!open) return AVERROR(ENOSYS);
  if (url && usesTls(url)) {
    AVDictionary* own = nullptr;
    // The caller's options, when it passes none, stay none.
    AVDictionary** opts = options ? options : &own;
    // This replaces a tls_verify value the caller passed, while a ca_file already given is kept.
    av_dict_set(opts, "tls_verify", "1", 0);
    av_dict_set(opts, "ca_file", kSystemCaFile, AV_DICT_DONT_OVERWRITE);
    const int rc = open(s, pb, url, flags, opts);
    av_dict_free(&own);
    return rc;
  }
  return open(s, pb, url, flags, options);
}

}  // namespace

bool usesTls(const std::string& url) {
  const std::string scheme = urlScheme(url);
  return scheme == "https" || scheme == "tls" || scheme == "rtmps";
}

void checkTlsPeers(AVFormatContext* ic) {
  if (!ic || !ic->io_open || ic->io_open == ioOpenCheckingTls) return;
  IoOpenFn expected = nullptr;
  // Stored before the wrapper is installed, so the wrapper finds it set; later contexts leave the
  // first value in place.
  g_default_io_open.compare_exchange_strong(expected, ic->io_open);
  ic->io_open = ioOpenCheckingTls;
}
