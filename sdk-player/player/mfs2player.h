// The player behind every IMfs2Player handle: play state, options, the worker
// and reader threads, and the output path (listeners, callback lists,
// transcoding). Reading is left to the hooks of a concrete player.
//
// Lock order (a thread holding one may take only those after it):
//   1. crit_deliver_  the output path (transcoders, the sink, what a
//                     delivery uses); the worker holds it through a delivery
//                     pass, stop to wait such a pass out
//   2. crit_          play state; held while the worker takes items from the
//                     queues, let go for every call out of the player
//   3. the concrete player's input lock (FFmpegPlayer::crit_avf_)
//   4. the stream queue locks
//   5. crit_out_ (callback lists, delivery statistics, the published
//      information), retired_mutex_, options_mutex_, sleep_mutex_: innermost,
//      never held while calling out or taking another lock
// No lock is re-entrant: code that runs with one held calls the *Locked
// forms of what would take it again. User callbacks run without crit_ (the
// data and progress callbacks on the worker inside its delivery pass, which
// holds crit_deliver_), so a callback may call stop, pause, seek, play or any
// getter: those that need crit_deliver_ find that their thread's pass holds
// it already (withDeliveryLock). Another thread may seek, set callbacks and
// options or read the getters meanwhile. Stop and pause from another thread
// wait for a running data callback to return (nothing is delivered once they
// return): that thread must not hold a lock the callback waits for.
#ifndef CLIPDECK_SDK_PLAYER_MFS2PLAYER_H_
#define CLIPDECK_SDK_PLAYER_MFS2PLAYER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audioutil/audio_transcoder.h"
#include "comm/tms_stats.h"
#include "media_read_thread.h"
#include "mediautil/videotranscoder.h"
#include "output/video_trans_sink.h"
#include "rtc_base/mutex.h"
#include "rtc_base/refcount.h"
#include "rtc_base/thread.h"
#include "sdkplayer/imfs2player.h"

