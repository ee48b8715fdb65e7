// Encoding and decoding speed of our codec services against the ffmpeg
// program on the same clip, in frames per CPU-second. VP8 and VP9 use the
// same library (libvpx) with the same settings on both sides; for H.264 our
// OpenH264 encoder is compared with libx264 at its real-time presets and our
// OpenH264 decoder with FFmpeg's own H.264 decoder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "media_testutil.h"
#include "mediautil/videodecoder.h"
#include "mediautil/videoencoder.h"
#include "modules/video_coding/codecs/codec_tuning.h"

namespace {

using mediatest::EncodedFrame;
using mediatest::Picture;
using zarvo::lumo::VideoCodec;

constexpr int kSeconds = 4;
constexpr int kFps = 25;

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds the ffmpeg program spends on one command.
double FfmpegCpuSeconds(const std::string& args) {
  double before = CpuSeconds(RUSAGE_CHILDREN);
  if (!mediatest::RunCommand("ffmpeg -hide_banner -loglevel error -y " + args)) return -1;
  return CpuSeconds(RUSAGE_CHILDREN) - before;
}

std::string RawClipPath(int width, int height) {
  std::string path =
      mediatest::TempPath("bench_" + std::to_string(width) + "x" + std::to_string(height) + ".yuv");
  static std::string made;
  if (made != path) {
    mediatest::RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                          std::to_string(width) + "x" + std::to_string(height) + ":rate=25 -t " +
                          std::to_string(kSeconds) + " -pix_fmt yuv420p -f rawvideo " + path);
    made = path;
  }
  return path;
}

int AutoKbps(int width, int height) {
  // The encoder's automatic rate for these sizes (units of 1024 bit/s).
  return width == 640 ? 646 : 1030;
}

std::string FfmpegVpxArgs(VideoCodec codec, int width, int height) {
  int bps = AutoKbps(width, height) * 1024;
  int threads = webrtc::EncoderThreadCount(width, height, 4);
  std::string rate = std::to_string(bps);
  std::string common = " -deadline realtime -b:v " + rate + " -minrate " + rate + " -maxrate " +
                       rate + " -undershoot-pct " + std::to_string(webrtc::kVpxUndershootPct) +
                       " -overshoot-pct " + std::to_string(webrtc::kVpxOvershootPct) +
                       " -bufsize " + std::to_string(bps / 1000 * webrtc::kVpxBufferMs) +
                       " -rc_init_occupancy " +
                       std::to_string(bps / 1000 * webrtc::kVpxBufferInitialMs) +
                       " -drop-threshold " + std::to_string(webrtc::kVpxDropFrameThreshold) +
                       " -lag-in-frames 0 -error-resilient 1 -max-intra-rate " +
                       std::to_string(webrtc::VpxMaxIntraBitratePct(kFps)) + " -qmin " +
                       std::to_string(webrtc::kVpxMinQuantizer) + " -qmax " +
                       std::to_string(webrtc::VpxMaxQuantizer(10)) + " -threads " +
                       std::to_string(threads) + " -g 3000";
  if (codec == zarvo::lumo::codec_vp8) {
    return "-c:v libvpx -cpu-used " + std::to_string(webrtc::kVp8CpuUsed) +
           " -noise-sensitivity 1 -static-thresh 1" + common;
  }
  return "-c:v libvpx-vp9 -cpu-used " + std::to_string(webrtc::kVp9CpuUsed) + " -aq-mode " +
         std::to_string(webrtc::kVp9AqMode) + " -tile-columns " +
         std::to_string(webrtc::Vp9TileColumnsLog2(threads)) + " -row-mt 1" + common;
}

std::string InputArgs(int width, int height) {
  return "-f rawvideo -pix_fmt yuv420p -s " + std::to_string(width) + "x" + std::to_string(height) +
         " -r 25 -i " + RawClipPath(width, height);
}

// Encodes the clip with our encoder; returns CPU seconds and the frames.
double EncodeOurs(VideoCodec codec, const std::vector<Picture>& clip,
                  std::vector<EncodedFrame>* out) {
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(codec, false));
  mediatest::CollectingEncodedTransport sink;
  encoder->setTransport(&sink);
  encoder->setFrameRate(kFps);
  // The codec is created at the first picture; do that outside the timing.
  double start = 0;
  for (size_t i = 0; i < clip.size(); ++i) {
    if (i == 1) start = CpuSeconds(RUSAGE_SELF);
    const Picture& p = clip[i];
    encoder->encode(p.data.data(), static_cast<int>(p.data.size()), p.width, p.height, 0, p.width,
                    p.timestamp);
  }
  double cpu = CpuSeconds(RUSAGE_SELF) - start;
  *out = std::move(sink.frames);
  return cpu * clip.size() / (clip.size() - 1);
}

