#include "audio_signal_testutil.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace audiotest {
namespace {

struct CodecCtxFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FormatClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

int16_t SampleOf(const AVFrame* f, int ch, int i, int channels) {
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const int plane = planar ? ch : 0;
  const int idx = planar ? i : i * channels + ch;
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const int16_t*>(f->extended_data[plane])[idx];
    case AV_SAMPLE_FMT_FLT: {
      float v = reinterpret_cast<const float*>(f->extended_data[plane])[idx] * 32768.0f;
      return static_cast<int16_t>(std::fmax(-32768.0f, std::fmin(32767.0f, v)));
    }
    case AV_SAMPLE_FMT_S32:
      return static_cast<int16_t>(reinterpret_cast<const int32_t*>(f->extended_data[plane])[idx] >>
                                  16);
    default:
      return 0;
  }
}

}  // namespace

std::vector<int16_t> Sine(int rate, const std::vector<double>& freqs, double amplitude,
                          size_t frames) {
  const size_t ch = freqs.size();
  std::vector<int16_t> out(frames * ch);
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < ch; ++c) {
      out[i * ch + c] =
          static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * M_PI * freqs[c] * i / rate)));
    }
  }
  return out;
}

double ToneSnrDb(const std::vector<int16_t>& pcm, int channels, int channel, int rate, double freq,
                 size_t skip) {
  const size_t frames = pcm.size() / channels;
  if (frames <= skip + 16) return -100;
  // Least squares for x ~ a sin + b cos + c over the window.
  double ss = 0, cc = 0, sc = 0, s1 = 0, c1 = 0, n = 0, xs = 0, xc = 0, x1 = 0;
  for (size_t i = skip; i < frames; ++i) {
    const double w = 2 * M_PI * freq * i / rate;
    const double s = std::sin(w), c = std::cos(w), x = pcm[i * channels + channel];
    ss += s * s, cc += c * c, sc += s * c, s1 += s, c1 += c, n += 1;
    xs += x * s, xc += x * c, x1 += x;
  }
  // Solve the 3x3 normal equations by Cramer's rule.
  const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
  const double r[3] = {xs, xc, x1};
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  double coef[3];
  for (int k = 0; k < 3; ++k) {
    double t[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] = (j == k) ? r[i] : m[i][j];
    coef[k] = det(t) / d;
  }
  double sig = 0, res = 0;
  for (size_t i = skip; i < frames; ++i) {
    const double w = 2 * M_PI * freq * i / rate;
    const double fit = coef[0] * std::sin(w) + coef[1] * std::cos(w);
    const double e = pcm[i * channels + channel] - fit - coef[2];
    sig += fit * fit, res += e * e;
  }
  if (sig < 1e-9) return -100;
  return 10 * std::log10(sig / std::max(res, 1e-9));
}

bool HaveFfmpegProgram() {
  return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

bool RunFfmpeg(const std::string& args) {
  const std::string cmd = "ffmpeg -hide_banner -nostdin -loglevel error -y " + args;
  return std::system(cmd.c_str()) == 0;
}

std::string TempPath(const std::string& suffix) {
  static std::atomic<int> counter{0};
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/audiotest_" + std::to_string(getpid()) + "_" +
         std::to_string(counter++) + suffix;
}

std::vector<int16_t> FfmpegDecode(AVCodecID id, int rate, int channels,
                                  const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<int16_t> out;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return out;
  std::unique_ptr<AVCodecContext, CodecCtxFree> ctx(avcodec_alloc_context3(codec));
  ctx->sample_rate = rate;
  av_channel_layout_default(&ctx->ch_layout, channels);
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return out;
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  for (const auto& p : packets) {
    if (av_new_packet(pkt.get(), static_cast<int>(p.size())) < 0) break;
    std::copy(p.begin(), p.end(), pkt->data);
    const int sent = avcodec_send_packet(ctx.get(), pkt.get());
    av_packet_unref(pkt.get());
    if (sent < 0) continue;
    while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
      const int ch = frame->ch_layout.nb_channels;
      for (int i = 0; i < frame->nb_samples; ++i)
        for (int c = 0; c < ch; ++c) out.push_back(SampleOf(frame.get(), c, i, ch));
      av_frame_unref(frame.get());
    }
  }
  return out;
}

std::vector<std::vector<uint8_t>> FfmpegEncode(AVCodecID id, int rate, int channels,
                                               const std::vector<int16_t>& pcm, int frame_size) {
  std::vector<std::vector<uint8_t>> out;
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) return out;
  std::unique_ptr<AVCodecContext, CodecCtxFree> ctx(avcodec_alloc_context3(codec));
  ctx->sample_rate = rate;
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  ctx->time_base = AVRational{1, rate};
  av_channel_layout_default(&ctx->ch_layout, channels);
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return out;
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  const size_t step = static_cast<size_t>(frame_size) * channels;
  int64_t pts = 0;
  for (size_t off = 0; off + step <= pcm.size(); off += step) {
    frame->format = AV_SAMPLE_FMT_S16;
    frame->nb_samples = frame_size;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame.get(), 0);
    std::copy(pcm.begin() + off, pcm.begin() + off + step,
              reinterpret_cast<int16_t*>(frame->data[0]));
    frame->pts = pts;
    pts += frame_size;
    avcodec_send_frame(ctx.get(), frame.get());
    av_frame_unref(frame.get());
    while (avcodec_receive_packet(ctx.get(), pkt.get()) >= 0) {
      out.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt.get());
    }
  }
  return out;
}

std::vector<std::vector<uint8_t>> ReadAudioPackets(const std::string& path) {
  std::vector<std::vector<uint8_t>> out;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return out;
  std::unique_ptr<AVFormatContext, FormatClose> fmt(raw);
  if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return out;
  const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) return out;
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == stream) out.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt.get());
  }
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TestDataDir() {
#ifdef LUMO_TEST_DATA_DIR
  return LUMO_TEST_DATA_DIR;
#else
  return "";
#endif
}

std::vector<std::vector<uint8_t>> SplitAdts(const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<uint8_t>> packets;
  for (size_t off = 0; off + 7 <= bytes.size();) {
    const size_t len = ((bytes[off + 3] & 3) << 11) | (bytes[off + 4] << 3) | (bytes[off + 5] >> 5);
    if (len < 7 || off + len > bytes.size()) break;
    packets.emplace_back(bytes.begin() + off, bytes.begin() + off + len);
    off += len;
  }
  return packets;
}

}  // namespace audiotest
