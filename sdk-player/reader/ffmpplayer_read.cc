// Reading packets into the stream queues, pacing and sinking them, seeking
// and closing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ffmpplayer.h"
#include "h264_parameter_sets.h"
#include "rtc_base/timeutils.h"
#include "untimed_stream.h"
#include "util/ffmpeg.h"
#include "util/i420_layout.h"
#include "util/player_log.h"

namespace {

constexpr int kErrReadTimeout = 1016;
constexpr uint32_t kReadTimeoutMs = 5001;
// Longer than the reader's longest sleep between two reads (500 ms).
constexpr uint32_t kReaderIdleMs = 1000;
constexpr int kMinSleepMs = 2;
constexpr int64_t kMaxTimestampGapMs = 5000;
// The play clock of an unpaced file: later than any item's time, with room
// for the look-ahead added to it.
constexpr int64_t kUnpacedClockMs = INT64_MAX / 4;

}  // namespace

// ---- reading (reader thread) ----

bool FFmpegPlayer::read_data() {
  if (eof_) return false;
  int rc;
  ReadEnd end;
  {
    rtc::MutexLock lock(&crit_avf_);
    if (!ic_ || !ic_opened_ || eof_ || status_ != ps_playing) return false;
    if (st_audio_.pcur_size() > st_audio_.max_size_pkts_buff() ||
        st_video_.pcur_size() > st_video_.max_size_pkts_buff()) {
      return false;
    }
    ffmpeg::PacketPtr pkt = ffmpeg::MakePacket();
    if (!pkt) return false;
    // The read-stall clock runs from the last packet, but not while the
    // reader did not ask for one (a full queue, a pause).
    const uint32_t begin = rtc::Time();
    if (begin - ms_last_attempt_ > kReaderIdleMs) ms_prev_read_ = begin;
    AVFormatContext* ic = ic_;
    rc = callUnlocked([&] { return av_read_frame(ic, pkt.get()); });
    const uint32_t now = rtc::Time();
    ms_last_attempt_ = now;
    if (rc >= 0) {
      ms_prev_read_ = now;
      putPacket(std::move(pkt));
      return true;
    }
    if (rc == AVERROR(EAGAIN)) {
      // A non-blocking input with nothing yet: FFmpeg did not wait, so the
      // interrupt callback never saw the stall; it is timed here.
      if (now - ms_prev_read_ < kReadTimeoutMs) return false;
      err_ = kErrReadTimeout;
      rc = AVERROR_EXIT;
    }
    // A read a pause interrupted.
    if (rc == AVERROR_EXIT && err_ != kErrReadTimeout && status_ != ps_playing) return false;
    end = classifyReadError(rc);
  }
  // Outside crit_avf_: a reconnect stops the playback, which takes crit_.
  return handleReadEnd(end, rc);
}

FFmpegPlayer::ReadEnd FFmpegPlayer::classifyReadError(int rc) {
  if (rc == AVERROR_EXIT && err_ == kErrReadTimeout) return ReadEnd::kTimeout;
  if (rc == AVERROR_EOF) return ReadEnd::kEof;
  if (!ic_ || !ic_->pb) return ReadEnd::kNoInput;
  if (avio_feof(ic_->pb)) {
    PLAYER_LOG_FS(LS_INFO) << " av_read_frame, file pb eof. play_loop:" << play_loop_;
    err_ = 0;
  } else if (ic_->pb->error) {
    err_ = ic_->pb->error;
    PLAYER_LOG_FS(LS_WARNING) << " av_read_frame, invalid pb. err:" << ffmpeg::err2str(rc);
  } else {
    err_ = rc;
    PLAYER_LOG_FS(LS_WARNING) << " av_read_frame, failed. err:" << ffmpeg::err2str(rc);
  }
  return ReadEnd::kFailed;
}

bool FFmpegPlayer::continueLoop() {
  // The next pass of a looped file is read while the last frames of this
  // one play out: the input goes back to its start, and its times, which
  // now go back, are continued after the last ones (mendTimeline), so the
  // clock never stops between passes.
  rtc::MutexLock lock(&crit_avf_);
  if (!ic_ || !ic_opened_ || status_ != ps_playing || play_loop_ <= 1) return false;
  const int64_t start = ic_->start_time != AV_NOPTS_VALUE ? ic_->start_time : 0;
  int rc = avformat_seek_file(ic_, -1, INT64_MIN, start, start, 0);
  if (rc < 0) rc = avformat_seek_file(ic_, -1, INT64_MIN, start, INT64_MAX, 0);
  if (rc < 0) {
    PLAYER_LOG_F(LS_WARNING) << "loop: seek to the start failed. err:" << ffmpeg::err2str(rc);
    return false;
  }
  if (bsfc_h264_) av_bsf_flush(bsfc_h264_.get());
  --play_loop_;
  loop_pass_pending_ = true;
  PLAYER_LOG_F(LS_INFO) << "loop: next pass read while the last one plays out. left:" << play_loop_;
  return true;
}

