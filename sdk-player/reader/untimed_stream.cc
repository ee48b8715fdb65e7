/*
 * Supplies a frame rate and a length where the container gives none. scannedDurationMs opens the
 * path in a context of its own, reads packets without decoding them, and tracks both timestamps
 * and picture count, choosing between them only at the end.
 */
#include "untimed_stream.h"

#include <algorithm>

#include "util/ffmpeg_ptr.h"

namespace {
constexpr int64_t kMaxScanBytes = int64_t(1) << 28;
}

AVRational streamFrameRate(const AVStream* st) {
  if (st && st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) return st->r_frame_rate;
  if (st && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) return st->avg_frame_rate;
  return AVRational{25, 1};
}

int64_t scannedDurationMs(const std::string& path, AVRational frame_rate) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return -1;
  ffmpeg::InputContextPtr ic(raw);
  int video = -1;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      video = static_cast<int>(i);
      break;
    }
  }
  // The numerator is the divisor of the final picture count formula, so zero must not get that
  // far.
  if (video < 0 || frame_rate.num <= 0) return -1;
  const AVRational tb = ic->streams[video]->time_base;
  ffmpeg::PacketPtr pkt = ffmpeg::MakePacket();
  int64_t frames = 0;
  int64_t bytes = 0;
  int64_t first = AV_NOPTS_VALUE;
  int64_t end = AV_NOPTS_VALUE;
  while (pkt && av_read_frame(ic.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == video) {
      ++frames;
      const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (t != AV_NOPTS_VALUE) {
        // Packets arrive in decoding order, so with B-frames timestamps can step back; the
        // smallest start and largest end are kept.
        if (first == AV_NOPTS_VALUE || t < first) first = t;
        const int64_t e = t + std::max<int64_t>(pkt->duration, 0);
        if (end == AV_NOPTS_VALUE || e > end) end = e;
      }
    }
    // Packets of the other streams count towards the limit too.
    bytes += pkt->size;
    av_packet_unref(pkt.get());
    if (bytes > kMaxScanBytes) return -1;
  }
  if (first != AV_NOPTS_VALUE && end > first) {
    return av_rescale_q(end - first, tb, AVRational{1, 1000});
  }
  // Without a usable time span the pictures are counted: 50 at 25/1 give 50 * 1000 / 25 = 2000 ms.
  return av_rescale(frames, int64_t(1000) * frame_rate.den, frame_rate.num);
}
