// Encoding and decoding speed of our codec services against the ffmpeg
// program on the same clip, in frames per CPU-second. VP8 and VP9 encoding
// and VP9 decoding use the same library (libvpx) with the same settings on
// both sides; VP8 decoding is libavcodec's vp8 decoder on both sides; for
// H.264 our
// OpenH264 encoder is compared with libx264 at its real-time presets and our
// H.264 decoder (libavcodec's) with the ffmpeg program on the same stream.
//
// Both sides are measured the same way: the first frame, which pays for
// creating the codec (and on FFmpeg's side for starting the program, about
// 0.1 CPU-second, as much as decoding 40 frames of 720p), is left out: the
// ffmpeg figure is a whole run minus a one-frame run of the same command.
// Decoded pictures go to a sink that takes and drops them, as FFmpeg's null
// output does. Each figure is the best of kRepeats runs, since the machine
// may be busy with other work.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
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
constexpr int kRepeats = 3;
// Decoding is fast: each decoder run plays the stream this many times over,
// so that a run lasts long enough to be measured.
constexpr int kDecodeLoops = 5;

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

// CPU seconds spent on the frames after the first, best of kRepeats runs.
struct Timing {
  double ours = 1e9;
  double ffmpeg = -1;
};

// Runs our side (ours() returns its CPU seconds) and the ffmpeg command in
// turn, so that both see the same load. ffmpeg's figure is the best whole
// run minus the best one-frame run; input and output are the arguments
// before and after which "-frames:v 1" goes.
template <class Ours>
Timing MeasureInTurn(Ours ours, const std::string& input, const std::string& output) {
  Timing timing;
  double all = 1e9;
  double first = 1e9;
  for (int i = 0; i < kRepeats; ++i) {
    timing.ours = std::min(timing.ours, ours());
    double all_once = FfmpegCpuSeconds(input + " " + output);
    double first_once = FfmpegCpuSeconds(input + " -frames:v 1 " + output);
    if (all_once < 0 || first_once < 0) return timing;
    all = std::min(all, all_once);
    first = std::min(first, first_once);
  }
  timing.ffmpeg = all - first;
  return timing;
}

// Makes ffmpeg read its (IVF) input kDecodeLoops times.
std::string DecodeLoopArgs() { return "-stream_loop " + std::to_string(kDecodeLoops - 1); }

// Takes decoded pictures and drops them.
class DroppingYuvTransport : public YUVFrameTransport {
 public:
  void frameTransport(unsigned char*, int, int, int, int, unsigned int, long long) override {}
  void frameTransport(cricket::VideoFrame*, bool) override {}
};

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

// The encoder's threads for this size on this process: SWEncoder offers
// libvpx four cores.
int OurVpxThreads(int width, int height) {
  return webrtc::EncoderThreadsForProcess(width, height, 4);
}

std::string FfmpegVpxArgs(VideoCodec codec, int width, int height, int threads) {
  int bps = AutoKbps(width, height) * 1024;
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

// Encodes the clip with our encoder; returns the CPU seconds spent on the
// frames after the first and the encoded frames.
double EncodeOnce(VideoCodec codec, const std::vector<Picture>& clip,
                  std::vector<EncodedFrame>* out) {
  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(codec, false));
  mediatest::CollectingEncodedTransport sink;
  encoder->setTransport(&sink);
  encoder->setFrameRate(kFps);
  double start = 0;
  for (size_t i = 0; i < clip.size(); ++i) {
    if (i == 1) start = CpuSeconds(RUSAGE_SELF);
    const Picture& p = clip[i];
    encoder->encode(p.data.data(), static_cast<int>(p.data.size()), p.width, p.height, 0, p.width,
                    p.timestamp);
  }
  double cpu = CpuSeconds(RUSAGE_SELF) - start;
  *out = std::move(sink.frames);
  return cpu;
}

// CPU seconds our decoder spends on kDecodeLoops plays of the stream, the
// first frame left out.
double DecodeOnce(VideoCodec codec, std::vector<EncodedFrame>& frames) {
  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(codec, false));
  DroppingYuvTransport sink;
  decoder->setTransport(&sink);
  double start = 0;
  for (int loop = 0; loop < kDecodeLoops; ++loop) {
    for (size_t f = 0; f < frames.size(); ++f) {
      if (loop == 0 && f == 1) start = CpuSeconds(RUSAGE_SELF);
      EncodedFrame& frame = frames[f];
      decoder->decode(frame.data.data(), static_cast<int>(frame.data.size()), frame.key,
                      frame.timestamp, 0);
    }
  }
  return CpuSeconds(RUSAGE_SELF) - start;
}

