// Player control: construction, threads, play/stop/pause/seek, options and
// the worker loop.
#include "mfs2player.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "comm/cominternal.h"
#include "comm/url_password.h"
#include "media_read_thread.h"
#include "rtc_base/logging.h"
#include "rtc_base/timeutils.h"
#include "util/ffmpeg.h"
#include "util/player_log.h"

namespace {
std::atomic<int> g_count{0};
std::atomic<int> g_index{0};
const char* const kStatusNames[] = {"none", "init", "opening", "playing", "pause"};
constexpr int kErrNoOutput = 1009;
}  // namespace

CMfs2Player::CMfs2Player(const std::string& name)
    : index_(++g_index),
      name_(name),
      stats_name_("play" + std::to_string(index_)),
      out_ac_(zarvo::lumo::kTbPcm16),
      play_ac_(zarvo::lumo::kTbPcm16) {
  ++g_count;
  stats_.name = stats_name_;
  stats_view_.name = stats_name_;
  PLAYER_LOG_F(LS_INFO) << "name:" << name_ << " idx:" << index_ << " cnt:" << g_index.load();
}

CMfs2Player::~CMfs2Player() {
  PLAYER_LOG_F(LS_INFO) << "name:" << name_;
  uninit();
  releaseRetired();
  --g_count;
}

int CMfs2Player::aliveCount() { return g_count.load(); }

const char* CMfs2Player::status_str() const {
  int s = status_.load();
  return (s >= 0 && s <= ps_pause) ? kStatusNames[s] : "unknown";
}

bool CMfs2Player::init() {
  PLAYER_LOG_F(LS_INFO) << "name:" << name_;
  // No other thread knows the player yet.
  active_ = true;
  // Before the worker starts: it leaves at once in the none state.
  status_ = ps_init;
  worker_.reset(new rtc::Thread());
  worker_->SetName("Mfs2Player" + name_, nullptr);
  worker_->Start(this);
  reader_.reset(new MediaReadThread(this, name_));
  return true;
}

void CMfs2Player::uninit() {
  if (!active_.exchange(false)) return;
  PLAYER_LOG_F(LS_INFO) << "beg...";
  sleep_cv_.NotifyAll();
  reader_.reset();
  PLAYER_LOG_F(LS_INFO) << "after reader stop";
  if (worker_) worker_->Stop();
  worker_.reset();
  PLAYER_LOG_F(LS_INFO) << "after worker stop";
  stop();
  status_ = ps_none;
  {
    rtc::MutexLock lock(&crit_);
    cb_progress_ = nullptr;
    cb_result_ = nullptr;
  }
  releaseRetired();
  PLAYER_LOG_F(LS_INFO) << name_ << " end idx:" << index_ << " cnt:" << g_count.load();
}

bool CMfs2Player::onOwnThread() const {
  if (worker_ && worker_->IsCurrent()) return true;
  if (reader_ && reader_->IsCurrent()) return true;
  return isDeliveringTranscodedVideo();
}

void CMfs2Player::sleepMs(int ms) {
  if (ms <= 0) return;
  rtc::MutexLock lock(&sleep_mutex_);
  sleep_cv_.WaitFor(&sleep_mutex_, std::chrono::milliseconds(ms), [this] { return !active_; });
}

void CMfs2Player::beginShutdown() {
  closing_ = true;
  if (status_ > ps_init) status_ = ps_init;
}

void CMfs2Player::waitForWork(int ms) {
  if (ms <= 0) return;
  rtc::MutexLock lock(&sleep_mutex_);
  sleep_cv_.WaitFor(&sleep_mutex_, std::chrono::milliseconds(ms),
                    [this]() REQUIRES(sleep_mutex_) { return !active_ || worker_wake_; });
  worker_wake_ = false;
}

void CMfs2Player::wakeWorker() {
  {
    rtc::MutexLock lock(&sleep_mutex_);
    worker_wake_ = true;
  }
  sleep_cv_.NotifyAll();
}

bool CMfs2Player::setOption(const std::string& key, const std::string& value) {
  if (key.empty() || value.empty()) return false;
  rtc::MutexLock lock(&options_mutex_);
  options_[key] = value;
  return true;
}