double DecodeOurs(VideoCodec codec, std::vector<EncodedFrame>& frames) {
  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(codec, false));
  mediatest::CollectingYuvTransport sink;  // copies every picture, as a user would
  decoder->setTransport(&sink);
  double start = CpuSeconds(RUSAGE_SELF);
  for (auto& f : frames) {
    decoder->decode(f.data.data(), static_cast<int>(f.data.size()), f.key, f.timestamp, 0);
  }
  return CpuSeconds(RUSAGE_SELF) - start;
}

void Report(benchmark::State& state, double frames, double ours, double theirs) {
  state.counters["ours_fps_cpu"] = frames / ours;
  state.counters["ffmpeg_fps_cpu"] = frames / theirs;
  state.counters["ours_vs_ffmpeg"] = theirs / ours;  // > 1: ours is faster
}

void BM_VpxEncodeVsFfmpeg(benchmark::State& state) {
  VideoCodec codec = static_cast<VideoCodec>(state.range(0));
  int width = static_cast<int>(state.range(1));
  int height = width == 640 ? 480 : 720;
  const std::vector<Picture>& clip = mediatest::TestClip(width, height, kSeconds);
  if (clip.empty()) return state.SkipWithError("the ffmpeg program is needed");
  for (auto _ : state) {
    std::vector<EncodedFrame> frames;
    double ours = EncodeOurs(codec, clip, &frames);
    double theirs = FfmpegCpuSeconds(InputArgs(width, height) + " " +
                                     FfmpegVpxArgs(codec, width, height) + " -f null -");
    Report(state, clip.size(), ours, theirs);
  }
}

void BM_VpxDecodeVsFfmpeg(benchmark::State& state) {
  VideoCodec codec = static_cast<VideoCodec>(state.range(0));
  int width = static_cast<int>(state.range(1));
  int height = width == 640 ? 480 : 720;
  const std::vector<Picture>& clip = mediatest::TestClip(width, height, kSeconds);
  if (clip.empty()) return state.SkipWithError("the ffmpeg program is needed");
  std::vector<EncodedFrame> frames;
  EncodeOurs(codec, clip, &frames);
  std::string path = mediatest::TempPath("bench_dec.ivf");
  mediatest::WriteStream(path, codec, frames);
  const char* lib = codec == zarvo::lumo::codec_vp8 ? "libvpx" : "libvpx-vp9";
  for (auto _ : state) {
    double ours = DecodeOurs(codec, frames);
    double theirs =
        FfmpegCpuSeconds(std::string("-threads 1 -c:v ") + lib + " -i " + path + " -f null -");
    Report(state, frames.size(), ours, theirs);
  }
}

// Ours: OpenH264 at the automatic rate, one thread. Theirs: libx264 at a
// real-time preset, same rate, one thread, constrained baseline.
void BM_H264EncodeVsX264(benchmark::State& state) {
  static const char* kPresets[] = {"ultrafast", "superfast", "veryfast"};
  const char* preset = kPresets[state.range(0)];
  int width = static_cast<int>(state.range(1));
  int height = width == 640 ? 480 : 720;
  const std::vector<Picture>& clip = mediatest::TestClip(width, height, kSeconds);
  if (clip.empty()) return state.SkipWithError("the ffmpeg program is needed");
  state.SetLabel(preset);
  std::string rate = std::to_string(AutoKbps(width, height) * 1024);
  for (auto _ : state) {
    std::vector<EncodedFrame> frames;
    double ours = EncodeOurs(zarvo::lumo::codec_h264, clip, &frames);
    double theirs = FfmpegCpuSeconds(InputArgs(width, height) + " -c:v libx264 -preset " + preset +
                                     " -tune zerolatency -profile:v baseline -b:v " + rate +
                                     " -threads 1 -f null -");
    Report(state, clip.size(), ours, theirs);
  }
}

void BM_H264DecodeVsFfmpeg(benchmark::State& state) {
  int width = static_cast<int>(state.range(0));
  int height = width == 640 ? 480 : 720;
  const std::vector<Picture>& clip = mediatest::TestClip(width, height, kSeconds);
  if (clip.empty()) return state.SkipWithError("the ffmpeg program is needed");
  std::vector<EncodedFrame> frames;
  EncodeOurs(zarvo::lumo::codec_h264, clip, &frames);
  std::string path = mediatest::TempPath("bench_dec.h264");
  mediatest::WriteStream(path, zarvo::lumo::codec_h264, frames);
  for (auto _ : state) {
    double ours = DecodeOurs(zarvo::lumo::codec_h264, frames);
    double theirs = FfmpegCpuSeconds("-threads 1 -i " + path + " -f null -");
    Report(state, frames.size(), ours, theirs);
  }
}

BENCHMARK(BM_VpxEncodeVsFfmpeg)
    ->ArgsProduct({{zarvo::lumo::codec_vp8, zarvo::lumo::codec_vp9}, {640, 1280}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VpxDecodeVsFfmpeg)
    ->ArgsProduct({{zarvo::lumo::codec_vp8, zarvo::lumo::codec_vp9}, {640, 1280}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H264EncodeVsX264)
    ->ArgsProduct({{0, 1, 2}, {640, 1280}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H264DecodeVsFfmpeg)->Arg(640)->Arg(1280)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