// frames: the number of frames after the first.
void Report(benchmark::State& state, double frames, const Timing& timing) {
  if (timing.ffmpeg <= 0) return state.SkipWithError("the ffmpeg command failed");
  state.counters["ours_fps_cpu"] = frames / timing.ours;
  state.counters["ffmpeg_fps_cpu"] = frames / timing.ffmpeg;
  state.counters["ours_vs_ffmpeg"] = timing.ffmpeg / timing.ours;  // > 1: ours is faster
}

// The third argument: 0 gives ffmpeg as many threads as our encoder has,
// 1 one thread (the CPU a single-threaded encode of the same clip costs).
void BM_VpxEncodeVsFfmpeg(benchmark::State& state) {
  VideoCodec codec = static_cast<VideoCodec>(state.range(0));
  int width = static_cast<int>(state.range(1));
  int height = width == 640 ? 480 : 720;
  const std::vector<Picture>& clip = mediatest::TestClip(width, height, kSeconds);
  if (clip.empty()) return state.SkipWithError("the ffmpeg program is needed");
  const int ours = OurVpxThreads(width, height);
  const int theirs = state.range(2) == 0 ? ours : 1;
  state.SetLabel("threads ours " + std::to_string(ours) + ", ffmpeg " + std::to_string(theirs));
  for (auto _ : state) {
    std::vector<EncodedFrame> frames;
    Timing timing =
        MeasureInTurn([&] { return EncodeOnce(codec, clip, &frames); }, InputArgs(width, height),
                      FfmpegVpxArgs(codec, width, height, theirs) + " -f null -");
    Report(state, clip.size() - 1, timing);
  }
}

void BM_VpxDecodeVsFfmpeg(benchmark::State& state) {
  VideoCodec codec = static_cast<VideoCodec>(state.range(0));
  int width = static_cast<int>(state.range(1));
  int height = width == 640 ? 480 : 720;
  const std::vector<Picture>& clip = mediatest::TestClip(width, height, kSeconds);
  if (clip.empty()) return state.SkipWithError("the ffmpeg program is needed");
  std::vector<EncodedFrame> frames;
  EncodeOnce(codec, clip, &frames);
  std::string path = mediatest::TempPath("bench_dec.ivf");
  mediatest::WriteStream(path, codec, frames);
  const char* lib = codec == zarvo::lumo::codec_vp8 ? "vp8" : "libvpx-vp9";
  for (auto _ : state) {
    Timing timing =
        MeasureInTurn([&] { return DecodeOnce(codec, frames); },
                      DecodeLoopArgs() + " -threads 1 -c:v " + lib + " -i " + path, "-f null -");
    Report(state, frames.size() * kDecodeLoops - 1, timing);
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
    Timing timing = MeasureInTurn(
        [&] { return EncodeOnce(zarvo::lumo::codec_h264, clip, &frames); },
        InputArgs(width, height),
        std::string("-c:v libx264 -preset ") + preset +
            " -tune zerolatency -profile:v baseline -b:v " + rate + " -threads 1 -f null -");
    Report(state, clip.size() - 1, timing);
  }
}

void BM_H264DecodeVsFfmpeg(benchmark::State& state) {
  int width = static_cast<int>(state.range(0));
  int height = width == 640 ? 480 : 720;
  const std::vector<Picture>& clip = mediatest::TestClip(width, height, kSeconds);
  if (clip.empty()) return state.SkipWithError("the ffmpeg program is needed");
  std::vector<EncodedFrame> frames;
  EncodeOnce(zarvo::lumo::codec_h264, clip, &frames);
  // A raw H.264 stream cannot be looped by ffmpeg: the file holds the
  // stream kDecodeLoops times instead (it starts with a key frame).
  std::vector<EncodedFrame> looped;
  for (int loop = 0; loop < kDecodeLoops; ++loop)
    looped.insert(looped.end(), frames.begin(), frames.end());
  std::string path = mediatest::TempPath("bench_dec.h264");
  mediatest::WriteStream(path, zarvo::lumo::codec_h264, looped);
  for (auto _ : state) {
    Timing timing = MeasureInTurn([&] { return DecodeOnce(zarvo::lumo::codec_h264, frames); },
                                  "-threads 1 -i " + path, "-f null -");
    Report(state, frames.size() * kDecodeLoops - 1, timing);
  }
}

BENCHMARK(BM_VpxEncodeVsFfmpeg)
    ->ArgsProduct({{zarvo::lumo::codec_vp8, zarvo::lumo::codec_vp9}, {640, 1280}, {0, 1}})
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
