#include "ff_stream.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <utility>

#include "comm/cominternal.h"
#include "rtc_base/logging.h"
#include "util/ffmpeg.h"
#include "util/log_rate_limit.h"

std::atomic<int> g_count_avpackt{0};
std::atomic<int> g_count_avframe{0};

void release_counted_packet(AVPacket* pkt) {
  if (pkt == nullptr) return;
  av_packet_unref(pkt);
  g_count_avpackt.fetch_sub(1, std::memory_order_relaxed);
}

void TAVFrameDeleter::operator()(AVFrame* f) const {
  if (f == nullptr) return;
  av_frame_free(&f);
  g_count_avframe.fetch_sub(1, std::memory_order_relaxed);
}

TAVFrame make_tavframe() {
  TAVFrame frame(av_frame_alloc());
  if (frame) g_count_avframe.fetch_add(1, std::memory_order_relaxed);
  return frame;
}

namespace {

constexpr int kMaxSendAttempts = 1024;

// The packet queue limit of a video stream whose larger side is m. 4K
// pictures (3840 UHD as well as 4096 DCI) get the largest queue.
int VideoPacketLimit(int m, bool realtime) {
  if (m >= 3840) return 216;
  if (m >= 1920) return 64;
  if (m >= 1280) return 32;
  return realtime ? 24 : 8;
}

int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return r;
}

}  // namespace

FFStream::FFStream(FFStreamOwner& owner, const std::string& stype)
    : p_(owner), stype_(stype), video_(stype == "video"), wait_key_(video_) {}

FFStream::~FFStream() {
  stop_decoding();
  rtc::MutexLock lock(&crit_p_);
  release_packets_locked();
}

void FFStream::config(int idx, AVStream* stream, bool realtime) {
  idx_ = idx;
  stream_ = stream;
  realtime_ = realtime;
  if (!video_) return;
  int m = 0;
  if (stream != nullptr && stream->codecpar != nullptr) {
    m = std::max(stream->codecpar->width, stream->codecpar->height);
  }
  ffmpeg::check_valid_resolution_w(m);
  max_size_pkts_buff_ = VideoPacketLimit(m, realtime);
}

int64_t FFStream::ms_of(int64_t ticks) const {
  const AVStream* st = stream_.load();
  if (st != nullptr && st->time_base.num > 0 && st->time_base.den > 0) {
    // In integers: a double product truncates 48000 ticks of 1/1200000 s
    // to 39 ms.
    const int64_t ms = av_rescale_q_rnd(ticks, st->time_base, AVRational{1, 1000}, AV_ROUND_DOWN);
    return SaturatingSub(ms, ms_start_.load());
  }
  const double ms = static_cast<double>(ticks) * factor2ms_.load();
  // Doubles at or beyond 2^63 do not fit; the range check keeps the cast defined.
  constexpr double kLimit = 9223372036854775808.0;
  const int64_t whole = (ms >= -kLimit && ms < kLimit) ? static_cast<int64_t>(ms)
                                                       : std::numeric_limits<int64_t>::min();
  return SaturatingSub(whole, ms_start_.load());
}

int64_t FFStream::packet_time(const AVPacket* pkt) const {
  const int64_t ticks = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
  if (ticks == AV_NOPTS_VALUE) return ts_plast_.load();  // no time: keeps its neighbour's
  return ms_of(ticks);
}

int64_t FFStream::frame_time(const AVFrame* frame) const {
  const int64_t ticks = frame->pkt_dts != AV_NOPTS_VALUE ? frame->pkt_dts : frame->pts;
  if (ticks == AV_NOPTS_VALUE) return ts_flast_.load();
  return ms_of(ticks);
}

void FFStream::enable_decode(bool on) {
  if (!is_valid()) {
    RTC_LOG(LS_ERROR) << __FILE__ << ":" << __LINE__ << " Failed: !is_valid()";
    return;
  }
  // A running thread uses the decoder and converters: join it before they change.
  stop_decoding();
  if (!on) return;
  decoder_ = std::make_unique<AVDecoder>(stream_.load()->codecpar, realtime_);
  if (video_) {
    // Before the first picture some decoders do not know their format yet;
    // the converter then follows the first frame.
    const AVPixelFormat input =
        decoder_->pixel_format() == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : decoder_->pixel_format();
    v_fmt_conv_ = std::make_unique<VFormatConverter>(decoder_->width(), decoder_->height(), input,
                                                     AV_PIX_FMT_YUV420P);
  } else {
    const AVSampleFormat input = decoder_->sample_format() == AV_SAMPLE_FMT_NONE
                                     ? AV_SAMPLE_FMT_S16
                                     : decoder_->sample_format();
    a_fmt_conv_ =
        std::make_unique<AFormatConverter>(p_.out_sample_rate(), p_.out_channels(), input,
                                           decoder_->sample_rate(), decoder_->channel_layout());
  }
  {
    rtc::MutexLock lock(&crit_p_);
    active_ = true;
    flush_pending_ = false;
  }
  last_frame_ticks_ = AV_NOPTS_VALUE;
  last_frame_duration_ = 0;
  decode_on_ = true;
  worker_ = std::make_unique<rtc::Thread>();
  worker_->SetName("dec--" + stype_ + " :" + decoder_->name(), nullptr);
  worker_->Start(this);
}