std::string CMfs2Player::getOption(const std::string& key) {
  rtc::MutexLock lock(&options_mutex_);
  auto it = options_.find(key);
  return it == options_.end() ? std::string() : it->second;
}

int CMfs2Player::getOption4int(const std::string& key, int def) {
  std::string value = getOption(key);
  if (value.empty()) return def;
  return static_cast<int>(strtol(value.c_str(), nullptr, 10));
}

bool CMfs2Player::is_nodelay() { return nodelay_ && realtime(); }

bool CMfs2Player::play(const std::string& urlorfile) {
  read_async_open_ = false;
  call_async_open_ = false;
  play_reconnect_curr_ = 0;
  reconnecting_ = false;
  return do_play(urlorfile, false);
}

bool CMfs2Player::async_play(const std::string& urlorfile, Cb_AsyncOpenResult result) {
  read_async_open_ = false;
  call_async_open_ = true;
  play_reconnect_curr_ = 0;
  reconnecting_ = false;
  {
    rtc::MutexLock lock(&crit_);
    cb_async_play_result_ = result;
  }
  if (do_play(urlorfile, true)) return true;
  rtc::MutexLock lock(&crit_);
  cb_async_play_result_ = nullptr;
  return false;
}

template <class Locked>
void CMfs2Player::withDeliveryLock(Locked locked) {
  if (delivery_thread_.load() == std::this_thread::get_id()) {
    // Only the thread that set it, holding the lock, can see its own id.
    crit_deliver_.AssertHeld();
    locked();
    return;
  }
  rtc::MutexLock deliver(&crit_deliver_);
  locked();
}

bool CMfs2Player::do_play(const std::string& urlorfile, bool async) {
  if (urlorfile.empty()) {
    PLAYER_LOG_P(LS_WARNING) << " invalid file:" << hideUrlPasswords(urlorfile);
    return false;
  }
  PLAYER_LOG_P(LS_INFO) << " begin... " << (async ? "async" : "sync")
                        << " file:" << hideUrlPasswords(urlorfile);
  if (status_ != ps_init || curfile_set_) {
    PLAYER_LOG_P(LS_INFO) << " stop prev play file";
    stop();
  }
  withDeliveryLock([&]() REQUIRES(crit_deliver_) {
    rtc::MutexLock lock(&crit_);
    err_ = 0;
    play_begin_ = rtc::Time();
    play_percent_ = 0;
    {
      rtc::MutexLock out(&crit_out_);
      v_key_ts_prev_ = v_key_ts_last_ = 0;
    }
    video_need_trans_ = out_force_trans_vc_;
    // The output settings of this play, for every part of the path.
    play_vc_ = out_vc_;
    play_ac_ = out_ac_;
    play_v_bitrate_ = out_v_bitrate_;
    play_v_fps_ = out_v_fps_;
    audio_first_data_ = true;
    status_ = ps_opening;
    curfile_ = urlorfile;
    curfile_set_ = true;
    ++play_gen_;
  });
  if (read_init(async)) return true;
  PLAYER_LOG_P(LS_WARNING) << " read_init failed. file:" << hideUrlPasswords(urlorfile);
  stop();
  return false;
}

bool CMfs2Player::open_succ() {
  Status expected = ps_opening;
  // A stop that came while the input opened wins.
  if (!status_.compare_exchange_strong(expected, ps_playing)) return false;
  resetStats();
  uint32_t video_base;
  {
    rtc::MutexLock lock(&crit_out_);
    stats_.ms_begin = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count());
    frames_to_encoder_ = 0;
    stats_.realtime = curinfo_.realtime;
    stats_.ms_duration = static_cast<uint32_t>(curinfo_.duration);
    duration_ms_ = curinfo_.duration;
    a_cb_bytes_ = v_cb_bytes_ = 0;
    ts_play_vbase_ += ts_play_vlast_;
    ts_play_vlast_ = 0;
    video_base = ts_play_vbase_;
  }
  PLAYER_LOG_P(LS_INFO) << " play succ end, span:" << (rtc::Time() - play_begin_)
                        << " base:" << video_base << (pause_audio_ ? " pause audio" : "")
                        << (pause_video_ ? " pause video" : "") << " "
                        << IMfs2Player::toString(curinfo_);
  play_reconnect_curr_ = 0;
  reconnecting_ = false;
  items_sunk_ = 0;
  publishInfo();
  return true;
}

