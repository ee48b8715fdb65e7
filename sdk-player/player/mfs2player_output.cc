// The player's output side: the listener faces, and the dispatch of every
// frame from the reader to the callbacks, directly or through a transcoder.
#include <algorithm>
#include <cstdlib>

#include "comm/cominternal.h"
#include "mfs2player.h"
#include "output/video_trans_sink.h"
#include "rtc_base/timeutils.h"
#include "util/i420_layout.h"
#include "util/player_log.h"

namespace {

// How far the input's audio time may drift from the samples counted before
// the transcoder's output is laid onto it again.
constexpr int64_t kAudioSlackMs = 40;

// The largest chunk the audio transcoder takes (its length is 16 bits),
// rounded down to whole sample frames.
uint32_t maxTranscodeChunk(uint32_t channels) {
  // Two bytes per 16-bit sample times the channels. Counting zero channels as one keeps the
  // division below from dividing by zero. Stereo gives 65535 / 4 * 4 = 65532, mono 65534.
  uint32_t frame = 2 * std::max<uint32_t>(channels, 1);
  return 65535 / frame * frame;
}

// The source description for the audio transcoder.
zarvo::lumo::AudioCodecInst src_audio_codec(const void* self, zarvo::lumo::AudioCodec fmt,
                                            int samplerate, int channels) {
  // PCM is also what an unsupported format ends up with: the default case only logs, and the
  // caller still gets a usable description.
  zarvo::lumo::AudioCodecInst c = zarvo::lumo::kTbPcm16;
  switch (fmt) {
    case zarvo::lumo::codec_pcm:
      // Ten milliseconds of samples per channel: 480 at 48000 Hz.
      c.pacsize = samplerate / 100;
      break;
    case zarvo::lumo::codec_aac:
      c = zarvo::lumo::kTbAac441;
      c.pacsize = 1024 * channels;
      break;
    case zarvo::lumo::codec_pcma:
      c = zarvo::lumo::kTbPcma;
      break;
    case zarvo::lumo::codec_pcmu:
      c = zarvo::lumo::kTbPcmu;
      break;
    default:
      RTC_LOG(LS_WARNING) << self << ": not supported. af:" << fmt << " samplerate:" << samplerate
                          << " channels:" << channels;
  }
  // Set after the switch, because the AAC, PCMA and PCMU cases replace the whole struct and would
  // bring back the table's own rate and channels.
  c.channels = channels;
  c.plfreq = samplerate;
  return c;
}

}  // namespace

// ---- listener faces ----

std::shared_ptr<const CMfs2Player::AudioOutputs> CMfs2Player::audioOutputs() const {
  // The lock covers only the copy of the pointer. The caller then walks its snapshot unlocked, and
  // the snapshot stays alive even if a listener is changed meanwhile. Null until a first listener
  // is set.
  rtc::MutexLock lock(&crit_out_);
  return audio_outs_;
}

std::shared_ptr<const CMfs2Player::VideoOutputs> CMfs2Player::videoOutputs() const {
  rtc::MutexLock lock(&crit_out_);
  return video_outs_;
}

bool CMfs2Player::setOutputCb(const uint8_t* appdata, IAudioDataListener::Cb_Data4Audio cb) {
  PLAYER_LOG_F(LS_INFO) << "audio app:" << static_cast<const void*>(appdata);
  rtc::MutexLock lock(&crit_out_);
  // A published list is never edited in place: each change copies it, alters the copy and swaps
  // the pointer, so a delivery that is walking the old list is not disturbed.
  auto next =
      audio_outs_ ? std::make_shared<AudioOutputs>(*audio_outs_) : std::make_shared<AudioOutputs>();
  next->appdata = appdata;
  // Replaces the single main callback and leaves the added ones alone. An empty cb turns the main
  // one off, since do_cb_a tests it before calling.
  next->cb = std::move(cb);
  audio_outs_ = std::move(next);
  return true;
}