bool FFmpegPlayer::handleReadEnd(ReadEnd end, int rc) {
  if (!realtime() && err_ == 0 && (end == ReadEnd::kEof || end == ReadEnd::kFailed) &&
      continueLoop()) {
    return true;
  }
  // A live stream has no end of its own: whatever ended it (a stall, a
  // clean or broken close, an end seen only by the I/O context as RTMP's)
  // is reconnected while the budget lasts.
  const bool may_reconnect = realtime() && status_ == ps_playing && active_;
  if (may_reconnect && reconnect() == 0) {
    PLAYER_LOG_FS(LS_WARNING) << (end == ReadEnd::kTimeout
                                      ? " av_read_frame, read timeout, reconnect done."
                                      : " av_read_frame, file eof, reconnect done.");
    return false;
  }
  switch (end) {
    case ReadEnd::kTimeout:
      PLAYER_LOG_FS(LS_WARNING) << " av_read_frame, read timeout. err:" << ffmpeg::err2str(rc);
      break;
    case ReadEnd::kEof:
      PLAYER_LOG_FS(LS_INFO) << " av_read_frame, file eof. play_loop:" << play_loop_;
      err_ = 0;
      break;
    case ReadEnd::kNoInput:
      err_ = rc;
      PLAYER_LOG_FS(LS_WARNING) << " av_read_frame, invalid ic || pb. err:" << ffmpeg::err2str(rc);
      break;
    default:
      break;
  }
  // A live input that stopped, and is not reconnected, ended for a cause:
  // never the success of a file's end.
  if (realtime() && err_ == 0) err_ = kErrReadTimeout;
  // The decoders hand out the frames they still hold.
  if (st_audio_.is_decoding_enabled()) st_audio_.put_drain();
  if (st_video_.is_decoding_enabled()) st_video_.put_drain();
  eof_ = true;
  return false;
}

void FFmpegPlayer::putPacket(ffmpeg::PacketPtr pkt) {
  if (first_packet_read_) {
    if (pkt->pos > 0) {
      RTC_LOG(LS_WARNING) << this << ": read_data: first_packet_read is not pos zero. pkt->pos:"
                          << pkt->pos;
    }
    first_packet_read_ = false;
  }
  g_count_avpackt.fetch_add(1, std::memory_order_relaxed);
  FFStream* st = nullptr;
  if (st_audio_.is_valid() && pkt->stream_index == st_audio_.idx()) {
    if (!live_) mendTimeline(st_audio_, tl_audio_, tl_video_, pkt.get());
    const int size = pkt->size;
    if (st_audio_.put(pkt.get())) readbyte_audio_ += static_cast<uint64_t>(size);
    st = &st_audio_;
  } else if (st_video_.is_valid() && pkt->stream_index == st_video_.idx()) {
    if (!live_) {
      stampUntimedPacket(st_video_, pkt.get());
      mendTimeline(st_video_, tl_video_, tl_audio_, pkt.get());
    }
    bool filter_failed = false;
    if (bsfc_h264_) {
      int rc = av_bsf_send_packet(bsfc_h264_.get(), pkt.get());
      if (rc < 0) {
        PLAYER_LOG_F(LS_WARNING) << "av_bsf_send_packet, h264 failed. err:" << ffmpeg::err2str(rc);
        filter_failed = true;
      } else if ((rc = av_bsf_receive_packet(bsfc_h264_.get(), pkt.get())) < 0) {
        // EAGAIN cannot happen: the filter gives one packet for each.
        PLAYER_LOG_F(LS_WARNING) << "av_bsf_receive_packet, h264 failed. err:"
                                 << ffmpeg::err2str(rc);
        filter_failed = true;
      }
    }
    if (readbyte_video_ == 0) {
      RTC_LOG(LS_INFO) << this << ": read_data: " << stats_name_
                       << " video delay ms:" << (rtc::Time() - ms_read_init_);
    }
    if (filter_failed) {
      release_counted_packet(pkt.get());
      return;
    }
    const int size = pkt->size;
    if (st_video_.put(pkt.get())) readbyte_video_ += static_cast<uint64_t>(size);
    st = &st_video_;
  } else {
    release_counted_packet(pkt.get());
    return;
  }
  if (st->ts_plast() - st->ts_pprev() > 500) ++cnt_4read_500ms_;
  // A live packet is due at once: the worker need not sleep out its pass.
  if (live_ && !st->is_decoding_enabled()) wakeWorker();
}