void CMfs2Player::stop() {
  if (status_ <= ps_init && !curfile_set_) return;
  if (isDeliveringTranscodedVideo()) {
    // The transcoder cannot be destroyed from its own thread: the worker
    // runs the stop at its next pass.
    PLAYER_LOG_F(LS_INFO) << " from a transcoder thread, handed to the worker";
    pending_stop_ = true;
    return;
  }
  status_ = ps_init;
  // Waits out a delivery pass running on the worker (unless this is the
  // worker, inside one).
  withDeliveryLock([this]() REQUIRES(crit_deliver_) {
    rtc::MutexLock lock(&crit_);
    stopLocked();
  });
  // The worker may be inside a delivery of the retired transcoders; it frees
  // them itself between passes.
  if (!(worker_ && worker_->IsCurrent())) releaseRetired();
}

void CMfs2Player::stopLocked() {
  PLAYER_LOG_F(LS_INFO) << " total:" << ts_replay_his_ << " " << statsText()
                        << " file:" << hideUrlPasswords(curfile_);
  read_clrs();
  play_begin_ = 0;
  play_percent_ = 0;
  curfile_.clear();
  curfile_set_ = false;
  curinfo_ = PlayingInfo();
  duration_ms_ = 0;
  curpos_ = 0;
  publishInfo();
  resetStats();
  {
    rtc::MutexLock out(&crit_out_);
    a_stat_.clearall();
    v_stat_.clearall();
    v_key_ts_prev_ = v_key_ts_last_ = 0;
    ts_play_vlast_ = ts_play_vbase_ = 0;
  }
  retire(std::move(audio_trans_), std::move(video_trans_), std::move(video_sink_));
  audio_need_trans_ = true;
  video_need_trans_ = false;
  audio_first_data_ = true;
  audio_format_ = zarvo::lumo::codec_pcm;
  video_format_ = zarvo::lumo::codec_h264;
  PLAYER_LOG_F(LS_INFO) << "destory audio video trans.";
  PLAYER_LOG_F(LS_INFO) << " end. err:" << err_.load();
  counter_log_detail_ = 0;
}

void CMfs2Player::pause() {
  Status s = status_;
  if (s == ps_playing) {
    status_ = ps_pause;
    // Nothing is delivered once pause returns: a running pass ends first.
    withDeliveryLock([this]() REQUIRES(crit_deliver_) {
      rtc::MutexLock lock(&crit_);
      PLAYER_LOG_F(LS_INFO) << "playing file:" << hideUrlPasswords(curfile_);
      read_paus();
    });
  } else if (s != ps_pause) {
    PLAYER_LOG_F(LS_WARNING) << " invalid status:" << status_str();
  }
}

void CMfs2Player::resume() {
  Status s = status_;
  if (s == ps_pause) {
    rtc::MutexLock lock(&crit_);
    PLAYER_LOG_F(LS_INFO) << status_str() << " file:" << hideUrlPasswords(curfile_);
    status_ = ps_playing;
  } else if (s != ps_playing) {
    PLAYER_LOG_F(LS_WARNING) << " invalid status:" << status_str();
  }
}

void CMfs2Player::pause(MediaType mt) {
  std::atomic<bool>& flag = mt != mt_audio ? pause_video_ : pause_audio_;
  if (flag.exchange(true)) return;
  PLAYER_LOG_F(LS_INFO) << status_str() << " " << (mt != mt_audio ? "video" : "audio");
}

void CMfs2Player::resume(MediaType mt) {
  std::atomic<bool>& flag = mt != mt_audio ? pause_video_ : pause_audio_;
  if (!flag.exchange(false)) return;
  PLAYER_LOG_F(LS_INFO) << status_str() << " " << (mt != mt_audio ? "video" : "audio");
}

bool CMfs2Player::is_pause(MediaType mt) const {
  return mt != mt_audio ? pause_video_.load() : pause_audio_.load();
}

