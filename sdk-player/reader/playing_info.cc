/*
 * Translates FFmpeg's description of a stream into the player's codec values, its information
 * record and an upright rotation. fillPlayingInfo handles one stream per call and picks the codec
 * through one of the two mappings. Calls for video and audio may fill the same record: they write
 * separate fields but share its duration, so the order of the calls matters when both streams have
 * one.
 */
#include "playing_info.h"

#include <cmath>

#include "rtc_base/logging.h"
#include "util/ffmpeg.h"

extern "C" {
#include <libavutil/display.h>
}

namespace {
constexpr int64_t kUnknownDuration = 268435455;  // 28 bits set
}

zarvo::lumo::AudioCodec afromAVCodecID(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_S16LE:
      return zarvo::lumo::codec_pcm;
    case AV_CODEC_ID_PCM_MULAW:
      return zarvo::lumo::codec_pcmu;
    case AV_CODEC_ID_PCM_ALAW:
      return zarvo::lumo::codec_pcma;
    case AV_CODEC_ID_AAC:
      return zarvo::lumo::codec_aac;
    case AV_CODEC_ID_OPUS:
      return zarvo::lumo::codec_opus;
    case AV_CODEC_ID_VORBIS:
      return zarvo::lumo::codec_vorbise;
    // An unmapped codec is no failure: it is logged and reported as unknown, and fillPlayingInfo
    // still fills the other fields.
    default:
      RTC_LOG_F(LS_WARNING) << "invalid AVCodecID:" << static_cast<int>(id) << " ("
                            << avcodec_get_name(id) << ")";
      return zarvo::lumo::codec_audio_unknown;
  }
}

zarvo::lumo::VideoCodec vfromAVCodecID(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264:
      return zarvo::lumo::codec_h264;
    case AV_CODEC_ID_VP9:
      return zarvo::lumo::codec_vp9;
    case AV_CODEC_ID_VP8:
      return zarvo::lumo::codec_vp8;
    case AV_CODEC_ID_HEVC:
      return zarvo::lumo::codec_h265;
    default:
      RTC_LOG_F(LS_WARNING) << "invalid AVCodecID:" << static_cast<int>(id) << " ("
                            << avcodec_get_name(id) << ")";
      return zarvo::lumo::codec_video_unknown;
  }
}

double fillPlayingInfo(IMfs2Player::PlayingInfo& info, AVStream* stream, bool audio) {
  const AVCodecParameters* par = stream->codecpar;
  if (audio) {
    info.has_audio = true;
    if (par) {
      info.acodec = afromAVCodecID(par->codec_id);
      info.samplerate = par->sample_rate;
      info.channel = par->ch_layout.nb_channels;
    }
  } else {
    info.has_video = true;
    if (par) {
      info.vcodec = vfromAVCodecID(par->codec_id);
      int w = par->width;
      int h = par->height;
      ffmpeg::check_valid_resolution_w(w);
      ffmpeg::check_valid_resolution_h(h);
      info.width = w;
      info.height = h;
    }
  }
  // A zero denominator gives the factor 0 instead of a division by zero.
  double factor = stream->time_base.den != 0
                      ? static_cast<double>(stream->time_base.num) / stream->time_base.den * 1000
                      : 0;
  // A duration that is already set, by the caller or by the other stream's call, is kept.
  // Otherwise ticks become milliseconds: with a time base of 1/1000 the factor is 1, so 2000 ticks
  // give 2000 ms.
  if (info.duration == 0) {
    info.duration = (info.realtime || stream->duration == AV_NOPTS_VALUE)
                        ? kUnknownDuration
                        : static_cast<int64_t>(stream->duration * factor);
  }
  return factor;
}

int streamRotation(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The matrix is nine 32-bit values; shorter side data would be read past its end.
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  // NaN comes from a matrix without a usable scale, and lround has no meaningful result for it.
  if (std::isnan(ccw)) return 0;
  // The matrix turns counter-clockwise; a quarter turn at a time, clockwise.
  const int quarters = static_cast<int>(std::lround(-ccw / 90.0));
  // The remainder keeps its sign in C++, so 4 is added to bring it into 0 to 3: 90 degrees
  // counter-clockwise gives -1 quarters, then 3, hence 270.
  return ((quarters % 4) + 4) % 4 * 90;
}