const uint8_t* CMfs2Player::getAppdata4Audio() const {
  rtc::MutexLock lock(&crit_out_);
  return audio_outs_ ? audio_outs_->appdata : nullptr;
}

bool CMfs2Player::addOutputCb(const uint8_t* appdata, IAudioDataListener::Cb_Data4Audio cb) {
  PLAYER_LOG_F(LS_INFO) << "audio app:" << static_cast<const void*>(appdata);
  // Added callbacks are called without a test in do_cb_a, so an empty one must not get into the
  // list.
  if (!cb) return false;
  rtc::MutexLock lock(&crit_out_);
  auto next =
      audio_outs_ ? std::make_shared<AudioOutputs>(*audio_outs_) : std::make_shared<AudioOutputs>();
  // Duplicates are not filtered: the same appdata added twice is called twice per frame.
  next->list.push_back({appdata, std::move(cb)});
  audio_outs_ = std::move(next);
  return true;
}

bool CMfs2Player::rmvOutputCb4Audio(const uint8_t* appdata) {
  PLAYER_LOG_F(LS_INFO) << "audio";
  rtc::MutexLock lock(&crit_out_);
  if (!audio_outs_) return true;
  auto next = std::make_shared<AudioOutputs>(*audio_outs_);
  // Takes out each added entry with this appdata, duplicates included. The main callback stays,
  // even when its appdata matches. A delivery already holding the old snapshot may still call a
  // removed entry.
  next->list.erase(std::remove_if(next->list.begin(), next->list.end(),
                                  [appdata](const tagCBA& e) { return e.appdata == appdata; }),
                   next->list.end());
  audio_outs_ = std::move(next);
  return true;
}

bool CMfs2Player::setOutputCodec(const zarvo::lumo::AudioCodecInst& ac) {
  PLAYER_LOG_F(LS_INFO) << ::toString(ac);
  rtc::MutexLock lock(&crit_);
  // Only the wish is stored here. The dispatch works from play_ac_, so a running transcoder keeps
  // its format.
  if (ac != out_ac_) out_ac_ = ac;
  return true;
}

// The format of the current play: a change waits for the next play.
int CMfs2Player::outAudioSampleRate() const { return play_ac_.plfreq; }
int CMfs2Player::outAudioChannels() const { return play_ac_.channels; }

bool CMfs2Player::setOutputCb(const uint8_t* appdata, IVideoDataListener::Cb_Data4Video cb) {
  PLAYER_LOG_F(LS_INFO) << "video app:" << static_cast<const void*>(appdata);
  rtc::MutexLock lock(&crit_out_);
  // Same copy and swap as for audio, with the snapshot read by do_cb_v.
  auto next =
      video_outs_ ? std::make_shared<VideoOutputs>(*video_outs_) : std::make_shared<VideoOutputs>();
  next->appdata = appdata;
  next->cb = std::move(cb);
  video_outs_ = std::move(next);
  return true;
}

const uint8_t* CMfs2Player::getAppdata4Video() const {
  rtc::MutexLock lock(&crit_out_);
  return video_outs_ ? video_outs_->appdata : nullptr;
}

bool CMfs2Player::addOutputCb(const uint8_t* appdata, IVideoDataListener::Cb_Data4Video cb) {
  PLAYER_LOG_F(LS_INFO) << "video app:" << static_cast<const void*>(appdata);
  // do_cb_v calls the added entries unchecked, so empty ones are refused here.
  if (!cb) return false;
  rtc::MutexLock lock(&crit_out_);
  auto next =
      video_outs_ ? std::make_shared<VideoOutputs>(*video_outs_) : std::make_shared<VideoOutputs>();
  next->list.push_back({appdata, std::move(cb)});
  video_outs_ = std::move(next);
  return true;
}