bool CMfs2Player::setCurPosition(int64_t pos) {
  return canSeekTo(pos) && seek_time(std::max<int64_t>(pos, 0));
}

bool CMfs2Player::canSeekTo(int64_t pos) {
  Status s = status_;
  if (s == ps_none || s == ps_init) {
    PLAYER_LOG_F(LS_WARNING) << status_str()
                             << " invalid status. pos will be set after play. pos:" << pos;
    return false;
  }
  if (realtime()) {
    PLAYER_LOG_F(LS_WARNING) << status_str() << " realtime not supported set pos. pos:" << pos;
    return false;
  }
  const int64_t duration = duration_ms_;
  if (pos <= duration) {
    PLAYER_LOG_F(LS_INFO) << status_str() << " pos:" << pos;
    return true;
  }
  PLAYER_LOG_F(LS_WARNING) << status_str() << " invalid pos:" << pos << ". all:" << duration;
  return false;
}

void CMfs2Player::setResultCb(Cb_PlayResult cb) {
  PLAYER_LOG_F(LS_INFO) << "";
  rtc::MutexLock lock(&crit_);
  cb_result_ = cb;
}

void CMfs2Player::setProgressCb(Cb_ProgressStatus cb) {
  PLAYER_LOG_F(LS_INFO) << "";
  rtc::MutexLock lock(&crit_);
  cb_progress_ = cb;
}

std::string CMfs2Player::statsInfo() {
  counter_log_detail_ = counter_log_detail_ < 2 ? 6 : counter_log_detail_ - 1;
  return statsText();
}

std::string CMfs2Player::statsText() const {
  rtc::MutexLock lock(&crit_out_);
  return IMfs2Player::toString(stats_);
}

void CMfs2Player::resetStats() {
  rtc::MutexLock lock(&crit_out_);
  std::string keep = stats_.name;
  stats_ = Stats();
  stats_.name = keep;
}

void CMfs2Player::setCurpos(int64_t ms) {
  curinfo_.curpos = ms;
  curpos_ = ms;
  publishInfo();
}

void CMfs2Player::publishInfo() {
  rtc::MutexLock lock(&crit_out_);
  info_pub_ = curinfo_;
}

const IMfs2Player::PlayingInfo& CMfs2Player::getPlayingInfo() const {
  rtc::MutexLock lock(&crit_out_);
  info_view_ = info_pub_;
  return info_view_;
}

const IMfs2Player::Stats& CMfs2Player::getStats() const {
  rtc::MutexLock lock(&crit_out_);
  // Every figure but the name, which never changes after construction (so
  // a reader of an earlier reference never sees it rewritten).
  Stats& v = stats_view_;
  if (v.name != stats_.name) v.name = stats_.name;
  v.realtime = stats_.realtime;
  v.ms_begin = stats_.ms_begin;
  v.ms_duration = stats_.ms_duration;
  v.ms_tranferd = stats_.ms_tranferd;
  v.framesum_audio = stats_.framesum_audio;
  v.fps_audio = stats_.fps_audio;
  v.bps_audio = stats_.bps_audio;
  v.ms_duration_audio = stats_.ms_duration_audio;
  v.readbyte_audio = stats_.readbyte_audio;
  v.framesum_video = stats_.framesum_video;
  v.fps_video = stats_.fps_video;
  v.bps_video = stats_.bps_video;
  v.ms_duration_video = stats_.ms_duration_video;
  v.readbyte_video = stats_.readbyte_video;
  v.ms_keyfspan_video = stats_.ms_keyfspan_video;
  v.ms_cur2keyf_video = stats_.ms_cur2keyf_video;
  v.framesdrop_video = stats_.framesdrop_video;
  return v;
}

uint32_t CMfs2Player::nextTimestampAfterDelivered() {
  rtc::MutexLock lock(&crit_out_);
  // One frame interval past the last frame of each medium (at least 1 ms).
  auto after = [](uint32_t last, uint32_t prev) {
    uint32_t step = (last > prev && prev != 0) ? last - prev : 1;
    return last == 0 ? 0u : last + std::min<uint32_t>(step, 1000);
  };
  return std::max(after(ts_cur_last_a_, ts_prev_a_), after(ts_cur_last_v_, ts_prev_v_));
}