void FFmpegPlayer::stampUntimedPacket(FFStream& st, AVPacket* pkt) {
  // Raw elementary streams (.h264) carry no times: each picture takes one
  // frame interval of the stream's frame rate.
  if (pkt->dts != AV_NOPTS_VALUE || pkt->pts != AV_NOPTS_VALUE) return;
  const AVStream* s = st.stream();
  int64_t step = pkt->duration;
  if (step <= 0) step = av_rescale_q(1, av_inv_q(streamFrameRate(s)), s->time_base);
  pkt->dts = pkt->pts = untimed_next_ticks_;
  pkt->duration = step;
  untimed_next_ticks_ += std::max<int64_t>(step, 1);
}

void FFmpegPlayer::mendTimeline(FFStream& st, Timeline& me, const Timeline& other, AVPacket* pkt) {
  if (pkt->dts == AV_NOPTS_VALUE && pkt->pts == AV_NOPTS_VALUE) return;
  const int64_t raw = st.time_of(*pkt);
  int64_t t = raw + me.shift_ms;
  if (me.last_ms != INT64_MIN) {
    // Decode times never go back; presentation times alone may, by the
    // reordering of B-frames.
    const int64_t back = pkt->dts != AV_NOPTS_VALUE ? 0 : 1000;
    if (t < me.last_ms - back) {
      // Times that go back (recordings joined, a damaged file): the stream
      // goes on one frame after its last, and the other stream, when it
      // jumps at the same place, takes the same shift, so both stay together.
      // A jump ahead is kept: the play clock follows it (skipTimestampGap).
      int64_t shift = me.last_ms + std::max<int64_t>(me.step_ms, 1) - raw;
      if (other.jump_raw_ms != INT64_MIN && std::llabs(raw - other.jump_raw_ms) < 1000 &&
          raw + other.shift_ms > me.last_ms) {
        shift = other.shift_ms;
      }
      PLAYER_LOG_F(LS_WARNING) << st.stype() << " timestamps jump from " << me.last_ms << " to "
                               << t << " ms: continued at " << raw + shift << " ms";
      me.shift_ms = shift;
      me.jump_raw_ms = raw;
      t = raw + shift;
      if (loop_pass_pending_) {
        // The new pass starts here: positions count from it.
        loop_pass_pending_ = false;
        rtc::MutexLock seams(&seams_mutex_);
        loop_seams_.push_back({t, shift});
      }
    }
    if (t > me.last_ms && t - me.last_ms <= 1000) me.step_ms = t - me.last_ms;
  }
  me.last_ms = std::max(me.last_ms, t);
  if (me.shift_ms == 0) return;
  const int64_t ticks = av_rescale_q(me.shift_ms, AVRational{1, 1000}, st.stream()->time_base);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += ticks;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += ticks;
}

void FFmpegPlayer::resetTimeline(int64_t from_ms) {
  tl_audio_ = Timeline();
  tl_video_ = Timeline();
  loop_pass_pending_ = false;
  {
    rtc::MutexLock seams(&seams_mutex_);
    loop_seams_.clear();
  }
  curpos_base_ = 0;
  const AVStream* s = st_video_.stream();
  untimed_next_ticks_ =
      s ? av_rescale_q(from_ms + st_video_.ms_start(), AVRational{1, 1000}, s->time_base) : 0;
}

// ---- sinking (worker thread, under crit_deliver_ and crit_; crit_ is let
// go for every item handed to the output path, and for the progress
// callback) ----

