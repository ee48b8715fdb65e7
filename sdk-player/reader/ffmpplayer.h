// The FFmpeg-backed player: opens files and live inputs (with time-outs,
// reconnects and an https-to-http fallback), reads packets into the stream
// queues, and paces their delivery by a play clock.
//
// Locks: CMfs2Player's crit_deliver_ and crit_ (see mfs2player.h) before
// crit_avf_ before the stream locks; none is re-entrant. The reader thread
// never takes crit_ while it holds crit_avf_. FFmpeg's blocking calls on the
// input (open, stream probe, read) run with crit_avf_ let go and io_busy_
// set: stop, seek and the getters never wait for a network peer. Whoever
// closes or seeks the input waits until the call ends (waitInputIdle); a
// stop ends it at once through the interrupt callback. The context and its
// options are used by such a call without the lock: they are under
// crit_avf_ and io_busy_ together, which the analysis cannot follow.
#ifndef CLIPDECK_SDK_PLAYER_FFMPPLAYER_H_
#define CLIPDECK_SDK_PLAYER_FFMPPLAYER_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "decode/ff_stream.h"
#include "player/mfs2player.h"
#include "util/ffmpeg_ptr.h"

// avformat_open_input; with http_fallback, retried once over http when an
// https URL's protocol is not found (that drops the encryption: only when
// the caller asks for it).
int zarvo_avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                              AVDictionary** options, bool http_fallback = false);

class FFmpegPlayer : public CMfs2Player, public FFStreamOwner {
 public:
  explicit FFmpegPlayer(const std::string& name);
  ~FFmpegPlayer() override;

  // A live stream, by the URL's scheme (isLiveUrl): never a local file.
  static bool is_realtime(const char* url);
  // Replaces the first "https" of an https URL by "http".
  static bool change2http(std::string& url);

  // FFStreamOwner
  int out_sample_rate() const override { return outAudioSampleRate(); }
  int out_channels() const override { return outAudioChannels(); }

  // The interrupt callback: non-zero aborts FFmpeg's blocking call.
  int avinterrupt_fun();

 protected:
  std::string statsInfo() override;
  bool read_init(bool async) override EXCLUDES(crit_, crit_avf_);
  void read_async_open() override EXCLUDES(crit_deliver_, crit_, crit_avf_);
  // Called by open_dodo on the input it opened.
  bool open_succ() override REQUIRES(crit_avf_);
  void read_clrs() override EXCLUDES(crit_avf_);
  void read_paus() override REQUIRES(crit_);
  bool read_data() override EXCLUDES(crit_avf_);
  bool seek_time(int64_t ms) override EXCLUDES(crit_, crit_avf_);
  int ms_sleep_time() override;
  bool realtime() override { return live_; }
  bool data_sink() override REQUIRES(crit_deliver_) EXCLUDES(crit_);
  bool play_loop() override EXCLUDES(crit_);
  bool read_eof() override { return eof_; }
  bool sink_eof() override REQUIRES(crit_);

 private:
  // What a failed av_read_frame leads to.
  enum class ReadEnd { kNone, kTimeout, kEof, kNoInput, kFailed };

