// AAC decoding: the kit's decoder against libavcodec driven as the ffmpeg
// program drives it (decode, then convert to interleaved 16 bits), on the
// same ADTS stream. Both counters are packets per CPU-second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
}

#include "audio_signal_testutil.h"
#include "modules/audio_coding/codecs/aac/audio_decoder_aac.h"

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

// Ten seconds of a two-tone signal, AAC-LC in ADTS, made by the ffmpeg program.
Packets AdtsPackets(int channels) {
  const std::string path = audiotest::TempPath(".aac");
  audiotest::RunFfmpeg(
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -f lavfi "
      "-i sine=frequency=1500:sample_rate=48000:duration=10 -filter_complex "
      "amix=inputs=2 -ac " +
      std::to_string(channels) + " -c:a aac -b:a " + std::to_string(64 * channels) + "k -f adts " +
      path);
  const Packets packets = audiotest::SplitAdts(audiotest::ReadFile(path));
  std::remove(path.c_str());
  return packets;
}

void BM_AacDecodeKit(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const Packets packets = AdtsPackets(channels);
  std::vector<int16_t> out(8192);
  int64_t decoded = 0;
  for (auto _ : state) {
    webrtc::AudioDecoderACC decoder(channels);
    for (const auto& p : packets) {
      decoded += decoder.Decode(p.data(), p.size(), 48000, out.size() * 2, out.data(), nullptr);
    }
  }
  benchmark::DoNotOptimize(decoded);
  state.counters["packets_per_cpu_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * packets.size()), benchmark::Counter::kIsRate);
}

void BM_AacDecodeLibavcodec(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const Packets packets = AdtsPackets(channels);
  std::vector<int16_t> out(8192);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_open2(context, codec, nullptr);
    SwrContext* swr = nullptr;
    for (const auto& p : packets) {
      av_new_packet(packet, static_cast<int>(p.size()));
      std::copy(p.begin(), p.end(), packet->data);
      avcodec_send_packet(context, packet);
      av_packet_unref(packet);
      while (avcodec_receive_frame(context, frame) >= 0) {
        if (!swr) {
          swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                              &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                              frame->sample_rate, 0, nullptr);
          swr_init(swr);
        }
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        swr_convert(swr, planes, 4096, const_cast<const uint8_t**>(frame->extended_data),
                    frame->nb_samples);
        av_frame_unref(frame);
      }
    }
    swr_free(&swr);
    avcodec_free_context(&context);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  state.counters["packets_per_cpu_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * packets.size()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_AacDecodeKit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacDecodeLibavcodec)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
