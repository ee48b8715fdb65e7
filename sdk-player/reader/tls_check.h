// Certificate and host-name checks of every TLS connection an input opens
// (https, tls, rtmps), against the system's CA store. FFmpeg checks nothing
// unless told: the options are added to the input's own open and to each
// nested one (an HLS playlist's segments and reloads), which FFmpeg opens
// with options of its own choosing.
#ifndef CLIPDECK_SDK_PLAYER_TLS_CHECK_H_
#define CLIPDECK_SDK_PLAYER_TLS_CHECK_H_

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// Debian's bundle of the system's trusted certificates.
extern const char kSystemCaFile[];

// Makes every open of ic (through its io_open) check TLS peers.
void checkTlsPeers(AVFormatContext* ic);

// Whether the URL's scheme runs over TLS.
bool usesTls(const std::string& url);

#endif  // CLIPDECK_SDK_PLAYER_TLS_CHECK_H_