  // Opens and probes the input.
  int open_dodo() EXCLUDES(crit_avf_);
  // Runs a blocking FFmpeg call on the input with crit_avf_ let go and
  // io_busy_ set.
  template <class Call>
  auto callUnlocked(Call call) REQUIRES(crit_avf_);
  // Waits until no blocking call runs on the input.
  void waitInputIdle() REQUIRES(crit_avf_);
  // Moves the position (a seek, or the next pass of a loop).
  bool seekLocked(int64_t pos_ms, bool loop_pass) REQUIRES(crit_) EXCLUDES(crit_avf_);
  // read_clrs in two steps: the input and its queues (under crit_avf_),
  // then the play clock and position.
  void clearInputLocked() REQUIRES(crit_avf_);
  void clearClock();
  int reconnect() EXCLUDES(crit_);
  // After a reconnect's open failed: waits out the back-off and opens again
  // while the budget lasts. True when this open's failure is not to be
  // reported (another attempt runs, or a stop or new play took over).
  bool retryReconnect(uint64_t gen) EXCLUDES(crit_);
  static int reconnectDelayMs(int attempt);
  // The result callback's "reconnecting" notice, when "play_reconnect_notice" is set.
  void noticeReconnect() EXCLUDES(crit_);
  std::string openResultText(int err) const;
  // The settings of a new input from the options.
  bool configureInput(const std::string& url, bool& async) REQUIRES(crit_avf_);
  // Reads the stream parameters of a just opened input (a blocking call).
  int probeInput(AVFormatContext* ic);
  void setInputOptions(bool& async) REQUIRES(crit_avf_);
  void logUnconsumedOptions();
  bool isFinishedPlaylist() const;
  // Sets up a stream's queue from the container and fills the playing
  // information; the stream.
  AVStream* configStream(FFStream& queue, int idx, bool audio);
  int openVideoStream(int idx, std::string& desc);
  int openAudioStream(int idx, std::string& desc);
  void decideVideoDecoding();
  ReadEnd classifyReadError(int rc) REQUIRES(crit_avf_);
  bool handleReadEnd(ReadEnd end, int rc);
  // Where a stream's timestamps stand, to see and mend discontinuities.
  struct Timeline {
    int64_t shift_ms = 0;             // added to the stream's times
    int64_t last_ms = INT64_MIN;      // latest time put, shifted
    int64_t step_ms = 0;              // the last interval between packets
    int64_t jump_raw_ms = INT64_MIN;  // unshifted time of the last jump
  };
  void putPacket(ffmpeg::PacketPtr pkt) REQUIRES(crit_avf_);
  void stampUntimedPacket(FFStream& st, AVPacket* pkt) REQUIRES(crit_avf_);
  void mendTimeline(FFStream& st, Timeline& me, const Timeline& other, AVPacket* pkt)
      REQUIRES(crit_avf_);
  void resetTimeline(int64_t from_ms) REQUIRES(crit_avf_);
  bool continueLoop() EXCLUDES(crit_avf_);
  void closeInput() REQUIRES(crit_avf_);

  bool readyToStartClock();
  void data_sink_prepare();
  int64_t nextItemTime(int64_t ms_anext, int64_t ms_vnext) const;
  int64_t headTime(FFStream& st);
  void skipTimestampGap(int64_t ms_curr, int delivered);
  int data_sink_a_cb(int64_t& ms_curr, int64_t& ms_anext) REQUIRES(crit_deliver_, crit_);
  int data_sink_v_cb(int64_t& ms_curr, int64_t& ms_vnext) REQUIRES(crit_deliver_, crit_);
  int sinkDecodedVideo(int64_t ms_curr, int64_t& ms_vnext) REQUIRES(crit_deliver_, crit_);
  int sinkPassedVideo(int64_t ms_curr, int64_t& ms_vnext) REQUIRES(crit_deliver_, crit_);
  bool yuv_copy2buff(const AVFrame* frame);
  void save_h264_extradata();
  bool growSinkBuffer(size_t size);

