// Shared helpers of the library: once-per-process set-up, text formatters for
// durations, byte counts, bit rates and codecs, codec and rotation mappings,
// and the program folder.
#ifndef CLIPDECK_COMM_COMINTERNAL_H_
#define CLIPDECK_COMM_COMINTERNAL_H_

#include <string>

#include "codec_types/codec_types.h"
#include "common_video/video_types.h"

// The first call initialises the kit's field trials, switches the log's time
// stamps and thread ids on and initialises FFmpeg's network layer. Later
// calls do nothing. Call it from one thread first.
void initUtil();

// "50000ms", "50s", "1:0s" (minutes:seconds), "1:0:0s" (hours:minutes:seconds).
std::string time2str(unsigned int ms);
// "1024b", "1.00k", "1.00m", "1.00g" (binary units).
std::string byte2str(unsigned long n);
// "1024kb", then "<mb>.<remaining kb>mb": 1.5 * 1048576 gives "1.512mb".
std::string bps2str(unsigned long n);
std::string ssrc2mid(unsigned int v);

// Four-character codec names ("pcm ", "opus", "vp8 ", "h264", ...), or "unknown".
std::string toString(zarvo::lumo::AudioCodec codec);
std::string toString(zarvo::lumo::VideoCodec codec);
// "<plname> <pltype> <plfreq> <channels> <pacsize> <rate>".
std::string toString(const zarvo::lumo::AudioCodecInst& inst);

// VP8, VP9, H264 and H265 map to the kit's types; anything else to H264.
webrtc::VideoCodecType VideoCodec_lumo2rtc(zarvo::lumo::VideoCodec codec);
// Any angle in degrees, negative too, down to the quarter turn it starts.
webrtc::VideoRotation rotation4int(int degrees);
int rotation2int(webrtc::VideoRotation rotation);

// Whether s ends with suffix (an empty suffix always does).
bool EndsWith(const std::string& s, const std::string& suffix);
// The running program's folder, with a trailing "/".
std::string getAppDir();

#endif  // CLIPDECK_COMM_COMINTERNAL_H_
