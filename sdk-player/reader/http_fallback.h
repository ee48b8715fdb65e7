// Opening an input with one retry over http when FFmpeg has no https
// protocol.
#ifndef CLIPDECK_SDK_PLAYER_HTTP_FALLBACK_H_
#define CLIPDECK_SDK_PLAYER_HTTP_FALLBACK_H_

#include <functional>

extern "C" {
#include <libavformat/avformat.h>
}

// Has avformat_open_input's arguments and contract.
typedef std::function<int(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                          AVDictionary** options)>
    OpenInputFn;

// Opens url with open; when that fails with AVERROR_PROTOCOL_NOT_FOUND and
// the URL begins with "https", opens the http form once more with the same
// options, on a new context that keeps the interrupt callback and flags of
// the first (FFmpeg frees a context whose open failed). The player does so
// only when its "play_http_fallback" option asks for it.
int openInputWithHttpFallback(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                              AVDictionary** options, const OpenInputFn& open);

#endif  // CLIPDECK_SDK_PLAYER_HTTP_FALLBACK_H_
