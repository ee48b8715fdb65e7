// The texts of IMfs2Player::toString.
#include <cstdarg>
#include <cstdio>

#include "comm/cominternal.h"
#include "comm/comutils.h"
#include "sdkplayer/imfs2player.h"

namespace {

// Appends one formatted piece of at most 127 characters.
void appendf(std::string& out, const char* fmt, ...) {
  // vsnprintf cuts longer text and still ends it with a null, so the long lines below are built
  // from several pieces, each with its own 127 characters.
  char buf[128];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  out += buf;
}

}  // namespace

std::string IMfs2Player::toString(const PlayingInfo& info) {
  std::string out;
  // A realtime input shows "..." in place of a duration.
  if (info.realtime) {
    out = "info:[duration:...";
  } else {
    appendf(out, "info:[duration:%s", time2str(static_cast<uint32_t>(info.duration)).c_str());
  }
  appendf(out, "- %s ", time2str(static_cast<uint32_t>(info.curpos)).c_str());
  if (info.has_audio) {
    // The "::" is needed because the member toString hides the global functions of that name. The
    // temporary strings live until the call ends, so their c_str() pointers stay valid.
    appendf(out, " [audio %s channel:%u samplerate:%u]", ::toString(info.acodec).c_str(),
            info.channel, info.samplerate);
  }
  if (info.has_video) {
    appendf(out, " [video %s %ux%u]", ::toString(info.vcodec).c_str(), info.width, info.height);
  }
  out += "]";
  return out;
}

std::string IMfs2Player::toString(const Stats& s) {
  std::string out;
  // An empty name becomes "play". ms_begin is divided by 1000 to give time2String seconds. The
  // bracket opened here is closed at the very end.
  appendf(out, "%s[start:%s ", s.name.empty() ? "play" : s.name.c_str(),
          zarvo::time2String(static_cast<unsigned long>(s.ms_begin / 1000), false).c_str());
  if (s.realtime) {
    appendf(out, "tranferd:%s", time2str(s.ms_tranferd).c_str());
  } else {
    appendf(out, "duration:%s tranferd:%s", time2str(s.ms_duration).c_str(),
            time2str(s.ms_tranferd).c_str());
  }
  // A medium without frames is left out altogether.
  if (s.framesum_audio != 0) {
    // Integer division drops the remainder: 127900 bit/s is shown as 127kbit/s.
    appendf(out, " [audio span:%s frame:%u fps:%u bps:%ukbit/s]",
            time2str(s.ms_duration_audio).c_str(), s.framesum_audio, s.fps_audio,
            s.bps_audio / 1000);
  }
  if (s.framesum_video != 0) {
    // Leaves its bracket open so that the dropped count, shown only when it is not 0, can go
    // inside it.
    appendf(out, " [video span:%s frame:%u fps:%u bps:%ukbit/s I-span:%u %ums",
            time2str(s.ms_duration_video).c_str(), s.framesum_video, s.fps_video,
            s.bps_video / 1000, s.ms_keyfspan_video, s.ms_cur2keyf_video);
    if (s.framesdrop_video != 0) appendf(out, " dropped:%u", s.framesdrop_video);
    out += "]";
  }
  out += "]";
  return out;
}