void FFStream::stop_decoding() {
  {
    rtc::MutexLock lock(&crit_p_);
    active_ = false;
  }
  wake_decoder_.NotifyAll();
  if (worker_) {
    worker_->Stop();
    worker_.reset();
  }
  decode_on_ = false;
  decoder_.reset();
  v_fmt_conv_.reset();
  a_fmt_conv_.reset();
}

bool FFStream::put(AVPacket* pkt) {
  if (!is_valid()) {
    RTC_LOG(LS_ERROR) << __FILE__ << ":" << __LINE__ << " Failed: !is_valid()";
    return false;
  }
  if (wait_key_.load()) {
    if ((pkt->flags & AV_PKT_FLAG_KEY) == 0) {
      release_counted_packet(pkt);
      return false;
    }
    wait_key_ = false;
  }
  ffmpeg::PacketPtr queued = ffmpeg::MakePacket();
  av_packet_move_ref(queued.get(), pkt);
  const int64_t t = packet_time(queued.get());
  {
    rtc::MutexLock lock(&crit_p_);
    ++pcur_size_;
    ++pall_size_;
    pbye_size_ += queued->size;
    const int64_t old_last = ts_plast_.load();
    ts_pprev_ = old_last;
    ts_plast_ = t;
    if (old_last == 0) ts_pprev_ = t;
    pkts_.push_back(std::move(queued));
    if (!wake_for_packet_locked()) return true;
  }
  wake_decoder_.NotifyOne();
  return true;
}

void FFStream::put_drain() {
  {
    rtc::MutexLock lock(&crit_p_);
    if (!active_) return;
    ++pcur_size_;
    pkts_.push_back(nullptr);
  }
  wake_decoder_.NotifyOne();
}

bool FFStream::pop_bytime(int64_t ts, AVPacket& out, int64_t& ms_next) {
  if (!is_valid()) {
    RTC_LOG(LS_ERROR) << __FILE__ << ":" << __LINE__ << " Failed: !is_valid()";
    return false;
  }
  ms_next = std::max(ms_currt_.load(), ts) + 32;
  rtc::MutexLock lock(&crit_p_);
  if (pkts_.empty() || !pkts_.front()) return false;
  const int64_t head = packet_time(pkts_.front().get());
  ms_currt_ = head;
  if (!realtime_ && ts < head) {
    ms_next = head;
    return false;
  }
  av_packet_move_ref(&out, pkts_.front().get());
  pkts_.pop_front();
  --pcur_size_;
  ts_poldr_ = head;
  if (!pkts_.empty() && pkts_.front()) ms_next = packet_time(pkts_.front().get());
  return true;
}

bool FFStream::pop_raw_bytime(int64_t ts, TAVFrame& out, int64_t& ms_next) {
  if (!is_valid()) {
    RTC_LOG(LS_ERROR) << __FILE__ << ":" << __LINE__ << " Failed: !is_valid()";
    return false;
  }
  ms_next = std::max(ms_currt_.load(), ts) + 32;
  bool was_full = false;
  {
    rtc::MutexLock lock(&crit_f_);
    if (frames_.empty()) return false;
    const int64_t head = frame_time(frames_.front().get());
    ms_currt_ = head;
    if (!realtime_ && ts < head) {
      ms_next = head;
      return false;
    }
    out = std::move(frames_.front());
    frames_.pop_front();
    was_full = fcur_size_-- >= kMaxQueuedFrames;
    ts_foldr_ = head;
    if (!frames_.empty()) ms_next = frame_time(frames_.front().get());
  }
  // A decoding thread that waits for room is woken once a batch of frames
  // has been taken (a live stream's at once), and one that waits for a
  // batch of packets when frames run low; not at every frame. crit_p_
  // orders the wake-up after the thread's own test.
  const int queued = fcur_size_;
  bool wake = realtime_ ? was_full : queued == kMaxQueuedFrames - kWakeBatch;
  {
    rtc::MutexLock lock(&crit_p_);
    wake = wake || (queued < kWakeBatch && !pkts_.empty());
  }
  if (wake) wake_decoder_.NotifyOne();
  return true;
}

