// The buffer of one input stream between the reader thread (put), the worker
// thread (the pops) and, when decoding is on, the stream's own decoding
// thread, which turns queued packets into frames in the output format
// (interleaved S16 or I420). Times are ms relative to the stream's start.
#ifndef CLIPDECK_SDK_PLAYER_FF_STREAM_H_
#define CLIPDECK_SDK_PLAYER_FF_STREAM_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "af_converter.h"
#include "av_decoder.h"
#include "common/rate_limit.h"
#include "rtc_base/mutex.h"
#include "rtc_base/thread.h"
#include "util/ffmpeg_ptr.h"
#include "vf_converter.h"

// Packets read and not yet released; frames allocated and not yet freed.
extern std::atomic<int> g_count_avpackt;
extern std::atomic<int> g_count_avframe;

// Unreferences a packet counted in g_count_avpackt and uncounts it.
void release_counted_packet(AVPacket* pkt);

struct TAVFrameDeleter {
  void operator()(AVFrame* f) const;  // frees and uncounts
};
// A frame counted in g_count_avframe.
using TAVFrame = std::unique_ptr<AVFrame, TAVFrameDeleter>;
TAVFrame make_tavframe();

// What a stream needs of its player: the output audio format.
class FFStreamOwner {
 public:
  virtual int out_sample_rate() const = 0;
  virtual int out_channels() const = 0;

 protected:
  ~FFStreamOwner() = default;
};

class FFStream : public rtc::Runnable {
 public:
  // Decoding pauses while this many frames are queued.
  static constexpr int kMaxQueuedFrames = 33;
  // For files the decoding thread works in batches: it resumes after a
  // pause once this many frames have been taken, and queued packets wake
  // it this many at a time unless fewer frames than this are left. A
  // wake-up per packet or frame was most of the cost of playing compressed
  // audio (a context switch each). Live streams wake it at once.
  static constexpr int kWakeBatch = 8;

  FFStream(FFStreamOwner& owner, const std::string& stype);  // "audio" or "video"
  ~FFStream() override;
  FFStream(const FFStream&) = delete;
  FFStream& operator=(const FFStream&) = delete;

  void config(int idx, AVStream* stream, bool realtime);
  // On: a new decoder and converter from the stream's parameters and a
  // decoding thread "dec--<type> :<codec>"; off: stops and joins the thread
  // and frees them.
  void enable_decode(bool on);

  // Takes over pkt's references (pkt is left blank) and returns true; false
  // for an invalid stream (pkt untouched) or a non-key video packet before
  // the first key frame (pkt released and uncounted).
  bool put(AVPacket* pkt);
  // The input has ended: the decoder hands out the frames it still holds
  // once the packets before have been decoded. Only while decoding.
  void put_drain();

  // The head packet when ts (play time, ms) has reached its time, or at once
  // on a live input; the caller releases it with release_counted_packet.
  // ms_next gets the time of the next item to wait for.
  bool pop_bytime(int64_t ts, AVPacket& out, int64_t& ms_next);
  // The same over the decoded frames.
  bool pop_raw_bytime(int64_t ts, TAVFrame& out, int64_t& ms_next);

  // Drops every queued packet and frame (a seek): the decoder starts anew at
  // the next packet, and frames of packets taken before are not queued.
  // Decoded frames that end at or before deliver_from_ms (the seek's target;
  // decoding starts at the key frame before it) are dropped too, up to the
  // first one kept.
  void clear_status(int64_t deliver_from_ms = INT64_MIN);
  // Back to unconfigured: decoding off, queues and totals cleared.
  void reset();

  std::string statsInfo() const;
  std::string ptoString() const;

  bool is_valid() const { return idx_ >= 0; }
  // Valid, nothing queued, and no packet being decoded.
  bool is_eof() const;
  bool is_decoding_enabled() const { return decode_on_; }
  int idx() const { return idx_; }
  AVStream* stream() const { return stream_; }
  const std::string& stype() const { return stype_; }
  int max_size_pkts_buff() const { return max_size_pkts_buff_; }
  bool realtime() const { return realtime_; }
  int pcur_size() const { return pcur_size_; }
  int64_t pall_size() const { return pall_size_; }
  int64_t pbye_size() const { return pbye_size_; }
  int fcur_size() const { return fcur_size_; }
  int64_t fall_size() const { return fall_size_; }
  int64_t ts_plast() const { return ts_plast_; }
  int64_t ts_pprev() const { return ts_pprev_; }
  double factor2ms() const { return factor2ms_; }
  void set_factor2ms(double f) { factor2ms_ = f; }
  int64_t ms_start() const { return ms_start_; }
  void set_ms_start(int64_t ms) { ms_start_ = ms; }
  const AVDecoder* decoder() const { return decoder_.get(); }

