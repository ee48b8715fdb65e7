// Opening and reconnecting inputs.
#include "ffmpplayer.h"

#include <algorithm>
#include <cstring>

#include "comm/cominternal.h"
#include "comm/url_password.h"
#include "decode/av_decoder.h"
#include "playing_info.h"
#include "rtc_base/timeutils.h"
#include "tls_check.h"
#include "untimed_stream.h"
#include "url_scheme.h"
#include "util/ffmpeg.h"
#include "util/player_log.h"

namespace {

constexpr uint32_t kReadTimeoutMs = 5001;
constexpr int kErrNoStreams = 1009;
constexpr int kErrAllocContext = 1007;
constexpr int kErrOpenTimeout = 1014;
constexpr int kErrWrongStatus = 1015;
constexpr int kErrReadTimeout = 1016;
constexpr int kErrSetupFailed = 1001;
// A live input is being reconnected (a notice; the play goes on).
constexpr int kResultReconnecting = 1017;
constexpr int kReconnectFirstDelayMs = 500;
constexpr uint32_t kDefaultOpenTimeoutMs = 16000;
constexpr int kReconnectMaxDelayMs = 8000;

bool startsWith(const char* s, const char* prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

bool startsWith(const std::string& s, const char* prefix) { return startsWith(s.c_str(), prefix); }

bool endsWith(const char* s, const char* suffix) {
  const size_t n = strlen(s), m = strlen(suffix);
  return n >= m && strcmp(s + n - m, suffix) == 0;
}

// The options each live protocol of this FFmpeg honours, so that none is
// left unused: the socket time-out ("timeout" where the protocol has its
// own, else the generic "rw_timeout" of every URL; RTMP's own "timeout"
// would make it listen) and the socket buffer ("buffer_size", which only the
// UDP-based inputs have).
struct LiveProtocolOptions {
  const char* timeout_key;
  bool buffer_size;
};

LiveProtocolOptions liveProtocolOptions(const std::string& url) {
  const std::string scheme = urlScheme(url);
  if (scheme == "rtsp" || scheme == "rtsps" || scheme == "udp" || scheme == "rtp") {
    return {"timeout", true};
  }
  if (endsWith(url.c_str(), ".sdp")) return {"rw_timeout", true};
  return {"rw_timeout", false};  // rtmp, http(s) playlists
}

int cb_avinterrupt_fun(void* vobj) {
  if (!vobj) {
    RTC_LOG_F(LS_WARNING) << "unexpected call. vobj:" << vobj;
    return 1;
  }
  return static_cast<FFmpegPlayer*>(vobj)->avinterrupt_fun();
}

int findStream(AVFormatContext* ic, AVMediaType type, int related) {
  int idx = av_find_best_stream(ic, type, -1, related, nullptr, 0);
  if (idx >= 0) return idx;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    if (ic->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
  }
  return -1;
}

// Whether packets of this codec can go out as they are for the output codec.
bool passesThrough(zarvo::lumo::VideoCodec out, AVCodecID id) {
  return (out == zarvo::lumo::codec_h264 && id == AV_CODEC_ID_H264) ||
         (out == zarvo::lumo::codec_vp8 && id == AV_CODEC_ID_VP8) ||
         (out == zarvo::lumo::codec_vp9 && id == AV_CODEC_ID_VP9);
}

}  // namespace

void FFmpegPlayer::waitInputIdle() {
  while (io_busy_) io_idle_.Wait(&crit_avf_);
}

FFmpegPlayer::FFmpegPlayer(const std::string& name)
    : CMfs2Player(name), st_audio_(*this, "audio"), st_video_(*this, "video") {}

FFmpegPlayer::~FFmpegPlayer() {
  // The hooks uninit reaches are this class's: run it while it exists.
  uninit();
  rtc::MutexLock lock(&crit_avf_);
  closeInput();
}

bool FFmpegPlayer::is_realtime(const char* url) { return url && isLiveUrl(url); }

bool FFmpegPlayer::read_init(bool async) {
  // A play on the caller's thread and a reconnect on the reader may both get
  // here: the input and the settings below are set under crit_avf_ (after
  // the URL is read under crit_, which comes first in the lock order).
  std::string url;
  {
    rtc::MutexLock state(&crit_);
    url = curfile_;
  }
  {
    rtc::MutexLock lock(&crit_avf_);
    if (ic_) return true;
    if (!configureInput(url, async)) return false;
  }
  if (async) {
    read_async_open_ = true;
    return true;
  }
  return open_dodo() == 0;
}

bool FFmpegPlayer::configureInput(const std::string& url, bool& async) {
  play_loop_ = getOption4int("play_loop", 1);
  if (play_loop_ == -1) play_loop_ = 2048;
  play_reconnect_ = getOption4int("play_reconnect", 0);
  if (play_reconnect_ == -1) play_reconnect_ = 2048;
  unpaced_ = getOption4int("play_pace", 1) == 0;
  const int timeout = getOption4int("play_timeout", kDefaultOpenTimeoutMs);
  play_timeout_ms_ = timeout > 0 ? static_cast<uint32_t>(timeout) : kDefaultOpenTimeoutMs;
  tls_verify_ = getOption4int("play_tls_verify", 1) != 0;
  http_fallback_ = getOption4int("play_http_fallback", 0) != 0;
  rtsp_transport_ = getOption("play_rtsp_transport");
  {
    rtc::MutexLock text(&open_error_mutex_);
    open_error_text_.clear();
  }
  PLAYER_LOG_P(LS_INFO) << " config params:" << (async ? "async" : "sync")
                        << " timeout:" << play_timeout_ms_ << " loop:" << play_loop_
                        << (unpaced_ ? " unpaced" : "");
  open_url_ = url;
  ic_ = avformat_alloc_context();
  ic_opened_ = false;
  if (!ic_) {
    PLAYER_LOG_P(LS_ERROR) << " could not allocate context.";
    err_ = kErrAllocContext;
    return false;
  }
  live_ = is_realtime(open_url_.c_str());
  network_ = isNetworkUrl(open_url_);
  if (tls_verify_) checkTlsPeers(ic_);
  curinfo_.realtime = live_;
  publishInfo();
  ms_max_sleep_tims_ = live_ ? 30 : 500;
  setInputOptions(async);
  ms_read_init_ = ms_prev_read_ = rtc::Time();
  return true;
}

void FFmpegPlayer::setInputOptions(bool& async) {
  if (!av_dict_get(format_opts_, "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE)) {
    av_dict_set(&format_opts_, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
    scan_all_pmts_set_ = true;
  }
  const LiveProtocolOptions live_opts = liveProtocolOptions(open_url_);
  if (!live_ || live_opts.buffer_size) av_dict_set(&format_opts_, "buffer_size", "1024000", 0);
  if (!live_ && !async && !network_) return;
  if (network_ && !async) {
    // A server may take long to answer, or never: the caller's thread is
    // not held, the open runs on the worker under the open time-out.
    PLAYER_LOG_P(LS_INFO) << " realtime no used sync, changed to async open.";
    async = true;
  }
  if (live_) {
    // Socket time-out in microseconds.
    const std::string t = std::to_string(static_cast<uint64_t>(play_timeout_ms_) * 1000);
    av_dict_set(&format_opts_, live_opts.timeout_key, t.c_str(), 0);
    if (startsWith(open_url_, "rtmp")) nodelay_ = false;
    if (endsWith(open_url_.c_str(), ".sdp")) {
      // The SDP demuxer opens the RTP sockets it describes.
      av_dict_set(&format_opts_, "protocol_whitelist", "file,udp,rtp", 0);
    }
    if (startsWith(open_url_, "rtsp:")) {
      if (rtsp_transport_ == "tcp" || rtsp_transport_ == "udp") {
        av_dict_set(&format_opts_, "rtsp_transport", rtsp_transport_.c_str(), 0);
      } else {
        av_dict_set(&format_opts_, "rtsp_transport", "+tcp+udp", 0);
        av_dict_set(&format_opts_, "rtsp_flags", "+prefer_tcp", 0);
      }
    }
    if (is_nodelay()) {
      // "nobuffer" makes FFmpeg drop the packets it read while probing (the
      // first half second or more): only RTP inputs get it, whose probed
      // packets carry times from before the RTCP synchronisation, which go
      // back when it comes.
      const std::string scheme = urlScheme(open_url_);
      const bool rtp = scheme == "rtsp" || scheme == "rtsps" || scheme == "rtp" ||
                       endsWith(open_url_.c_str(), ".sdp");
      if (rtp) av_dict_set(&format_opts_, "fflags", "nobuffer", 0);
      av_dict_set(&format_opts_, "max_delay", "100000", 0);
      av_dict_set(&format_opts_, "analyzeduration", "500000", 0);
      PLAYER_LOG_P(LS_INFO) << " nodelay param: " << (rtp ? "nobuffer and " : "")
                            << "analyzeduration 500ms";
    }
  }
  ic_->interrupt_callback.callback = cb_avinterrupt_fun;
  ic_->interrupt_callback.opaque = this;
  ic_->flags |= AVFMT_FLAG_NONBLOCK;
}

int FFmpegPlayer::open_dodo() {
  rtc::MutexLock lock(&crit_avf_);
  if (!ic_ || ic_opened_ || io_busy_) return kErrWrongStatus;
  // Closing the input and the settings wait for the call to end: they stay.
  AVFormatContext* ic = ic_;
  const std::string url = open_url_;
  int probe_rc = 0;
  int rc = callUnlocked([&] {
    int open_rc =
        zarvo_avformat_open_input(&ic, url.c_str(), iformat_, &format_opts_, http_fallback_);
    if (open_rc >= 0) probe_rc = probeInput(ic);
    return open_rc;
  });
  stream_info_rc_ = probe_rc;
  ic_ = ic;
  if (rc < 0) {
    // FFmpeg has freed the context.
    ic_ = nullptr;
    PLAYER_LOG_P(LS_WARNING) << " avformat_open_input failed. span:" << (rtc::Time() - play_begin_)
                             << " err:" << ffmpeg::err2str(rc);
    if (err_ == 0) err_ = rc;
    if (rc == AVERROR(EIO) && tls_verify_ && usesTls(open_url_)) {
      // FFmpeg's TLS layer fails a peer it does not trust with a plain I/O error.
      rtc::MutexLock text(&open_error_mutex_);
      open_error_text_ = ffmpeg::err2str(rc) +
                         ": the server's TLS certificate is not trusted for this host, or the "
                         "connection failed (\"play_tls_verify\" \"0\" turns the check off)";
    }
    return rc;
  }
  ic_opened_ = true;
  // Audio is decoded as what the stream declares (RTSP μ-law stays μ-law).
  v_h264_check_ = urlScheme(open_url_) == "rtsp";
  if (status_ != ps_opening) {
    PLAYER_LOG_P(LS_WARNING) << " avformat_open_input wrong status.";
    return kErrWrongStatus;
  }
  if (!iformat_) iformat_ = ic_->iformat;
  PLAYER_LOG_P(LS_INFO) << " input opened";
  if (open_succ()) {
    err_ = 0;
    return 0;
  }
  PLAYER_LOG_P(LS_WARNING) << " open_succ failed.";
  return kErrSetupFailed;
}

void FFmpegPlayer::read_async_open() {
  Cb_AsyncOpenResult async_cb;
  Cb_PlayResult result_cb;
  uint64_t gen;
  {
    rtc::MutexLock lock(&crit_);
    async_cb = cb_async_play_result_;
    result_cb = cb_result_;
    gen = play_gen_;
  }
  PLAYER_LOG_P(LS_INFO) << " async open: " << (async_cb ? "has" : "none")
                        << " async_play result cb.";
  int rc = open_dodo();
  // A stop during the open aborts it with whatever FFmpeg makes of that:
  // it is reported as the stop it was.
  if (rc != 0 && (status_ != ps_opening || !active_)) err_ = kErrWrongStatus;
  if (rc != 0 && retryReconnect(gen)) return;
  // A stop interrupts the open, and a play may follow it at once: the
  // failure of this open then belongs to a request that is gone, and its
  // stop would close the newer one's input.
  bool superseded = false;
  if (rc != 0) {
    // The locks stop takes, in its order: the request and the stop are one
    // step. Outside a delivery pass, so the worker frees what the stop
    // retires itself, at its next pass.
    rtc::MutexLock deliver(&crit_deliver_);
    rtc::MutexLock lock(&crit_);
    superseded = play_gen_ != gen;
    if (!superseded) {
      PLAYER_LOG_P(LS_WARNING) << " async open failed, stop...";
      if (err_ == 0) err_ = rc;
      if (status_ > ps_init || curfile_set_) {
        status_ = ps_init;
        stopLocked();
      }
    }
  }
  const int err = superseded ? rc : err_.load();
  if (async_cb) {
    PLAYER_LOG_P(LS_INFO) << " async open result: " << (err == 0 ? "succ" : ffmpeg::err2str(err));
    if (!superseded) {
      rtc::MutexLock lock(&crit_);
      cb_async_play_result_ = nullptr;
    }
    async_cb(userData_, err, openResultText(err));
  } else if (superseded) {
    PLAYER_LOG_P(LS_INFO) << " async open of a replaced request failed: " << ffmpeg::err2str(err);
  } else if (!call_async_open_ && result_cb && err != 0) {
    PLAYER_LOG_P(LS_INFO) << " async open result: " << ffmpeg::err2str(err);
    result_cb(userData_, err, openResultText(err));
  }
}

std::string FFmpegPlayer::openResultText(int err) const {
  rtc::MutexLock text(&open_error_mutex_);
  if (err != 0 && !open_error_text_.empty()) return open_error_text_;
  return ffmpeg::err2str(err);
}

int FFmpegPlayer::avinterrupt_fun() {
  // A player shutting down aborts whatever FFmpeg is blocked in.
  if (!active_) return 1;
  const uint32_t now = rtc::Time();
  // A seek of a paused input is bounded like a read.
  const Status status = seeking_ && status_ == ps_pause ? ps_playing : status_.load();
  switch (status) {
    case ps_opening:
      if (now - ms_read_init_ <= play_timeout_ms_) return 0;
      err_ = kErrOpenTimeout;
      return 1;
    case ps_playing:
      if (now - ms_prev_read_ < kReadTimeoutMs) return 0;
      err_ = kErrReadTimeout;
      return 1;
    default:
      RTC_LOG(LS_WARNING) << this << ": " << status_str() << " avinterrupt_fun";
      err_ = 0;
      return 1;
  }
}

void FFmpegPlayer::logUnconsumedOptions() {
  if (scan_all_pmts_set_) av_dict_set(&format_opts_, "scan_all_pmts", nullptr, AV_DICT_MATCH_CASE);
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(format_opts_, "", e, AV_DICT_IGNORE_SUFFIX))) {
    PLAYER_LOG_P(LS_WARNING) << " av_dict_get Option not found. Option:" << e->key;
  }
}

int FFmpegPlayer::probeInput(AVFormatContext* ic) {
  logUnconsumedOptions();
  ic->flags |= AVFMT_FLAG_GENPTS;
  av_format_inject_global_side_data(ic);
  PLAYER_LOG_P(LS_INFO) << " inject_global";
  int rc = avformat_find_stream_info(ic, nullptr);
  PLAYER_LOG_P(LS_INFO) << " find_stream_info";
  return rc;
}

bool FFmpegPlayer::open_succ() {
  const int rc = stream_info_rc_;
  if (rc < 0) {
    err_ = rc;
    PLAYER_LOG_P(LS_WARNING) << " avformat_find_stream_info failed. err:" << ffmpeg::err2str(rc);
    clearInputLocked();
    clearClock();
    return false;
  }
  if (ic_->pb) ic_->pb->eof_reached = 0;
  if (show_status_) {
    PLAYER_LOG_P(LS_INFO) << " dump format";
    av_dump_format(ic_, 0, hideUrlPasswords(open_url_).c_str(), 0);
  }
  if (live_ && isFinishedPlaylist()) {
    // A VOD playlist (#EXT-X-ENDLIST) is a file: it has a duration, it
    // seeks, and it is paced by its timestamps.
    PLAYER_LOG_P(LS_INFO) << " finished playlist: played as a file";
    live_ = false;
    curinfo_.realtime = false;
    ms_max_sleep_tims_ = 500;
  }
  int vidx = video_disable_ ? -1 : findStream(ic_, AVMEDIA_TYPE_VIDEO, -1);
  int aidx = audio_disable_ ? -1 : findStream(ic_, AVMEDIA_TYPE_AUDIO, vidx);
  // The container's duration when it has one; else the stream's.
  if (ic_->duration != 0 && ic_->duration != AV_NOPTS_VALUE && !live_) {
    curinfo_.duration = ic_->duration / 1000;
  }
  std::string vdesc = " none";
  std::string adesc = " none";
  if (vidx >= 0) openVideoStream(vidx, vdesc);
  if (vidx >= 0 && !live_ && !isNetworkUrl(open_url_) && ic_->duration == AV_NOPTS_VALUE &&
      ic_->streams[vidx]->duration == AV_NOPTS_VALUE) {
    const int64_t ms = scannedDurationMs(open_url_, streamFrameRate(ic_->streams[vidx]));
    if (ms > 0) curinfo_.duration = ms;
  }
  if (aidx >= 0) openAudioStream(aidx, adesc);
  if (vidx < 0 && aidx < 0) {
    err_ = kErrNoStreams;
    PLAYER_LOG_P(LS_WARNING) << " invalid streams\xef\xbc\x9a"
                                "no audio and video.";
    clearInputLocked();
    clearClock();
    return false;
  }
  PLAYER_LOG_P(LS_INFO) << " cnt-err, open streams:" << adesc << vdesc
                        << " av-f:" << g_count_avframe.load() << " p:" << g_count_avpackt.load();
  if (aidx >= 0 && audio_need_trans_) {
    audio_format_ = zarvo::lumo::codec_pcm;
    st_audio_.enable_decode(true);
  }
  if (vidx >= 0) decideVideoDecoding();
  ms_prev_read_ = rtc::Time();
  ms_prevtimed_ = rtc::Time();
  cnt_4sink_500ms_ = cnt_4read_500ms_ = 0;
  first_packet_read_ = true;
  readbyte_audio_ = readbyte_video_ = 0;
  if (!CMfs2Player::open_succ()) {
    clearInputLocked();
    clearClock();
    return false;
  }
  return true;
}

bool FFmpegPlayer::isFinishedPlaylist() const {
  // FFmpeg's HLS demuxer gives a duration only to a playlist that has ended.
  return ic_->iformat && strcmp(ic_->iformat->name, "hls") == 0 &&
         ic_->duration != AV_NOPTS_VALUE && ic_->duration > 0;
}

AVStream* FFmpegPlayer::configStream(FFStream& queue, int idx, bool audio) {
  AVStream* st = ic_->streams[idx];
  queue.config(idx, st, realtime());
  const double factor = fillPlayingInfo(curinfo_, st, audio);
  queue.set_factor2ms(factor);
  // A file's times count from the start of the input, the same for both
  // streams, so that audio starting 2 s after the video is stamped 2000 ms.
  // A live stream's count from its own start (their clocks need not agree).
  int64_t start_ms = 0;
  if (!live_ && ic_->start_time != AV_NOPTS_VALUE) {
    start_ms = ic_->start_time / 1000;
  } else if (st->start_time != AV_NOPTS_VALUE) {
    start_ms = static_cast<int64_t>(st->start_time * factor);
  }
  queue.set_ms_start(start_ms);
  return st;
}

int FFmpegPlayer::openVideoStream(int idx, std::string& desc) {
  AVStream* st = configStream(st_video_, idx, false);
  video_format_ = curinfo_.vcodec;
  rotation_ = streamRotation(st);
  in_v_fps_ = static_cast<int>(std::lround(av_q2d(streamFrameRate(st))));
  if (video_format_ == zarvo::lumo::codec_h264) {
    const AVBitStreamFilter* f = av_bsf_get_by_name("h264_mp4toannexb");
    AVBSFContext* raw = nullptr;
    int rc;
    if (!f) {
      PLAYER_LOG_A(LS_WARNING) << "av_bsf_get_by_name h264_mp4toannexb failed.";
    } else if ((rc = av_bsf_alloc(f, &raw)) < 0) {
      PLAYER_LOG_A(LS_WARNING) << "av_bsf_alloc h264_mp4toannexb failed. err:"
                               << ffmpeg::err2str(rc);
    } else {
      ffmpeg::BsfPtr bsf(raw);
      bsf->time_base_in = st->time_base;
      if ((rc = avcodec_parameters_copy(bsf->par_in, st->codecpar)) < 0) {
        PLAYER_LOG_A(LS_WARNING) << "avcodec_parameters_copy h264_mp4toannexb failed. err:"
                                 << ffmpeg::err2str(rc);
      } else if ((rc = av_bsf_init(bsf.get())) < 0) {
        PLAYER_LOG_A(LS_WARNING) << "av_bsf_init h264_mp4toannexb failed. err:"
                                 << ffmpeg::err2str(rc);
      } else {
        bsfc_h264_ = std::move(bsf);
      }
    }
  } else {
    v_h264_check_ = false;
  }
  desc = st_video_.ptoString() + (v_h264_check_ ? " h264 filter." : "");
  return 0;
}

int FFmpegPlayer::openAudioStream(int idx, std::string& desc) {
  configStream(st_audio_, idx, true);
  audio_format_ = curinfo_.acodec;
  desc = st_audio_.ptoString();
  return 0;
}

void FFmpegPlayer::decideVideoDecoding() {
  AVStream* st = st_video_.stream();
  bool decode = false;
  if (video_need_trans_) {
    decode = true;
  } else if (AVDecoder::has_b_frames(st->codecpar)) {
    PLAYER_LOG_A(LS_INFO) << "video has B frames, change to transcode stream.";
    decode = true;
  } else if (!passesThrough(play_vc_, st->codecpar->codec_id)) {
    PLAYER_LOG_A(LS_INFO) << "video need transcode when out:" << ::toString(play_vc_)
                          << " stream:" << ::toString(video_format_);
    decode = true;
  }
  if (!decode) return;
  video_need_trans_ = true;
  video_format_ = zarvo::lumo::codec_i420;
  st_video_.enable_decode(true);
}

int FFmpegPlayer::reconnect() {
  if (play_reconnect_curr_ >= play_reconnect_) return kErrSetupFailed;
  ++play_reconnect_curr_;
  call_async_open_ = false;
  reconnecting_ = true;
  RTC_LOG(LS_INFO) << this << ": do_play " << status_str()
                   << " reconnect ... retry max:" << play_reconnect_
                   << " cur:" << play_reconnect_curr_;
  noticeReconnect();
  std::string url;
  {
    rtc::MutexLock lock(&crit_);
    url = curfile_;
  }
  return do_play(url, false) ? 0 : kErrWrongStatus;
}

int FFmpegPlayer::reconnectDelayMs(int attempt) {
  // The first attempt at once, then 0.5 s doubling up to 8 s.
  if (attempt <= 1) return 0;
  return std::min(kReconnectFirstDelayMs << std::min(attempt - 2, 8), kReconnectMaxDelayMs);
}

bool FFmpegPlayer::retryReconnect(uint64_t gen) {
  if (!reconnecting_ || play_reconnect_curr_ >= play_reconnect_) return false;
  auto current = [&] {
    rtc::MutexLock lock(&crit_);
    return active_ && status_ == ps_opening && play_gen_ == gen;
  };
  if (!current()) return false;
  const int attempt = play_reconnect_curr_ + 1;
  const int delay = reconnectDelayMs(attempt);
  PLAYER_LOG_P(LS_WARNING) << " reconnect failed: " << ffmpeg::err2str(err_) << ". attempt "
                           << attempt << " of " << play_reconnect_ << " in " << delay << " ms";
  const uint32_t begin = rtc::Time();
  while (current() && rtc::Time() - begin < static_cast<uint32_t>(delay)) sleepMs(20);
  // A stop or a new play came during the wait: it is theirs to report.
  if (!current()) return true;
  play_reconnect_curr_ = attempt;
  noticeReconnect();
  err_ = 0;
  return read_init(true);
}

void FFmpegPlayer::noticeReconnect() {
  if (getOption4int("play_reconnect_notice", 0) == 0) return;
  Cb_PlayResult cb;
  {
    rtc::MutexLock lock(&crit_);
    cb = cb_result_;
  }
  const std::string text = ffmpeg::err2str(kResultReconnecting) + ": attempt " +
                           std::to_string(play_reconnect_curr_.load()) + " of " +
                           std::to_string(play_reconnect_.load());
  if (cb) cb(userData_, kResultReconnecting, text);
}