  const AVInputFormat* iformat_ = nullptr;
  AVFormatContext* ic_ = nullptr;  // allocated by read_init, opened by open_dodo
  bool ic_opened_ GUARDED_BY(crit_avf_) = false;
  std::string open_url_ GUARDED_BY(crit_avf_);  // the URL being opened
  AVDictionary* format_opts_ = nullptr;
  AVDictionary* codec_opts_ = nullptr;
  rtc::Mutex crit_avf_ ACQUIRED_AFTER(crit_);
  bool io_busy_ GUARDED_BY(crit_avf_) = false;
  rtc::ConditionVariable io_idle_;                // io_busy_ went false
  int stream_info_rc_ GUARDED_BY(crit_avf_) = 0;  // of the last open's probe
  std::atomic<bool> eof_{false};
  FFStream st_audio_;
  FFStream st_video_;
  int64_t ms_hasplayed_ = 0;
  int64_t ms_playstart_ = 0;
  std::atomic<int64_t> ms_nextspant_{0};
  int64_t ms_prevtimed_ = 0;
  bool first_packet_read_ = true;
  ffmpeg::BsfPtr bsfc_h264_;
  std::string sps_pps_;
  std::vector<uint8_t> buf_sink_;
  bool in_sink_pass_ = false;  // a delivery runs: buf_sink_ must stay
  TAVFrame pending_audio_;     // a decoded frame partly delivered
  int pending_audio_off_ = 0;  // bytes of it delivered
  // Samples handed on since the open or the last seek.
  uint64_t audio_fed_samples_ = 0;
  // A delivery pass ends when it changes.
  uint32_t seek_count_ GUARDED_BY(crit_) = 0;
  int rotation_ = 0;            // of the video, degrees clockwise (display matrix)
  bool v_first_frame_ = false;  // since the open or the last seek
  int64_t v_last_pts_ = INT64_MIN;
  Timeline tl_audio_ GUARDED_BY(crit_avf_);
  Timeline tl_video_ GUARDED_BY(crit_avf_);
  // The next time of a raw stream's picture.
  int64_t untimed_next_ticks_ GUARDED_BY(crit_avf_) = 0;
  bool clock_from_seek_ = false;  // the next clock start follows a seek
  // A looped file read on into its next pass: where each pass begins on the
  // clock, and the shift of its times, so that positions count within it.
  struct LoopSeam {
    int64_t at_ms;
    int64_t shift_ms;
  };
  bool loop_pass_pending_ GUARDED_BY(crit_avf_) = false;
  rtc::Mutex seams_mutex_;
  std::deque<LoopSeam> loop_seams_ GUARDED_BY(seams_mutex_);
  int64_t curpos_base_ = 0;     // the current loop pass's shift, taken off positions
  uint32_t ms_clock_wait_ = 0;  // when the clock began to wait for data (0: not)
  std::atomic<uint32_t> ms_read_init_{0};
  std::atomic<uint32_t> ms_prev_read_{0};
  bool v_h264_check_ = false;
  std::atomic<bool> live_{false};  // the current input is a live stream
  bool network_ = false;           // the current input is read over the network
  std::atomic<bool> seeking_{false};
  // Clock of the reader's last read attempt: a longer pause between two
  // attempts (a full queue, a pause) is no stall of the input.
  uint32_t ms_last_attempt_ = 0;
  bool scan_all_pmts_set_ = false;
  std::atomic<int> ms_max_sleep_tims_{500};
  std::atomic<int> play_loop_{1};  // passes left, counting the current one
  std::atomic<int> play_reconnect_{0};
  // "play_pace" 0: a file is handed on as fast as it is decoded instead of
  // at the pace of its timestamps (live inputs keep their own pace).
  bool unpaced_ = false;
  int64_t ms_delivered_ = 0;          // media time of the latest item handed on
  uint32_t play_timeout_ms_ = 16000;  // "play_timeout"
  bool tls_verify_ = true;            // "play_tls_verify"
  bool http_fallback_ = false;        // "play_http_fallback"
  std::string rtsp_transport_;        // "play_rtsp_transport": tcp, udp, or both
  // A failed open's reason when FFmpeg's code alone would mislead.
  mutable rtc::Mutex open_error_mutex_;
  std::string open_error_text_ GUARDED_BY(open_error_mutex_);
  uint32_t cnt_4sink_500ms_ = 0;
  uint32_t cnt_4read_500ms_ = 0;
  std::atomic<uint64_t> readbyte_audio_{0};
  std::atomic<uint64_t> readbyte_video_{0};
};

template <class Call>
auto FFmpegPlayer::callUnlocked(Call call) {
  io_busy_ = true;
  decltype(call()) result;
  {
    rtc::MutexUnlock unlocked(&crit_avf_);
    result = call();
  }
  io_busy_ = false;
  io_idle_.NotifyAll();
  return result;
}

#endif  // CLIPDECK_SDK_PLAYER_FFMPPLAYER_H_