void FFStream::release_packets_locked() {
  for (auto& pkt : pkts_) release_counted_packet(pkt.get());
  pkts_.clear();
  pcur_size_ = 0;
}

void FFStream::clear_status(int64_t deliver_from_ms) {
  {
    rtc::MutexLock lock_p(&crit_p_);
    release_packets_locked();
    ts_poldr_ = 0;
    ts_plast_ = 0;
    ts_pprev_ = 0;
    rtc::MutexLock lock_f(&crit_f_);
    ++generation_;
    deliver_from_ms_ = deliver_from_ms;
    flush_pending_ = true;
    frames_.clear();
    fcur_size_ = 0;
    ts_foldr_ = 0;
    ts_flast_ = 0;
  }
  ms_currt_ = 0;
  wait_key_ = video_;
}

void FFStream::reset() {
  stop_decoding();
  clear_status();
  idx_ = -1;
  stream_ = nullptr;
  pall_size_ = 0;
  pbye_size_ = 0;
  fall_size_ = 0;
  factor2ms_ = 0;
  ms_start_ = 0;
}

bool FFStream::is_eof() const {
  if (!is_valid()) return false;
  {
    rtc::MutexLock lock(&crit_p_);
    if (pcur_size_ > 0 || decoding_) return false;
  }
  return fcur_size_ < 1;
}

bool FFStream::wake_for_packet_locked() const {
  if (realtime_) return true;
  if (fcur_size_ >= kMaxQueuedFrames) return false;  // it waits for room, not packets
  return fcur_size_ < kWakeBatch || pcur_size_ == kWakeBatch;
}

bool FFStream::should_decode_locked() const {
  return !pkts_.empty() && fcur_size_ < kMaxQueuedFrames;
}

void FFStream::Run(rtc::Thread* thread) {
  RTC_LOG(LS_INFO) << this << ": Thread: " << thread->name() << " begin...";
  for (;;) {
    ffmpeg::PacketPtr pkt;
    uint64_t generation = 0;
    bool flush = false;
    {
      rtc::MutexLock lock(&crit_p_);
      wake_decoder_.Wait(&crit_p_,
                         [&]() REQUIRES(crit_p_) { return !active_ || should_decode_locked(); });
      if (!active_) break;
      decoding_ = true;
      pkt = std::move(pkts_.front());
      pkts_.pop_front();
      --pcur_size_;
      if (pkt) ts_poldr_ = packet_time(pkt.get());
      generation = generation_;
      flush = flush_pending_;
      flush_pending_ = false;
    }
    if (flush) {
      decoder_->flush();
      last_frame_ticks_ = AV_NOPTS_VALUE;
    }
    if (pkt) {
      i_decPkt(*pkt, generation);
      release_counted_packet(pkt.get());
    } else {
      i_drain(generation);
    }
    rtc::MutexLock lock(&crit_p_);
    decoding_ = false;
  }
  RTC_LOG(LS_INFO) << this << ": Thread: " << thread->name() << " end";
}

void FFStream::i_decPkt(AVPacket& pkt, uint64_t generation) {
  for (int attempt = 0; decoder_->valid(); ++attempt) {
    if (attempt >= kMaxSendAttempts) {
      RTC_LOG(LS_WARNING) << this << ": cnt4send reachmax! pkt pts:" << pkt.pts
                          << " dts:" << pkt.dts << " size:" << pkt.size << " flags:" << pkt.flags
                          << " d:" << pkt.duration << " " << statsInfo();
      break;
    }
    const bool accepted = decoder_->send(&pkt);
    receive_frames(generation);
    // Only a decoder that is full takes the packet later; a refused one
    // (corrupt data) would refuse it again.
    if (accepted || !decoder_->full()) break;
  }
}

void FFStream::i_drain(uint64_t generation) {
  if (decoder_->send(nullptr)) receive_frames(generation);
  if (a_fmt_conv_) {
    TAVFrame out = make_tavframe();
    const int64_t ticks =
        last_frame_ticks_ == AV_NOPTS_VALUE ? 0 : last_frame_ticks_ + last_frame_duration_;
    if (out && a_fmt_conv_->drain(out.get(), ticks) > 0) {
      out->pts = av_rescale_q(ticks, stream_.load()->time_base, AVRational{1, 1000000});
      queue_frame(std::move(out), generation);
    }
  }
  // Ready for packets again (a loop or a seek starts decoding anew).
  decoder_->flush();
}

void FFStream::receive_frames(uint64_t generation) {
  ffmpeg::FramePtr frame = ffmpeg::MakeFrame();
  if (!frame) return;
  while (decoder_->receive(frame.get())) {
    convert_and_queue(frame.get(), generation);
    av_frame_unref(frame.get());
  }
}

