// IMfs2Player::getFilePlayingInfo and its asynchronous form.
#include <string>

#include "comm/ffmpeg_log.h"
#include "comm/url_password.h"
#include "reader/ffmpplayer.h"
#include "reader/playing_info.h"
#include "reader/tls_check.h"
#include "reader/untimed_stream.h"
#include "reader/url_scheme.h"
#include "rtc_base/logging.h"
#include "rtc_base/timeutils.h"
#include "util/async_task_thread.h"
#include "util/ffmpeg.h"
#include "util/ffmpeg_ptr.h"

namespace {

int findVideoStream(AVFormatContext* ic) {
  int idx = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (idx >= 0) return idx;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return static_cast<int>(i);
  }
  return -1;
}

int findAudioStream(AVFormatContext* ic, int related) {
  int idx = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, related, nullptr, 0);
  if (idx >= 0) return idx;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  }
  return -1;
}

// A network input's open and probe end after the player's open time-out: a
// server that never answers does not hold the caller for ever.
constexpr uint32_t kOpenTimeoutMs = 16000;

int pastDeadline(void* opaque) {
  const uint32_t begin = *static_cast<const uint32_t*>(opaque);
  return rtc::Time() - begin > kOpenTimeoutMs ? 1 : 0;
}

}  // namespace

IMfs2Player::PlayingInfo IMfs2Player::getFilePlayingInfo(const std::string& file) {
  return getFileDetails(file).info;
}

IMfs2Player::FileDetails IMfs2Player::getFileDetails(const std::string& file) {
  // FFmpeg's messages (the format dump) go to the library's log, not to
  // stderr, also before the first player is created.
  installFFmpegLog();
  FileDetails details;
  PlayingInfo& info = details.info;
  info.realtime = FFmpegPlayer::is_realtime(file.c_str());
  RTC_LOG_F(LS_INFO) << hideUrlPasswords(file) << (info.realtime ? " realtime" : "");
  if (info.realtime) {
    info.has_audio = info.has_video = true;
    info.duration = 4294967295LL;
    return details;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    RTC_LOG_F(LS_ERROR) << "Could not allocate context.";
    return details;
  }
  const uint32_t begin = rtc::Time();
  if (isNetworkUrl(file)) raw->interrupt_callback = {pastDeadline, const_cast<uint32_t*>(&begin)};
  checkTlsPeers(raw);
  int rc = zarvo_avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
  if (rc < 0) {
    // avformat_open_input frees the context on failure.
    RTC_LOG_F(LS_ERROR) << "avformat_open_input failed. err:" << ffmpeg::err2str(rc);
    return details;
  }
  ffmpeg::InputContextPtr ic(raw);
  // Raw streams (G.722, ADTS...) have no duration in a header: FFmpeg's
  // probe estimates it, as ffprobe shows it.
  if (ic->duration == AV_NOPTS_VALUE || ic->duration == 0) {
    avformat_find_stream_info(ic.get(), nullptr);
  }
  av_dump_format(ic.get(), 0, hideUrlPasswords(file).c_str(), 0);
  int video = findVideoStream(ic.get());
  int audio = findAudioStream(ic.get(), video);
  if (ic->duration != 0 && ic->duration != AV_NOPTS_VALUE) info.duration = ic->duration / 1000;
  if (video >= 0 && info.duration == 0 && ic->streams[video]->duration == AV_NOPTS_VALUE &&
      !isNetworkUrl(file)) {
    const int64_t ms = scannedDurationMs(file, streamFrameRate(ic->streams[video]));
    if (ms > 0) info.duration = ms;
  }
  if (video >= 0) {
    fillPlayingInfo(info, ic->streams[video], false);
    details.video_codec = avcodec_get_name(ic->streams[video]->codecpar->codec_id);
    details.rotation = streamRotation(ic->streams[video]);
  }
  if (audio >= 0) {
    fillPlayingInfo(info, ic->streams[audio], true);
    details.audio_codec = avcodec_get_name(ic->streams[audio]->codecpar->codec_id);
  }
  return details;
}

std::string IMfs2Player::toString(const FileDetails& d) {
  std::string out = toString(d.info);
  if (!d.video_codec.empty()) out += " video:" + d.video_codec;
  if (d.rotation != 0) out += " rotation:" + std::to_string(d.rotation);
  if (!d.audio_codec.empty()) out += " audio:" + d.audio_codec;
  return out;
}

bool IMfs2Player::asyncGetFilePlayingInfo(const std::string& file,
                                          Cb_AsyncGetPlayingInfoResult cb) {
  if (file.empty() || !cb) return false;
  // The callback runs on a thread of its own ("task:" and a number), never
  // on the caller's; the task's destructor returns once it has run.
  AsyncTaskThread task([file, cb] { cb(file, 0, IMfs2Player::getFilePlayingInfo(file)); });
  return true;
}