bool CMfs2Player::rmvOutputCb4Video(const uint8_t* appdata) {
  PLAYER_LOG_F(LS_INFO) << "video app:" << static_cast<const void*>(appdata);
  rtc::MutexLock lock(&crit_out_);
  if (!video_outs_) return true;
  auto next = std::make_shared<VideoOutputs>(*video_outs_);
  next->list.erase(std::remove_if(next->list.begin(), next->list.end(),
                                  [appdata](const tagCBV& e) { return e.appdata == appdata; }),
                   next->list.end());
  video_outs_ = std::move(next);
  return true;
}

bool CMfs2Player::setOutputCodec(zarvo::lumo::VideoCodec vc) {
  PLAYER_LOG_F(LS_INFO) << ::toString(vc);
  rtc::MutexLock lock(&crit_);
  out_vc_ = vc;
  return true;
}

bool CMfs2Player::setOutputBitrate(int bitsPerSecond) {
  PLAYER_LOG_F(LS_INFO) << bitsPerSecond;
  // Zero is accepted: Cb_Data4Video hands a bitrate to the transcoder only when the play's value
  // is above zero.
  if (bitsPerSecond < 0) return false;
  rtc::MutexLock lock(&crit_);
  out_v_bitrate_ = bitsPerSecond;
  return true;
}

bool CMfs2Player::setOutputFrameRate(int framesPerSecond) {
  PLAYER_LOG_F(LS_INFO) << framesPerSecond;
  // Zero is accepted here too, and for a play with no rate of its own the transcoder gets the
  // input's frame rate.
  if (framesPerSecond < 0) return false;
  rtc::MutexLock lock(&crit_);
  out_v_fps_ = framesPerSecond;
  return true;
}

bool CMfs2Player::setForceTranscode(bool force) {
  PLAYER_LOG_F(LS_INFO) << (force ? "force transcode" : "no force");
  rtc::MutexLock lock(&crit_);
  out_force_trans_vc_ = force;
  return true;
}

// ---- audio ----