  // Time of a packet or a frame in ms from the stream's start.
  int64_t time_of(const AVPacket& pkt) const { return packet_time(&pkt); }
  int64_t time_of(const AVFrame& frame) const { return frame_time(&frame); }

 private:
  using PktsList = std::deque<ffmpeg::PacketPtr>;  // a null entry ends the input
  using FramesList = std::deque<TAVFrame>;

  void Run(rtc::Thread* thread) override;
  int64_t packet_time(const AVPacket* pkt) const;
  int64_t frame_time(const AVFrame* frame) const;
  void stop_decoding();
  void i_decPkt(AVPacket& pkt, uint64_t generation);
  void i_drain(uint64_t generation);
  void receive_frames(uint64_t generation);
  void convert_and_queue(AVFrame* decoded, uint64_t generation);
  void queue_frame(TAVFrame frame, uint64_t generation);
  int64_t ms_of(int64_t ticks) const;
  int64_t frame_duration_ms(const AVFrame* frame) const;
  void release_packets_locked() REQUIRES(crit_p_);
  bool should_decode_locked() const REQUIRES(crit_p_);
  // Whether a packet just queued should wake the decoding thread.
  bool wake_for_packet_locked() const REQUIRES(crit_p_);

  FFStreamOwner& p_;
  const std::string stype_;
  const bool video_;
  // Set by config and reset (open and close), read by every thread.
  std::atomic<int> idx_{-1};
  std::atomic<AVStream*> stream_{nullptr};
  std::atomic<int> max_size_pkts_buff_{32};
  std::atomic<bool> realtime_{false};

  // Lock order: crit_p_ before crit_f_. Neither is held while calling out of
  // the stream (decoder and converters run without them).
  mutable rtc::Mutex crit_p_;            // pkts_, the packet counters, decoding_, generation_
  rtc::ConditionVariable wake_decoder_;  // with crit_p_: packet, frame room or stop
  PktsList pkts_ GUARDED_BY(crit_p_);
  std::atomic<int> pcur_size_{0};
  std::atomic<int64_t> pall_size_{0};
  std::atomic<int64_t> pbye_size_{0};
  std::atomic<double> factor2ms_{0};
  std::atomic<int64_t> ms_start_{0};
  std::atomic<int64_t> ms_currt_{0};
  std::atomic<int64_t> ts_poldr_{0};
  std::atomic<int64_t> ts_plast_{0};
  std::atomic<int64_t> ts_pprev_{0};
  std::atomic<bool> wait_key_;
  bool decoding_ GUARDED_BY(crit_p_) = false;       // the decoding thread works on a packet
  bool active_ GUARDED_BY(crit_p_) = false;         // the decoding thread keeps running
  bool flush_pending_ GUARDED_BY(crit_p_) = false;  // the decoder starts anew at the next packet
  // Counts clear_status calls; stale frames are dropped. Written under both
  // locks, read under either (which the analysis cannot express).
  uint64_t generation_ = 0;

  // Owned by the thread that calls enable_decode; the decoding thread uses
  // them only while it runs, and it is joined before they change.
  std::unique_ptr<AVDecoder> decoder_;
  std::unique_ptr<VFormatConverter> v_fmt_conv_;
  std::unique_ptr<AFormatConverter> a_fmt_conv_;
  std::unique_ptr<rtc::Thread> worker_;
  std::atomic<bool> decode_on_{false};  // decoder_ exists; for other threads
  // Decoding thread only.
  int64_t last_frame_ticks_ = AV_NOPTS_VALUE;
  int64_t last_frame_duration_ = 0;
  lumo::RateLimit frame_warn_limit_{std::chrono::seconds(1), 1};

  mutable rtc::Mutex crit_f_ ACQUIRED_AFTER(crit_p_);  // frames_ and the frame counters
  FramesList frames_ GUARDED_BY(crit_f_);
  std::atomic<int> fcur_size_{0};
  std::atomic<int64_t> fall_size_{0};
  std::atomic<int64_t> ts_foldr_{0};
  std::atomic<int64_t> ts_flast_{0};
  int64_t deliver_from_ms_ GUARDED_BY(crit_f_) = INT64_MIN;
};

#endif  // CLIPDECK_SDK_PLAYER_FF_STREAM_H_