void CMfs2Player::retire(std::unique_ptr<zarvo::AudioTranscoder> a,
                         std::unique_ptr<zarvo::VideoTranscoder> v,
                         std::unique_ptr<VideoTransSink> s) {
  rtc::MutexLock lock(&retired_mutex_);
  if (a) retired_audio_.push_back(std::move(a));
  if (v) retired_video_.push_back(std::move(v));
  if (s) retired_sinks_.push_back(std::move(s));
}

void CMfs2Player::releaseRetired() {
  std::vector<std::unique_ptr<zarvo::AudioTranscoder>> audio;
  std::vector<std::unique_ptr<zarvo::VideoTranscoder>> video;
  std::vector<std::unique_ptr<VideoTransSink>> sinks;
  {
    rtc::MutexLock lock(&retired_mutex_);
    audio.swap(retired_audio_);
    video.swap(retired_video_);
    sinks.swap(retired_sinks_);
  }
  // Transcoders first: they stop calling their sinks when destroyed.
  audio.clear();
  video.clear();
  sinks.clear();
}

void CMfs2Player::Run(rtc::Thread* thread) {
  const char* stat = rtc::statsLogLevel() == 2 ? " stat" : "";
  RTC_LOG(LS_INFO) << this << ": Thread: " << thread->name() << stat
                   << " begin... player:" << name_;
  uint32_t prev = rtc::Time();
  uint32_t stat_time = prev;
  while (active_) {
    if (pending_stop_.exchange(false)) stop();
    releaseRetired();
    Status s = status_;
    if (s == ps_none) {
      RTC_LOG(LS_INFO) << this << ": Mfs2Player::Run break if none status.";
      break;
    }
    if (s == ps_init || s == ps_pause) {
      sleepMs(100);
      continue;
    }
    if (s == ps_opening) {
      // A synchronous open runs on the caller's thread: nothing to sink yet.
      if (read_async_open_.exchange(false)) {
        read_async_open();
      } else {
        sleepMs(5);
      }
      continue;
    }
    bool delivered;
    {
      rtc::MutexLock deliver(&crit_deliver_);
      delivery_thread_ = std::this_thread::get_id();
      delivered = data_sink();
      delivery_thread_ = std::thread::id();
    }
    uint32_t now = rtc::Time();
    if (now - prev >= 301) {
      RTC_LOG(LS_INFO) << this << ": Mfs2Player::Run read-span:" << (now - prev) << " "
                       << statsInfo();
    }
    if (now - stat_time >= 5001) {
      stat_time = now;
      RTC_LOG(LS_INFO) << this << ": Mfs2Player::Run " << statsInfo();
    }
    bool ended;
    {
      rtc::MutexLock lock(&crit_);
      ended = status_ == ps_playing && read_eof() && sink_eof();
    }
    if (ended) {
      RTC_LOG(LS_INFO) << this << ": Mfs2Player::Run eof sink and read";
      sleepMs(30);
      if (play_loop()) {
        prev = now;
        continue;
      }
      sleepMs(120);
      RTC_LOG(LS_INFO) << this << ": Mfs2Player::Run " << statsInfo();
      Cb_PlayResult cb;
      {
        rtc::MutexLock lock(&crit_);
        cb = cb_result_;
        // The end of a pass that a stop or a new play overtook is not reported.
        if (status_ != ps_playing) continue;
        read_clrs();
        status_ = ps_init;
      }
      // A read that failed (a stalled live input, a read error) is not a
      // normal end: the cause goes to the caller. Nor is an input that
      // ended without a single frame (an MP4 whose index a server that
      // cannot seek never let us read).
      if (err_ == 0 && items_sunk_ == 0) err_ = kErrNoOutput;
      const int err = err_;
      if (cb) cb(userData_, err, err == 0 ? std::string() : ffmpeg::err2str(err));
      delivered = true;
    }
    if (!delivered) waitForWork(ms_sleep_time());
    prev = now;
  }
  RTC_LOG(LS_INFO) << this << ": Thread: " << thread->name() << " end";
}
