// What a URL names: its scheme ("rtsp" of "rtsp://host/x"), and whether it
// is a live stream. A local file is never live, whatever its name begins
// with ("rtsp_cam1_recording.mp4").
#ifndef CLIPDECK_SDK_PLAYER_URL_SCHEME_H_
#define CLIPDECK_SDK_PLAYER_URL_SCHEME_H_

#include <string>

// The lower-case scheme of "scheme://...", or "" when the text has none.
std::string urlScheme(const std::string& url);
// A live stream: an rtsp, rtmp, rtp, srt or udp URL, an .sdp file (it
// describes RTP streams sent live), or an http(s) URL of an .m3u8 playlist.
bool isLiveUrl(const std::string& url);
// Read over the network: any "scheme://" but "file://", and an .sdp file
// (the RTP streams it describes). Opening such an input may block for long.
bool isNetworkUrl(const std::string& url);

#endif  // CLIPDECK_SDK_PLAYER_URL_SCHEME_H_