void CMfs2Player::Cb_Data4Audio(uint32_t ats, const uint8_t* data, uint32_t len,
                                uint32_t samplerate, uint32_t channel_num) {
  // Frames arriving during a pause are dropped, not queued, and do not count in a_cb_bytes_.
  if (!data || len == 0 || pause_audio_) return;
  a_cb_bytes_ += len;
  const uint32_t ts = ats + ts_replay_his_;
  // Built on the first frame that needs it. If creation fails, the frame goes out untranscoded
  // below and the next one tries again.
  if (audio_need_trans_ && play_ac_.plfreq > 0 && !audio_trans_) {
    bool pcm = audio_format_ == zarvo::lumo::codec_pcm;
    // PCM input is described with the play's own rate and channels, whatever the arguments say.
    // The sample counting further down relies on the same layout.
    zarvo::lumo::AudioCodecInst src =
        src_audio_codec(this, audio_format_, pcm ? play_ac_.plfreq : static_cast<int>(samplerate),
                        pcm ? play_ac_.channels : static_cast<int>(channel_num));
    audio_trans_.reset(zarvo::AudioTranscoder::Create(src, play_ac_));
    if (audio_trans_) {
      // A new transcoder starts a new sample count, so the old anchor no longer fits.
      audio_anchor_valid_ = false;
      const uint32_t rate = static_cast<uint32_t>(play_ac_.plfreq);
      const uint32_t channels = static_cast<uint32_t>(play_ac_.channels);
      // Rate and channels are captured by value, so the output keeps the format this transcoder
      // was created with. The captured this means the transcoder must not outlive the player.
      audio_trans_->SetListener([this, rate, channels](const uint8_t* d, uint16_t l, uint32_t rtp) {
        do_cb_a(transcodedAudioTs(rtp, rate), d, l, rate, channels);
      });
    } else {
      PLAYER_LOG_F(LS_WARNING) << "audio transcoder not created: " << ::toString(src) << " -> "
                               << ::toString(play_ac_);
    }
  }
  if (!audio_trans_) {
    do_cb_a(ts, data, len, samplerate, channel_num);
    return;
  }
  // The transcoder counts samples: where the input's time leaves that count
  // (a gap or a jump in the file), its output is laid onto the input's time
  // again.
  const uint32_t rate = static_cast<uint32_t>(std::max(play_ac_.plfreq, 1));
  const uint32_t frame_bytes = 2 * std::max(static_cast<uint32_t>(play_ac_.channels), 1u);
  // Microseconds in 64 bits: in 32 bits the product would overflow after about 71 minutes of
  // media.
  const int64_t ts_us = int64_t(ts) * 1000;
  // The exchange uses up a pending request, so it acts once. Otherwise the input is compared with
  // the end of the previous frame: 4096 bytes of 48 kHz stereo at 1000 ms end at 1021333 us, so a
  // next frame at 1061 ms passes (39667 us off) and one at 1062 ms re-anchors.
  if (reanchor_audio_.exchange(false) ||
      (audio_next_in_valid_ && std::llabs(ts_us - audio_next_in_us_) > kAudioSlackMs * 1000)) {
    audio_anchor_valid_ = false;
    audio_next_in_valid_ = false;
  }
  // Taken from this frame's own time, not from a running sum, so millisecond rounding does not
  // build up over a long play.
  audio_next_in_us_ = ts_us + int64_t(len / frame_bytes) * 1000000 / rate;
  audio_next_in_valid_ = true;
  // Transcodec takes 16-bit lengths: longer input goes in whole-sample chunks.
  const uint32_t chunk = maxTranscodeChunk(static_cast<uint32_t>(play_ac_.channels));
  // 150000 bytes of stereo go in as 65532, 65532 and 18936. The transcoder is tested before each
  // chunk because a delivery may have cleared it.
  for (uint32_t off = 0; off < len && audio_trans_; off += chunk) {
    uint32_t n = std::min(chunk, len - off);
    // Set before the call, since the first output after a reset takes its anchor from it. The
    // second stereo chunk at 48 kHz starts 16383 frames in, which is 341 ms later.
    audio_in_ts_ = ts + static_cast<uint32_t>(uint64_t(off / frame_bytes) * 1000 /
                                              std::max(play_ac_.plfreq, 1));
    audio_trans_->Transcodec(audio_in_ts_, data + off, static_cast<uint16_t>(n));
  }
}

uint32_t CMfs2Player::transcodedAudioTs(uint32_t rtp, uint32_t rate) {
  // The transcoder counts samples from its own start; they are laid onto the
  // media time of the input that produced the first output, and again after
  // every jump of the input (seek, loop).
  if (!audio_anchor_valid_) {
    audio_anchor_valid_ = true;
    audio_anchor_ms_ = audio_in_ts_;
    audio_anchor_rtp_ = rtp;
  }
  // With an anchor of 2000 ms at count 9600 and 48000 Hz, count 57600 gives 3000 ms. The 64-bit
  // product matters: 32 bits would overflow about 89 seconds after the anchor.
  uint32_t ms = audio_anchor_ms_ + static_cast<uint32_t>(uint64_t(rtp - audio_anchor_rtp_) * 1000 /
                                                         std::max(rate, 1u));
  return ms;
}