bool FFmpegPlayer::data_sink() {
  rtc::MutexLock lock(&crit_);
  const uint32_t seeks = seek_count_;
  if (status_ != ps_playing || sink_eof()) return false;
  if (ms_playstart_ == 0) {
    if (ms_clock_wait_ == 0) ms_clock_wait_ = rtc::Time();
    if (!realtime() && !readyToStartClock()) return false;
    ms_clock_wait_ = 0;
  }
  in_sink_pass_ = true;
  if (ms_playstart_ == 0) data_sink_prepare();
  // Unpaced, every queued item is due at once; the reader and the decoders
  // set the pace, and nothing is skipped or dropped for being early.
  const bool unpaced = unpaced_ && !realtime();
  int64_t ms_curr =
      unpaced ? kUnpacedClockMs : ms_hasplayed_ + static_cast<int64_t>(rtc::Time() - ms_playstart_);
  int64_t ms_anext = 0;
  int64_t ms_vnext = 0;
  int a = st_audio_.is_valid() ? data_sink_a_cb(ms_curr, ms_anext) : 0;
  int v = st_video_.is_valid() ? data_sink_v_cb(ms_curr, ms_vnext) : 0;
  const Status status = status_;
  if (seeks != seek_count_ || (status != ps_playing && status != ps_pause)) {
    // A call made during a callback moved the position or ended the play:
    // the clock and the position are theirs now.
    in_sink_pass_ = false;
    items_sunk_ += static_cast<uint64_t>(a + v);
    return a + v > 0;
  }
  if (ms_curr - (curinfo_.curpos + curpos_base_) > 500) ++cnt_4sink_500ms_;
  {
    // Once the clock reaches a loop's next pass, positions count from it.
    rtc::MutexLock seams(&seams_mutex_);
    const int64_t at = unpaced ? ms_delivered_ : ms_curr;
    while (!loop_seams_.empty() && at >= loop_seams_.front().at_ms) {
      curpos_base_ = loop_seams_.front().shift_ms;
      loop_seams_.pop_front();
    }
  }
  setCurpos((unpaced ? ms_delivered_ : ms_curr) - curpos_base_);
  if (realtime()) {
    ms_nextspant_ = 15;
  } else if (unpaced) {
    ms_nextspant_ = 0;  // the shortest wait for the decoders when nothing was ready
  } else {
    ms_nextspant_ = nextItemTime(ms_anext, ms_vnext) - ms_curr;
    skipTimestampGap(ms_curr, a + v);
  }
  ms_prevtimed_ = rtc::Time();
  {
    rtc::MutexLock out(&crit_out_);
    stats_.readbyte_audio = readbyte_audio_;
    stats_.readbyte_video = readbyte_video_;
  }
  in_sink_pass_ = false;
  items_sunk_ += static_cast<uint64_t>(a + v);
  if (a == 0 && v == 0) return false;
  const Cb_ProgressStatus progress = cb_progress_;
  const int position = static_cast<int>(curinfo_.curpos);
  rtc::MutexUnlock unlocked(&crit_);
  if (progress) progress(userData_, position);
  return true;
}

// When the next item of the valid streams is due; 0 (so the shortest
// sleep) when a valid stream's is not known. A stream the input lacks does
// not count: a single-stream file sleeps until its own next item instead of
// polling.
int64_t FFmpegPlayer::nextItemTime(int64_t ms_anext, int64_t ms_vnext) const {
  int64_t next = 0;
  for (const auto& [valid, at] :
       {std::pair{st_audio_.is_valid(), ms_anext}, std::pair{st_video_.is_valid(), ms_vnext}}) {
    if (!valid) continue;
    if (at == 0) return 0;
    next = next == 0 ? at : std::min(next, at);
  }
  return next;
}

// Time of the head item of a stream, or INT64_MAX when nothing is queued.
int64_t FFmpegPlayer::headTime(FFStream& st) {
  if (!st.is_valid() || st.pcur_size() + st.fcur_size() == 0) return INT64_MAX;
  int64_t next = 0;
  if (st.is_decoding_enabled()) {
    TAVFrame none;
    if (st.fcur_size() == 0 || st.pop_raw_bytime(INT64_MIN, none, next)) return INT64_MAX;
  } else {
    AVPacket probe{};
    if (st.pop_bytime(INT64_MIN, probe, next)) {
      release_counted_packet(&probe);  // only a packet whose time overflowed: dropped
      return INT64_MAX;
    }
  }
  return next;
}