void FFStream::convert_and_queue(AVFrame* decoded, uint64_t generation) {
  int64_t ticks = decoded->pkt_dts;
  if (ticks == AV_NOPTS_VALUE) {
    // Frames handed out while draining have no packet of their own.
    ticks = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp
                                                             : decoded->pts;
    if (ticks == AV_NOPTS_VALUE) ticks = last_frame_ticks_ + last_frame_duration_;
    if (last_frame_ticks_ != AV_NOPTS_VALUE) ticks = std::max(ticks, last_frame_ticks_);
  }
  if (decoded->pkt_duration > 0) last_frame_duration_ = decoded->pkt_duration;
  last_frame_ticks_ = ticks;
  decoded->pkt_dts = ticks;
  decoded->pts = av_rescale_q(ticks, stream_.load()->time_base, AVRational{1, 1000000});

  TAVFrame out = make_tavframe();
  if (!out) return;
  const int rc = av_frame_copy_props(out.get(), decoded);
  if (rc < 0) {
    RTC_LOG(LS_ERROR) << this << ": Copying frame properties failed. err:" << ffmpeg::err2str(rc);
    return;
  }
  const int ret = video_ ? (*v_fmt_conv_)(decoded, out.get()) : (*a_fmt_conv_)(decoded, out.get());
  if (ret > 0) {
    queue_frame(std::move(out), generation);
    return;
  }
  RTC_LOG_RATE_LIMITED_BY(LS_WARNING, frame_warn_limit_)
      << this << ": dec frame:" << stype_ << " curr:" << ms_currt_.load() << " pts:" << decoded->pts
      << " dts:" << decoded->pkt_dts << " size pkt:" << decoded->pkt_size << " ret:" << ret;
}

int64_t FFStream::frame_duration_ms(const AVFrame* frame) const {
  if (!video_ && frame->sample_rate > 0) {
    return int64_t(frame->nb_samples) * 1000 / frame->sample_rate;
  }
  return frame->pkt_duration > 0 ? static_cast<int64_t>(frame->pkt_duration * factor2ms_.load())
                                 : 0;
}

void FFStream::queue_frame(TAVFrame frame, uint64_t generation) {
  const int64_t t = frame_time(frame.get());
  const int64_t end = t + std::max<int64_t>(frame_duration_ms(frame.get()), 1);
  rtc::MutexLock lock(&crit_f_);
  if (generation != generation_) return;  // decoded before a seek: stale
  // Decoded on the way from the key frame to a seek's target: not shown.
  if (end <= deliver_from_ms_) return;
  deliver_from_ms_ = INT64_MIN;
  ts_flast_ = t;
  frames_.push_back(std::move(frame));
  ++fcur_size_;
  ++fall_size_;
}

std::string FFStream::statsInfo() const {
  if (!is_valid()) return "null";
  char buf[128] = {0};
  int n =
      snprintf(buf, sizeof(buf), "[%s pkt:c-%u a-%u ab-%s d-%u", video_ ? "v" : "a",
               static_cast<unsigned>(pcur_size_.load()), static_cast<unsigned>(pall_size_.load()),
               byte2str(static_cast<unsigned long>(pbye_size_.load())).c_str(),
               static_cast<unsigned>(ts_plast_.load() - ts_poldr_.load()));
  if (decode_on_ && n > 0 && n < static_cast<int>(sizeof(buf))) {
    n +=
        snprintf(buf + n, sizeof(buf) - n, " raw:c-%u a-%u d-%u",
                 static_cast<unsigned>(fcur_size_.load()), static_cast<unsigned>(fall_size_.load()),
                 static_cast<unsigned>(ts_flast_.load() - ts_foldr_.load()));
  }
  if (n > 0 && n < static_cast<int>(sizeof(buf))) snprintf(buf + n, sizeof(buf) - n, "]");
  return buf;
}

std::string FFStream::ptoString() const {
  if (stream_.load() == nullptr || stream_.load()->codecpar == nullptr) return " none";
  const AVStream* stream = stream_;
  const AVCodecParameters* par = stream->codecpar;
  char buf[160] = {0};
  if (video_) {
    snprintf(buf, sizeof(buf), " video cid:%d wh:%dx%d tb:%d-%d --> i420", par->codec_id,
             par->width, par->height, stream->time_base.num, stream->time_base.den);
  } else {
    snprintf(buf, sizeof(buf), " audio cid:%d cs:%dx%d tb:%d-%d --> pcm cs:%dx%d", par->codec_id,
             par->ch_layout.nb_channels, par->sample_rate, stream->time_base.num,
             stream->time_base.den, p_.out_channels(), p_.out_sample_rate());
  }
  return buf;
}