void CMfs2Player::do_cb_a(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t samplerate,
                          uint32_t channel_num) {
  {
    // Direct and transcoded audio both end here. The lock is released before the callbacks run, so
    // a callback may itself add or remove listeners, which takes the same lock.
    rtc::MutexLock lock(&crit_out_);
    ts_prev_a_ = ts_cur_last_a_;
    ts_cur_last_a_ = ts;
    a_stat_.updatets(ts, len, false);
    stats_.fps_audio = a_stat_.fps();
    stats_.bps_audio = a_stat_.bps() * 8;
    stats_.framesum_audio = a_stat_.framesum_;
    stats_.ms_duration_audio = static_cast<uint32_t>(a_stat_.total_ts());
    a_stat_.clearspaniftimeout();
    stats_.ms_tranferd = static_cast<uint32_t>(curpos_.load());
  }
  if (audio_first_data_) {
    RTC_LOG(LS_INFO) << this << ": audio cb: ts:" << ts << " len:" << len
                     << " channel:" << channel_num << " samplerate:" << samplerate;
    audio_first_data_ = false;
  }
  std::shared_ptr<const AudioOutputs> outs = audioOutputs();
  // Checked after the statistics: a frame that arrives while closing is counted but not delivered.
  if (!outs || closing_) return;
  if (outs->cb) outs->cb(ts, data, len, samplerate, channel_num, outs->appdata);
  for (const tagCBA& e : outs->list) e.cb(ts, data, len, samplerate, channel_num, e.appdata);
}

// ---- video ----

void CMfs2Player::Cb_Data4Video(uint32_t ats, const uint8_t* data, uint32_t len, uint32_t width,
                                uint32_t height, int rotation, bool isKeyFrame,
                                uint8_t temporalId) {
  if (!data || len == 0 || pause_video_) return;
  ats += ts_replay_his_;
  {
    rtc::MutexLock lock(&crit_out_);
    stats_.ms_tranferd = static_cast<uint32_t>(curpos_.load());
    v_cb_bytes_ += len;
    // Stored before ts_play_vbase_ is added, so the order matters: with a replay offset of 10000
    // and a base of 5000, a frame at 400 is kept as 10400 and goes on as 15400.
    ts_play_vlast_ = ats;
    ats += ts_play_vbase_;
  }
  // The codec chosen when the play began: a change made since waits for the
  // next play, for every part of the path.
  if (play_vc_ != video_format_) {
    // As with audio, a failed creation lets the frame through in its source format, and the next
    // frame tries again.
    if (video_need_trans_ && !video_trans_) {
      video_trans_.reset(zarvo::VideoTranscoder::create(true));
      if (video_trans_) {
        video_trans_->setTargetCodec(play_vc_, false);
        if (play_v_bitrate_ > 0) video_trans_->setTargetBitrate(play_v_bitrate_);
        const int fps = play_v_fps_ > 0 ? play_v_fps_ : in_v_fps_;
        if (fps > 0) video_trans_->setTargetFrameRate(fps);
        // Made once and reused by later transcoders. They get a bare pointer, so the sink has to
        // live as long as the transcoder using it.
        if (!video_sink_) video_sink_.reset(new VideoTransSink(this));
        video_trans_->setTransport(video_sink_.get());
      }
    }
    if (video_trans_) {
      {
        rtc::MutexLock lock(&crit_out_);
        // Counted before the hand-over, so a frame still inside the encoder shows as dropped until
        // its output is delivered.
        ++frames_to_encoder_;
        countEncoderDrops();
      }
      if (video_format_ == zarvo::lumo::codec_i420) {
        // The encoders read chroma at half the luma stride:
        // an odd width goes with an even stride. H.264 cannot code odd
        // sizes at all: its pictures are padded to even ones.
        int w = static_cast<int>(width);
        int h = static_cast<int>(height);
        unsigned pitch = width;
        uint8_t* picture = const_cast<uint8_t*>(data);
        int size = static_cast<int>(len);
        // The length test protects the padding, which reads a whole picture; a shorter buffer is
        // passed on as it came.
        if ((w % 2 != 0 || h % 2 != 0) && len >= i420Size(w, h)) {
          if (play_vc_ == zarvo::lumo::codec_h264) {
            // Changes w and h to the padded size, so the pitch below must be taken afterwards.
            // 321x241 becomes 322x242.
            i420PaddedToEven(data, w, h, padded_i420_);
            pitch = static_cast<unsigned>(w);
            picture = padded_i420_.data();
            if (!odd_size_logged_) {
              PLAYER_LOG_F(LS_INFO) << "H.264 pictures of " << width << "x" << height
                                    << " padded to " << w << "x" << h;
              odd_size_logged_ = true;
            }
          } else if (w % 2 != 0) {
            // Here the picture keeps its odd width and only the row stride grows. An odd height
            // alone needs no copy on this branch.
            pitch = i420WithEvenPitch(data, w, h, padded_i420_);
            picture = padded_i420_.data();
          }
          if (picture != data) size = static_cast<int>(padded_i420_.size());
        }
        // The same transcoder is entered through one of two interfaces, raw pictures here and
        // encoded frames below. Only the encoded one is told about key frames and temporal layers.
        static_cast<YUVFrameTransport*>(video_trans_.get())
            ->frameTransport(picture, size, w, h, rotation, pitch, ats);
      } else {
        static_cast<EncodedFrameTransport*>(video_trans_.get())
            ->frameTransport(video_format_, const_cast<uint8_t*>(data), static_cast<int>(len),
                             static_cast<int>(width), static_cast<int>(height), rotation, ats,
                             isKeyFrame, temporalId);
      }
      // Nothing is delivered from here: the result goes to the transport set above.
      return;
    }
  }
  do_cb_v(ats, data, len, width, height, rotation, isKeyFrame, temporalId);
}