void FFmpegPlayer::skipTimestampGap(int64_t ms_curr, int delivered) {
  // A file whose timestamps jump far ahead (a damaged or spliced stream)
  // would stall until the clock got there, with the reader stopped at a
  // full queue: the clock moves on to the next item instead.
  if (delivered > 0) return;
  const bool blocked = eof_ || st_audio_.pcur_size() > st_audio_.max_size_pkts_buff() ||
                       st_video_.pcur_size() > st_video_.max_size_pkts_buff() ||
                       st_audio_.fcur_size() >= FFStream::kMaxQueuedFrames ||
                       st_video_.fcur_size() >= FFStream::kMaxQueuedFrames;
  if (!blocked) return;
  const int64_t head = std::min(headTime(st_audio_), headTime(st_video_));
  if (head == INT64_MAX || head - ms_curr <= kMaxTimestampGapMs) return;
  PLAYER_LOG_F(LS_WARNING) << "timestamps jump from " << ms_curr << " to " << head
                           << " ms: the play clock follows";
  ms_hasplayed_ += head - ms_curr;
  ms_nextspant_ = 0;
}

bool FFmpegPlayer::readyToStartClock() {
  // The clock starts once there is something to show, so that what the
  // decoders need to reach a seek's target (or the first picture) is not
  // made up for by a burst; the reader at its end or blocked by a full
  // queue, or a second of waiting, starts it anyway.
  if (eof_ || rtc::Time() - ms_clock_wait_ >= 1000) return true;
  if (st_audio_.pcur_size() > st_audio_.max_size_pkts_buff() ||
      st_video_.pcur_size() > st_video_.max_size_pkts_buff()) {
    return true;
  }
  for (FFStream* st : {&st_audio_, &st_video_}) {
    if (!st->is_valid()) continue;
    const int queued = st->is_decoding_enabled() ? st->fcur_size() : st->pcur_size();
    if (queued == 0) return false;
  }
  return true;
}

void FFmpegPlayer::data_sink_prepare() {
  ms_playstart_ = rtc::Time();
  if (clock_from_seek_ && !video_need_trans_ && st_video_.is_valid()) {
    // Passed-through video starts at the key frame before the target: the
    // clock starts there, so that the pictures up to the target keep their
    // pace and the decoded audio joins them at its own time.
    const int64_t key = headTime(st_video_);
    if (key != INT64_MAX && key < ms_hasplayed_) {
      ms_hasplayed_ = key;
      setCurpos(key);
    }
  }
  clock_from_seek_ = false;
  {
    rtc::MutexLock lock(&crit_out_);
    a_stat_.clearspan();
    v_stat_.clearspan();
  }
  RTC_LOG(LS_INFO) << this << ": curr play: start:" << ms_playstart_ << " played:" << ms_hasplayed_
                   << " curpos:" << curinfo_.curpos;
}

int FFmpegPlayer::ms_sleep_time() {
  int next = static_cast<int>(ms_nextspant_.load());
  return std::max(kMinSleepMs, std::min(ms_max_sleep_tims_.load(), next));
}

int FFmpegPlayer::data_sink_a_cb(int64_t& ms_curr, int64_t& ms_anext) {
  // Decoded frames (often 20 ms or more) go out in pieces on a 10 ms grid of
  // everything handed on, each piece when the block it completes is due: so
  // the transcoder's 10 ms blocks leave at their own time instead of in
  // bursts. A frame is taken one block early, as its first piece may
  // complete a block that began in the frame before.
  const int rate = std::max(outAudioSampleRate(), 1);
  const int channels = std::max(outAudioChannels(), 1);
  const int frame_bytes = channels * 2;  // interleaved S16
  const int block = std::max(rate / 100, 1);
  const int64_t lookahead = int64_t(block) * 1000 / rate;
  const uint32_t seeks = seek_count_;
  int count = 0;
  while (status_ == ps_playing && st_audio_.is_valid()) {
    TAVFrame frame = std::move(pending_audio_);
    if (!frame) {
      int64_t next = 0;
      const bool got = st_audio_.pop_raw_bytime(ms_curr + lookahead, frame, next);
      ms_anext = next - lookahead;
      if (!got) break;
      pending_audio_off_ = 0;
    }
    const int bytes = std::max(0, std::min(frame->linesize[0], frame->nb_samples * frame_bytes));
    const int64_t start = st_audio_.time_of(*frame);
    while (pending_audio_off_ < bytes) {
      const int filled = static_cast<int>(audio_fed_samples_ % block);  // of the current block
      const int64_t due = start + int64_t(pending_audio_off_ / frame_bytes - filled) * 1000 / rate;
      if (due > ms_curr) {
        ms_anext = due;
        pending_audio_ = std::move(frame);
        return count;
      }
      const int n = std::min((block - filled) * frame_bytes, bytes - pending_audio_off_);
      const uint8_t* piece = frame->data[0] + pending_audio_off_;
      {
        rtc::MutexUnlock unlocked(&crit_);
        Cb_Data4Audio(static_cast<uint32_t>(std::max<int64_t>(due, 0)), piece,
                      static_cast<uint32_t>(n), static_cast<uint32_t>(rate),
                      static_cast<uint32_t>(channels));
      }
      ++count;
      // A seek made meanwhile (by a callback or another thread) started the
      // queues anew: this frame belongs to the old position.
      if (seeks != seek_count_) return count;
      audio_fed_samples_ += static_cast<uint64_t>(n / frame_bytes);
      ms_delivered_ = std::max<int64_t>(due, 0);
      pending_audio_off_ += n;
      if (status_ != ps_playing) {
        // A pause keeps the rest of the frame for the resume; a stop has
        // cleared the queues.
        if (status_ == ps_pause) pending_audio_ = std::move(frame);
        return count;
      }
    }
  }
  return count;
}