class CMfs2Player : public rtc::Runnable,
                    public rtc::RefCountInterface,
                    public IMfs2Player,
                    public IAudioDataListener,
                    public IVideoDataListener,
                    private MediaReadSource,
                    private TranscodedVideoReceiver {
 public:
  enum Status {
    ps_none = 0,
    ps_init = 1,
    ps_stop = 1,
    ps_opening = 2,
    ps_playing = 3,
    ps_pause = 4
  };
  typedef std::map<std::string, std::string> KVMapType;
  struct tagCBA {
    const uint8_t* appdata;
    IAudioDataListener::Cb_Data4Audio cb;
  };
  struct tagCBV {
    const uint8_t* appdata;
    IVideoDataListener::Cb_Data4Video cb;
  };

  explicit CMfs2Player(const std::string& name);
  ~CMfs2Player() override;

  // IMfs2Player
  std::string name() const override { return name_; }
  bool setOption(const std::string& key, const std::string& value) override;
  std::string getOption(const std::string& key) override;
  bool play(const std::string& urlorfile) override;
  bool async_play(const std::string& urlorfile, Cb_AsyncOpenResult result) override EXCLUDES(crit_);
  void pause() override EXCLUDES(crit_);
  void pause(MediaType mt) override;
  void resume() override EXCLUDES(crit_);
  void resume(MediaType mt) override;
  bool is_pause(MediaType mt) const override;
  void stop() override EXCLUDES(crit_);
  bool isplaying() const override { return status_ == ps_playing; }
  bool ispausing() const override { return status_ == ps_pause; }
  // Both return this player's own copy, refreshed by each call and valid as
  // long as the player: the player's threads keep changing the originals,
  // and calls on other players never touch it.
  const PlayingInfo& getPlayingInfo() const override;
  int64_t getCurPosition() const override { return curpos_.load(); }
  bool setCurPosition(int64_t pos) override EXCLUDES(crit_);
  void setResultCb(Cb_PlayResult cb) override EXCLUDES(crit_);
  void setProgressCb(Cb_ProgressStatus cb) override EXCLUDES(crit_);
  IAudioDataListener* getAudioListener() override { return this; }
  IVideoDataListener* getVideoListener() override { return this; }
  const Stats& getStats() const override;

  // IAudioDataListener
  bool setOutputCb(const uint8_t* appdata, Cb_Data4Audio cb) override;
  const uint8_t* getAppdata4Audio() const override;
  bool addOutputCb(const uint8_t* appdata, Cb_Data4Audio cb) override;
  bool rmvOutputCb4Audio(const uint8_t* appdata) override;
  bool setOutputCodec(const zarvo::lumo::AudioCodecInst& ac) override EXCLUDES(crit_);

  // IVideoDataListener
  bool setOutputCb(const uint8_t* appdata, Cb_Data4Video cb) override;
  const uint8_t* getAppdata4Video() const override;
  bool addOutputCb(const uint8_t* appdata, Cb_Data4Video cb) override;
  bool rmvOutputCb4Video(const uint8_t* appdata) override;
  bool setOutputCodec(zarvo::lumo::VideoCodec vc) override EXCLUDES(crit_);
  bool setForceTranscode(bool force) override EXCLUDES(crit_);
  bool setOutputBitrate(int bitsPerSecond) override EXCLUDES(crit_);
  bool setOutputFrameRate(int framesPerSecond) override EXCLUDES(crit_);

  bool init();
  void uninit() EXCLUDES(crit_);
  bool do_play(const std::string& urlorfile, bool async) EXCLUDES(crit_);
  int getOption4int(const std::string& key, int def);
  bool is_nodelay();
  const char* status_str() const;
  Status status() const { return status_; }
  int index() const { return index_; }
  // The cause of the last failure or end (0 for none).
  int lastError() const { return err_; }
  // The output audio format the decoded audio is converted to.
  int outAudioSampleRate() const;
  int outAudioChannels() const;
  // Whether the calling thread is one of this player's (worker, reader, or
  // a transcoder thread inside a delivery): such a thread cannot join them.
  bool onOwnThread() const;
  // The last handle is gone: no callback starts any more, and the shutdown
  // follows (on another thread when called on one of the player's).
  void beginShutdown();
  // Ends the worker's current wait between sink passes (new live data).
  void wakeWorker() EXCLUDES(sleep_mutex_);
  // Players alive in the process.
  static int aliveCount();

  // Frames from the reader (worker thread, inside a sink pass).
  void Cb_Data4Audio(uint32_t ats, const uint8_t* data, uint32_t len, uint32_t samplerate,
                     uint32_t channel_num) REQUIRES(crit_deliver_) EXCLUDES(crit_);
  void Cb_Data4Video(uint32_t ats, const uint8_t* data, uint32_t len, uint32_t width,
                     uint32_t height, int rotation, bool isKeyFrame, uint8_t temporalId)
      REQUIRES(crit_deliver_) EXCLUDES(crit_);
  // Delivery to the registered callbacks.
  void do_cb_a(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t samplerate,
               uint32_t channel_num);
  void do_cb_v(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width, uint32_t height,
               int rotation, bool isKeyFrame, uint8_t temporalId);

  // rtc::Runnable: the worker loop.
  void Run(rtc::Thread* thread) override;

 private:
  // MediaReadSource: the reader thread reads through the hooks below.
  bool readWanted() const override { return isplaying(); }
  bool readOnce() override { return read_data(); }
  int readPauseMs() override { return ms_sleep_time(); }
  void readerSleep(int ms) override { sleepMs(ms); }
  // TranscodedVideoReceiver: the video transcoder's output.
  void onTranscodedVideo(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width,
                         uint32_t height, int rotation, bool isKeyFrame,
                         uint8_t temporalId) override {
    do_cb_v(ts, data, len, width, height, rotation, isKeyFrame, temporalId);
  }
  // Whether the calling thread is a transcoder's, delivering this player's
  // video.
  bool isDeliveringTranscodedVideo() const {
    return VideoTransSink::deliveringReceiver() ==
           static_cast<const TranscodedVideoReceiver*>(this);
  }

 protected:
  virtual std::string statsInfo();
  virtual bool read_init(bool async) EXCLUDES(crit_) = 0;
  // On the worker, outside a delivery pass.
  virtual void read_async_open() EXCLUDES(crit_deliver_, crit_) = 0;
  virtual bool open_succ();
  virtual void read_clrs() = 0;
  virtual void read_paus() REQUIRES(crit_) = 0;
  virtual bool read_data() = 0;
  virtual bool seek_time(int64_t ms) EXCLUDES(crit_) = 0;
  virtual int ms_sleep_time() = 0;
  virtual bool realtime() = 0;
  // One delivery pass: takes crit_, and lets it go for every call out.
  virtual bool data_sink() REQUIRES(crit_deliver_) EXCLUDES(crit_) = 0;
  virtual bool play_loop() EXCLUDES(crit_) = 0;
  virtual bool read_eof() = 0;
  virtual bool sink_eof() REQUIRES(crit_) = 0;

  // Runs locked with crit_deliver_ held: taken here, or held already by the
  // delivery pass of the calling thread (a callback calling into its
  // player), which a second take would deadlock on.
  template <class Locked>
  void withDeliveryLock(Locked locked);
  // What stop does once it is due (status_ already init): clears the input,
  // the play state and the output path.
  void stopLocked() REQUIRES(crit_deliver_, crit_);
  // Whether the play may move to pos (logs why not).
  bool canSeekTo(int64_t pos);

  // Sleeps up to ms, woken early by uninit.
  void sleepMs(int ms) EXCLUDES(sleep_mutex_);
  // The worker's wait between passes: also ends at wakeWorker.
  void waitForWork(int ms) EXCLUDES(sleep_mutex_);
  // The first timestamp after everything delivered so far, so that a new
  // pass (loop, replay, reconnect) continues strictly after it.
  uint32_t nextTimestampAfterDelivered() EXCLUDES(crit_out_);
  // Resets the statistics record keeping its name (under crit_out_).
  void resetStats() EXCLUDES(crit_out_);
  std::string statsText() const EXCLUDES(crit_out_);
  void setCurpos(int64_t ms);
  // Makes curinfo_ visible to getPlayingInfo.
  void publishInfo() EXCLUDES(crit_out_);
  // Objects that cannot be freed on the calling thread (a delivery may be
  // running inside them) are handed here and freed by releaseRetired.
  void retire(std::unique_ptr<zarvo::AudioTranscoder> a, std::unique_ptr<zarvo::VideoTranscoder> v,
              std::unique_ptr<VideoTransSink> s) EXCLUDES(retired_mutex_);
  void releaseRetired() EXCLUDES(retired_mutex_);
  // Pictures given to the encoder that did not come out (under crit_out_).
  void countEncoderDrops() REQUIRES(crit_out_);
  // Media time (ms) of a transcoded audio packet from the transcoder's
  // sample count.
  uint32_t transcodedAudioTs(uint32_t rtp, uint32_t rate);
  // The next transcoded audio is laid onto the input's time again (the
  // delivery, which owns that state, applies it: a seek on another thread
  // may ask while one runs).
  void reanchorAudio() { reanchor_audio_ = true; }

  struct AudioOutputs {
    const uint8_t* appdata = nullptr;
    IAudioDataListener::Cb_Data4Audio cb;
    std::vector<tagCBA> list;
  };
  struct VideoOutputs {
    const uint8_t* appdata = nullptr;
    IVideoDataListener::Cb_Data4Video cb;
    std::vector<tagCBV> list;
  };
  std::shared_ptr<const AudioOutputs> audioOutputs() const EXCLUDES(crit_out_);
  std::shared_ptr<const VideoOutputs> videoOutputs() const EXCLUDES(crit_out_);

  const int index_;
  const std::string name_;
  const std::string stats_name_;  // the statistics record's name, "play" and the index
  rtc::Mutex crit_deliver_;
  rtc::Mutex crit_ ACQUIRED_AFTER(crit_deliver_);
  // The thread inside a delivery pass (so holding crit_deliver_); none
  // between passes.
  std::atomic<std::thread::id> delivery_thread_{};
  std::unique_ptr<rtc::Thread> worker_;
  std::unique_ptr<MediaReadThread> reader_;
  std::atomic<bool> active_{false};
  std::atomic<Status> status_{ps_none};
  std::atomic<bool> pause_audio_{false};
  std::atomic<bool> pause_video_{false};
  bool nodelay_ = true;
  rtc::Mutex options_mutex_;
  KVMapType options_ GUARDED_BY(options_mutex_);
  uint32_t play_begin_ = 0;
  int play_percent_ = 0;
  std::atomic<int> err_{0};
  void* userData_ = nullptr;
  Cb_ProgressStatus cb_progress_ GUARDED_BY(crit_);
  Cb_AsyncOpenResult cb_async_play_result_ GUARDED_BY(crit_);
  Cb_PlayResult cb_result_ GUARDED_BY(crit_);
  std::atomic<bool> call_async_open_{false};
  std::atomic<bool> read_async_open_{false};

  // Output path. The callback lists are immutable snapshots replaced on
  // every change, so a delivery walks a list nobody changes under it.
  mutable rtc::Mutex crit_out_;
  std::shared_ptr<const AudioOutputs> audio_outs_ GUARDED_BY(crit_out_);
  std::shared_ptr<const VideoOutputs> video_outs_ GUARDED_BY(crit_out_);
  uint32_t ts_replay_his_ = 0;
  uint32_t ts_cur_last_a_ GUARDED_BY(crit_out_) = 0;
  uint32_t ts_cur_last_v_ GUARDED_BY(crit_out_) = 0;
  uint32_t ts_prev_a_ GUARDED_BY(crit_out_) = 0;
  uint32_t ts_prev_v_ GUARDED_BY(crit_out_) = 0;
  uint32_t audio_in_ts_ = 0;  // media time of the input being transcoded
  std::atomic<bool> reanchor_audio_{false};
  bool audio_anchor_valid_ = false;
  uint32_t audio_anchor_ms_ = 0;
  uint32_t audio_anchor_rtp_ = 0;
  bool audio_next_in_valid_ = false;
  int64_t audio_next_in_us_ = 0;  // where the next input audio should begin

  Stats stats_ GUARDED_BY(crit_out_);
  TmsStats a_stat_ GUARDED_BY(crit_out_){true};
  TmsStats v_stat_ GUARDED_BY(crit_out_){false};
  uint64_t a_cb_bytes_ = 0;
  uint64_t v_cb_bytes_ = 0;
  int32_t counter_log_detail_ = 0;
  std::atomic<int> play_reconnect_curr_{0};
  // Frames handed to the output path since the last successful open.
  std::atomic<uint64_t> items_sunk_{0};
  // The current open is a reconnect of a live input (not a caller's play).
  std::atomic<bool> reconnecting_{false};
  std::string curfile_ GUARDED_BY(crit_);
  std::atomic<bool> curfile_set_{false};
  // Counts play requests: a deferred open whose request was replaced by a
  // newer one must not stop or report for the newer one.
  uint64_t play_gen_ GUARDED_BY(crit_) = 0;
  std::atomic<int64_t> duration_ms_{0};  // of the open input, for seeks
  PlayingInfo curinfo_;
  PlayingInfo info_pub_ GUARDED_BY(crit_out_);
  mutable PlayingInfo info_view_ GUARDED_BY(crit_out_);  // what getPlayingInfo returned
  mutable Stats stats_view_ GUARDED_BY(crit_out_);       // what getStats returned
  std::atomic<int64_t> curpos_{0};
  zarvo::lumo::AudioCodecInst out_ac_ GUARDED_BY(crit_);
  zarvo::lumo::VideoCodec out_vc_ GUARDED_BY(crit_) = zarvo::lumo::codec_h264;
  bool out_force_trans_vc_ GUARDED_BY(crit_) = false;
  // Bit/s; 0: the encoder's choice from the picture size.
  int out_v_bitrate_ GUARDED_BY(crit_) = 0;
  int out_v_fps_ GUARDED_BY(crit_) = 0;  // 0: the input's frame rate
  // What the current play uses (taken from the settings above at each play,
  // while no delivery pass runs; the passes and the open read them).
  zarvo::lumo::VideoCodec play_vc_ = zarvo::lumo::codec_h264;
  zarvo::lumo::AudioCodecInst play_ac_;
  int play_v_bitrate_ = 0;
  int play_v_fps_ = 0;
  int in_v_fps_ = 0;  // the input's frame rate, set by the reader
  uint32_t frames_to_encoder_ GUARDED_BY(crit_out_) = 0;
  uint32_t v_key_ts_prev_ GUARDED_BY(crit_out_) = 0;
  uint32_t v_key_ts_last_ GUARDED_BY(crit_out_) = 0;
  uint32_t ts_play_vlast_ GUARDED_BY(crit_out_) = 0;
  uint32_t ts_play_vbase_ GUARDED_BY(crit_out_) = 0;
  bool show_status_ = true;
  bool audio_disable_ = false;
  bool video_disable_ = false;
  std::unique_ptr<zarvo::AudioTranscoder> audio_trans_ GUARDED_BY(crit_deliver_);
  std::unique_ptr<zarvo::VideoTranscoder> video_trans_ GUARDED_BY(crit_deliver_);
  std::unique_ptr<VideoTransSink> video_sink_ GUARDED_BY(crit_deliver_);
  // An odd-sized picture for the encoder.
  std::vector<uint8_t> padded_i420_ GUARDED_BY(crit_deliver_);
  bool odd_size_logged_ GUARDED_BY(crit_deliver_) = false;
  bool audio_need_trans_ = true;
  bool video_need_trans_ = false;
  bool audio_first_data_ = true;
  zarvo::lumo::AudioCodec audio_format_ = zarvo::lumo::codec_pcm;
  zarvo::lumo::VideoCodec video_format_ = zarvo::lumo::codec_h264;

  // A stop asked for on a transcoder thread, run by the worker.
  std::atomic<bool> pending_stop_{false};
  std::atomic<bool> closing_{false};  // see beginShutdown
  rtc::Mutex retired_mutex_;
  std::vector<std::unique_ptr<zarvo::AudioTranscoder>> retired_audio_ GUARDED_BY(retired_mutex_);
  std::vector<std::unique_ptr<zarvo::VideoTranscoder>> retired_video_ GUARDED_BY(retired_mutex_);
  std::vector<std::unique_ptr<VideoTransSink>> retired_sinks_ GUARDED_BY(retired_mutex_);

  rtc::Mutex sleep_mutex_;
  rtc::ConditionVariable sleep_cv_;
  bool worker_wake_ GUARDED_BY(sleep_mutex_) = false;
};

#endif  // CLIPDECK_SDK_PLAYER_MFS2PLAYER_H_