// Call with crit_out_ held, as both callers do. With 100 frames handed over and 97 delivered it
// reports 3, and never less than zero. Without a transcoder the count stays zero and the statistic
// is left untouched.
void CMfs2Player::countEncoderDrops() {
  if (frames_to_encoder_ == 0) return;
  stats_.framesdrop_video =
      frames_to_encoder_ > v_stat_.framesum_ ? frames_to_encoder_ - v_stat_.framesum_ : 0;
}

void CMfs2Player::do_cb_v(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width,
                          uint32_t height, int rotation, bool isKeyFrame, uint8_t temporalId) {
  {
    rtc::MutexLock lock(&crit_out_);
    ts_prev_v_ = ts_cur_last_v_;
    ts_cur_last_v_ = ts;
    // Several key frames with one timestamp count once. Zero in v_key_ts_last_ means none seen
    // yet, so the first gives a span of 0; keys at 1000 and then 3000 give 2000, and a frame at
    // 3400 is 400 past its key.
    if (isKeyFrame && ts != v_key_ts_last_) {
      v_key_ts_prev_ = v_key_ts_last_ != 0 ? v_key_ts_last_ : ts;
      v_key_ts_last_ = ts;
      stats_.ms_keyfspan_video = ts - v_key_ts_prev_;
    }
    stats_.ms_cur2keyf_video = ts - v_key_ts_last_;
    // What was delivered, after re-encoding.
    v_stat_.updatets(ts, len, isKeyFrame);
    stats_.fps_video = v_stat_.fps() + 1;
    stats_.bps_video = v_stat_.bps() * 8;
    stats_.framesum_video = v_stat_.framesum_;
    stats_.ms_duration_video = static_cast<uint32_t>(v_stat_.total_ts());
    v_stat_.clearspaniftimeout();
    // Runs after updatets, so the frame just delivered no longer counts as dropped.
    countEncoderDrops();
  }
  // Taken only after the block above has released crit_out_, which videoOutputs locks again. The
  // main callback goes first, then the added ones in the order they were added.
  std::shared_ptr<const VideoOutputs> outs = videoOutputs();
  if (!outs || closing_) return;
  if (outs->cb)
    outs->cb(ts, data, len, width, height, rotation, isKeyFrame, temporalId, outs->appdata);
  for (const tagCBV& e : outs->list) {
    e.cb(ts, data, len, width, height, rotation, isKeyFrame, temporalId, e.appdata);
  }
}