int FFmpegPlayer::data_sink_v_cb(int64_t& ms_curr, int64_t& ms_vnext) {
  return video_need_trans_ ? sinkDecodedVideo(ms_curr, ms_vnext)
                           : sinkPassedVideo(ms_curr, ms_vnext);
}

int FFmpegPlayer::sinkDecodedVideo(int64_t ms_curr, int64_t& ms_vnext) {
  int count = 0;
  const uint32_t seeks = seek_count_;
  TAVFrame frame;
  while (status_ == ps_playing && seeks == seek_count_ && st_video_.is_valid() &&
         st_video_.pop_raw_bytime(ms_curr, frame, ms_vnext)) {
    if (frame->width != curinfo_.width || frame->height != curinfo_.height) {
      curinfo_.width = frame->width;
      curinfo_.height = frame->height;
    }
    if (yuv_copy2buff(frame.get())) {
      const uint32_t w = static_cast<uint32_t>(frame->width);
      const uint32_t h = static_cast<uint32_t>(frame->height);
      ms_delivered_ = st_video_.time_of(*frame);
      const uint32_t at = static_cast<uint32_t>(ms_delivered_);
      const int rotation = rotation_;
      {
        rtc::MutexUnlock unlocked(&crit_);
        Cb_Data4Video(at, buf_sink_.data(), static_cast<uint32_t>(i420Size(w, h)), w, h, rotation,
                      true, 0);
      }
      if (seeks == seek_count_) v_last_pts_ = frame->pkt_dts;
      ++count;
    } else {
      RTC_LOG(LS_WARNING) << this << ": out video: yuv_copy2buff err! buf_size:" << buf_sink_.size()
                          << " frame:" << frame->width << "x" << frame->height
                          << " fmt:" << frame->format << " linesize:" << frame->linesize[0] << " :"
                          << frame->linesize[1] << " :" << frame->linesize[2];
    }
    frame.reset();
  }
  return count;
}

int FFmpegPlayer::sinkPassedVideo(int64_t ms_curr, int64_t& ms_vnext) {
  int count = 0;
  ffmpeg::PacketPtr holder = ffmpeg::MakePacket();
  AVPacket* pkt = holder.get();
  const uint32_t seeks = seek_count_;
  while (pkt && status_ == ps_playing && seeks == seek_count_ && st_video_.is_valid() &&
         st_video_.pop_bytime(ms_curr, *pkt, ms_vnext)) {
    const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    const uint8_t* data = pkt->data;
    size_t len = static_cast<size_t>(pkt->size);
    if (key) {
      if (video_format_ == zarvo::lumo::codec_h264) {
        const h264::AccessUnit au = h264::ScanAccessUnit(pkt->data, len);
        if (au.sps && au.pps) {
          // In-band parameter sets are the newest: later IDRs without them
          // get these.
          sps_pps_ = h264::ParameterSetsFromExtradata(pkt->data, len, nullptr);
        } else if (au.idr) {
          save_h264_extradata();
          if (!sps_pps_.empty() && growSinkBuffer(sps_pps_.size() + len)) {
            memcpy(buf_sink_.data(), sps_pps_.data(), sps_pps_.size());
            memcpy(buf_sink_.data() + sps_pps_.size(), pkt->data, len);
            data = buf_sink_.data();
            len += sps_pps_.size();
          }
        }
      }
      v_first_frame_ = true;
    } else if (!v_first_frame_ || pkt->pts < v_last_pts_) {
      release_counted_packet(pkt);
      continue;
    }
    ms_delivered_ = st_video_.time_of(*pkt);
    const uint32_t at = static_cast<uint32_t>(ms_delivered_);
    const uint32_t width = static_cast<uint32_t>(curinfo_.width);
    const uint32_t height = static_cast<uint32_t>(curinfo_.height);
    const int rotation = rotation_;
    {
      rtc::MutexUnlock unlocked(&crit_);
      Cb_Data4Video(at, data, static_cast<uint32_t>(len), width, height, rotation, key, 0);
    }
    if (seeks == seek_count_) v_last_pts_ = pkt->pts;
    release_counted_packet(pkt);
    ++count;
  }
  return count;
}

bool FFmpegPlayer::growSinkBuffer(size_t size) {
  if (buf_sink_.size() < size) buf_sink_.resize(size);
  return true;
}

bool FFmpegPlayer::yuv_copy2buff(const AVFrame* frame) {
  if (!frame) return false;
  for (int i = 0; i < 3; ++i) {
    if (!frame->data[i] || frame->linesize[i] <= 0) return false;
  }
  const int w = curinfo_.width;
  const int h = curinfo_.height;
  if (w <= 0 || h <= 0) return false;
  // Odd sizes keep their last row and column: chroma is rounded up.
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  const size_t size = i420Size(w, h);
  growSinkBuffer(size);
  uint8_t* out = buf_sink_.data();
  for (int y = 0; y < h; ++y)
    memcpy(out + size_t(y) * w, frame->data[0] + y * frame->linesize[0], w);
  out += static_cast<size_t>(w) * h;
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < ch; ++y) {
      memcpy(out + size_t(y) * cw, frame->data[p] + y * frame->linesize[p], cw);
    }
    out += static_cast<size_t>(cw) * ch;
  }
  return true;
}

void FFmpegPlayer::save_h264_extradata() {
  if (!st_video_.is_valid() || !sps_pps_.empty()) return;
  const AVCodecParameters* par = st_video_.stream()->codecpar;
  std::string error;
  sps_pps_ = h264::ParameterSetsFromExtradata(
      par->extradata, static_cast<size_t>(std::max(par->extradata_size, 0)), &error);
  if (!error.empty()) PLAYER_LOG_F(LS_WARNING) << error;
}

// ---- control hooks ----

void FFmpegPlayer::read_paus() {
  ms_hasplayed_ = curinfo_.curpos;
  ms_playstart_ = 0;
  ms_clock_wait_ = 0;
  ms_nextspant_ = 5;
  PLAYER_LOG_F(LS_INFO) << "curpos:" << curinfo_.curpos << " all:" << curinfo_.duration;
}

bool FFmpegPlayer::seek_time(int64_t pos_ms) {
  rtc::MutexLock lock(&crit_);
  return seekLocked(pos_ms, false);
}

bool FFmpegPlayer::seekLocked(int64_t pos_ms, bool loop_pass) {
  int64_t target;
  {
    rtc::MutexLock input(&crit_avf_);
    // An input still opening cannot seek; a read in progress ends first.
    if (!ic_ || !ic_opened_) return false;
    waitInputIdle();
    if (!ic_ || !ic_opened_) return false;
    const int64_t start = ic_->start_time != AV_NOPTS_VALUE ? ic_->start_time : 0;
    target = pos_ms * 1000 + start;
    ms_prev_read_ = rtc::Time();
    seeking_ = true;
    // The key frame at or before the target: decoding starts there, so that
    // every picture from the target on can be decoded.
    int rc = avformat_seek_file(ic_, -1, INT64_MIN, target, target, 0);
    if (rc < 0) {
      // Nothing at or before it (a stream starting late): the first after.
      rc = avformat_seek_file(ic_, -1, INT64_MIN, target, INT64_MAX, 0);
    }
    seeking_ = false;
    if (rc < 0) {
      PLAYER_LOG_F(LS_WARNING) << "seek failed. position pre : " << curinfo_.curpos
                               << " seek:" << pos_ms << " avst:" << target
                               << " err:" << ffmpeg::err2str(rc) << " loop:" << play_loop_;
      return false;
    }
    PLAYER_LOG_F(LS_INFO) << "position pre:" << curinfo_.curpos << " seek:" << pos_ms
                          << " avst:" << target << " loop:" << play_loop_;
    // Queues cleared while the reader cannot put packets of the old position.
    // Decoded media start at the target; passed-through video at the key
    // frame, as it cannot start elsewhere.
    st_audio_.clear_status(pos_ms);
    st_video_.clear_status(pos_ms);
    resetTimeline(pos_ms);
    pending_audio_.reset();
    audio_fed_samples_ = 0;
    ++seek_count_;
    eof_ = false;
  }
  ms_hasplayed_ = pos_ms;
  ms_playstart_ = 0;
  ms_nextspant_ = 5;
  clock_from_seek_ = true;
  v_first_frame_ = false;
  v_last_pts_ = INT64_MIN;
  {
    // The statistics of a play count every pass of a loop; a seek of the
    // caller's starts them anew.
    rtc::MutexLock out(&crit_out_);
    if (loop_pass) {
      a_stat_.clearspan();
      v_stat_.clearspan();
    } else {
      a_stat_.clearall();
      v_stat_.clearall();
    }
  }
  reanchorAudio();
  setCurpos(pos_ms);
  return true;
}

bool FFmpegPlayer::play_loop() {
  if (realtime() || err_ != 0) return false;
  int n = play_loop_--;
  if (n <= 1) return false;
  // The next pass continues the timestamps after this one.
  rtc::MutexLock lock(&crit_);
  ts_replay_his_ = nextTimestampAfterDelivered();
  return canSeekTo(0) && seekLocked(0, true);
}

bool FFmpegPlayer::sink_eof() {
  return !pending_audio_ && (!st_audio_.is_valid() || st_audio_.is_eof()) &&
         (!st_video_.is_valid() || st_video_.is_eof());
}

void FFmpegPlayer::closeInput() {
  if (ic_) {
    if (ic_opened_) {
      avformat_close_input(&ic_);
    } else {
      avformat_free_context(ic_);
    }
  }
  ic_ = nullptr;
  ic_opened_ = false;
}

void FFmpegPlayer::read_clrs() {
  {
    rtc::MutexLock lock(&crit_avf_);
    clearInputLocked();
  }
  clearClock();
}

void FFmpegPlayer::clearInputLocked() {
  waitInputIdle();
  st_audio_.reset();
  st_video_.reset();
  resetTimeline(0);
  pending_audio_.reset();
  audio_fed_samples_ = 0;
  PLAYER_LOG_F(LS_INFO) << "disable av decode";
  iformat_ = nullptr;
  av_dict_free(&format_opts_);
  av_dict_free(&codec_opts_);
  scan_all_pmts_set_ = false;
  bsfc_h264_.reset();
  PLAYER_LOG_F(LS_INFO) << "clear av stream";
  closeInput();
}

void FFmpegPlayer::clearClock() {
  ts_replay_his_ = nextTimestampAfterDelivered();
  PLAYER_LOG_F(LS_INFO) << "meida ts_all:" << ts_replay_his_ << "clear ffmpeg obj."
                        << " av-f:" << g_count_avframe.load() << " p:" << g_count_avpackt.load();
  setCurpos(0);
  eof_ = false;
  ms_hasplayed_ = 0;
  ms_playstart_ = 0;
  ms_nextspant_ = 0;
  {
    rtc::MutexLock out(&crit_out_);
    a_stat_.clearall();
    v_stat_.clearall();
  }
  sps_pps_.clear();
  v_first_frame_ = false;
  v_last_pts_ = INT64_MIN;
  rotation_ = 0;
  clock_from_seek_ = false;
  ms_clock_wait_ = 0;
  // A delivery running on this thread may still use the buffer.
  if (!in_sink_pass_) std::vector<uint8_t>().swap(buf_sink_);
}

std::string FFmpegPlayer::statsInfo() {
  std::string s = CMfs2Player::statsInfo();
  if (!iformat_) return s;
  s += " ffmpeg:[";
  s += st_audio_.statsInfo();
  if (st_audio_.is_valid() && st_video_.is_valid()) s += " ";
  s += st_video_.statsInfo();
  if (cnt_4sink_500ms_ != 0 || cnt_4read_500ms_ != 0) {
    s += " sb-s:" + std::to_string(cnt_4sink_500ms_) + " r:" + std::to_string(cnt_4read_500ms_);
  }
  s += " av-f:" + std::to_string(g_count_avframe.load()) +
       " p:" + std::to_string(g_count_avpackt.load()) + "]";
  return s;
}
