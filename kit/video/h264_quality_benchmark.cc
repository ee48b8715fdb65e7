// H.264 encoding: quality against CPU for OpenH264's rate-control and
// complexity settings and for x264's real-time presets (through libavcodec),
// at the same bit rate on the same clips, one thread each. PSNR is measured
// by the ffmpeg program against the clip; CPU is this thread's. Counters:
// psnr_db, kbps (what rate control really gave), frames_per_cpu_s, and for
// the kit's encoder frames_out: a raw stream has no timestamps, so its PSNR
// compares the right pictures only while no frame was skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wels/codec_api.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "api/video/i420_buffer.h"
#include "modules/video_coding/codec_database.h"
#include "modules/video_coding/codecs/h264.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kFps = 25;
constexpr int kSeconds = 6;

struct Clip {
  int width;
  int height;
  std::string path;  // raw yuv420p
  std::vector<uint8_t> bytes;
  size_t frames() const { return bytes.size() / frameSize(); }
  size_t frameSize() const { return static_cast<size_t>(width) * height * 3 / 2; }
};

std::string Temp(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/lumo_h264q_" + std::to_string(getpid()) + "_" + name;
}

// Clip 0: testsrc2 (sharp synthetic motion). Clip 1: a zooming Mandelbrot
// set with noise added (fine detail everywhere, like a textured camera view).
const Clip& GetClip(int which, int width) {
  static Clip clips[2][2];
  const int height = width == 640 ? 480 : 720;
  Clip& clip = clips[which][width == 640 ? 0 : 1];
  if (!clip.bytes.empty()) return clip;
  clip.width = width;
  clip.height = height;
  clip.path = Temp(std::to_string(which) + "_" + std::to_string(width) + ".yuv");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string source =
      which == 0
          ? "testsrc2=size=" + size + ":rate=" + std::to_string(kFps)
          : "mandelbrot=size=" + size + ":rate=" + std::to_string(kFps) + ",noise=alls=12:allf=t";
  const std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"" + source +
                              "\" -t " + std::to_string(kSeconds) + " -pix_fmt yuv420p " +
                              clip.path;
  if (std::system(command.c_str()) != 0) return clip;
  std::ifstream in(clip.path, std::ios::binary);
  clip.bytes.assign(std::istreambuf_iterator<char>(in), {});
  return clip;
}

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// PSNR (all planes) of an H.264 stream against the clip, by the ffmpeg program.
double Psnr(const Clip& clip, const std::string& stream) {
  const std::string command = "ffmpeg -hide_banner -nostats -i " + stream +
                              " -f rawvideo -pix_fmt yuv420p -s " + std::to_string(clip.width) +
                              "x" + std::to_string(clip.height) + " -r " + std::to_string(kFps) +
                              " -i " + clip.path + " -lavfi psnr -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[512];
  double psnr = -1;
  while (fgets(line, sizeof(line), pipe)) {
    const char* at = std::strstr(line, "average:");
    if (at) psnr = std::atof(at + 8);
  }
  pclose(pipe);
  return psnr;
}

struct Outcome {
  double cpu = 0;
  size_t bytes = 0;
  size_t frames = 0;  // encoded pictures, when the encoder says
};

Outcome EncodeOpenH264(const Clip& clip, int kbps, RC_MODES rc, ECOMPLEXITY_MODE complexity,
                       const std::string& out_path) {
  ISVCEncoder* encoder = nullptr;
  WelsCreateSVCEncoder(&encoder);
  SEncParamExt params;
  encoder->GetDefaultParams(&params);
  params.iUsageType = CAMERA_VIDEO_REAL_TIME;
  params.iPicWidth = clip.width;
  params.iPicHeight = clip.height;
  params.iTargetBitrate = kbps * 1000;
  params.iMaxBitrate = kbps * 2000;
  params.iRCMode = rc;
  params.fMaxFrameRate = kFps;
  params.bEnableFrameSkip = false;
  params.uiIntraPeriod = 0;
  params.iComplexityMode = complexity;
  params.iEntropyCodingModeFlag = 0;
  params.iMultipleThreadIdc = 1;
  params.iSpatialLayerNum = 1;
  params.iTemporalLayerNum = 1;
  SSpatialLayerConfig& layer = params.sSpatialLayers[0];
  layer.iVideoWidth = clip.width;
  layer.iVideoHeight = clip.height;
  layer.fFrameRate = kFps;
  layer.iSpatialBitrate = params.iTargetBitrate;
  layer.iMaxSpatialBitrate = params.iMaxBitrate;
  layer.uiProfileIdc = PRO_BASELINE;
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  Outcome outcome;
  if (encoder->InitializeExt(&params) != 0) return outcome;
  std::ofstream out(out_path, std::ios::binary);
  const double start = ThreadCpuSeconds();
  for (size_t f = 0; f < clip.frames(); ++f) {
    const uint8_t* y = clip.bytes.data() + f * clip.frameSize();
    SSourcePicture picture{};
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = clip.width;
    picture.iPicHeight = clip.height;
    picture.iStride[0] = clip.width;
    picture.iStride[1] = picture.iStride[2] = clip.width / 2;
    picture.pData[0] = const_cast<uint8_t*>(y);
    picture.pData[1] = picture.pData[0] + clip.width * clip.height;
    picture.pData[2] = picture.pData[1] + clip.width * clip.height / 4;
    picture.uiTimeStamp = static_cast<long long>(f * 1000 / kFps);
    SFrameBSInfo info{};
    if (encoder->EncodeFrame(&picture, &info) != 0) continue;
    for (int l = 0; l < info.iLayerNum; ++l) {
      const SLayerBSInfo& bs = info.sLayerInfo[l];
      size_t size = 0;
      for (int n = 0; n < bs.iNalCount; ++n) size += static_cast<size_t>(bs.pNalLengthInByte[n]);
      out.write(reinterpret_cast<const char*>(bs.pBsBuf), static_cast<std::streamsize>(size));
      outcome.bytes += size;
    }
  }
  outcome.cpu = ThreadCpuSeconds() - start;
  encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
  return outcome;
}

Outcome EncodeX264(const Clip& clip, int kbps, const char* preset, const std::string& out_path) {
  Outcome outcome;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return outcome;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = clip.width;
  context->height = clip.height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, kFps};
  context->framerate = AVRational{kFps, 1};
  context->bit_rate = static_cast<int64_t>(kbps) * 1000;
  context->rc_max_rate = context->bit_rate * 2;
  context->rc_buffer_size = static_cast<int>(context->bit_rate);
  context->gop_size = 100000;
  context->max_b_frames = 0;
  context->thread_count = 1;
  context->profile = FF_PROFILE_H264_CONSTRAINED_BASELINE;
  av_opt_set(context->priv_data, "preset", preset, 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return outcome;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::ofstream out(out_path, std::ios::binary);
  auto drain = [&] {
    while (avcodec_receive_packet(context, packet) == 0) {
      out.write(reinterpret_cast<const char*>(packet->data), packet->size);
      outcome.bytes += static_cast<size_t>(packet->size);
      av_packet_unref(packet);
    }
  };
  const double start = ThreadCpuSeconds();
  for (size_t f = 0; f < clip.frames(); ++f) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = clip.width;
    frame->height = clip.height;
    uint8_t* y = const_cast<uint8_t*>(clip.bytes.data() + f * clip.frameSize());
    frame->data[0] = y;
    frame->data[1] = y + clip.width * clip.height;
    frame->data[2] = frame->data[1] + clip.width * clip.height / 4;
    frame->linesize[0] = clip.width;
    frame->linesize[1] = frame->linesize[2] = clip.width / 2;
    frame->pts = static_cast<int64_t>(f);
    avcodec_send_frame(context, frame);
    drain();
  }
  avcodec_send_frame(context, nullptr);
  drain();
  outcome.cpu = ThreadCpuSeconds() - start;
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return outcome;
}

// The kit's own H.264 encoder with its settings, one core, as the player and
// the transcoder use it.
class StreamWriter : public webrtc::EncodedImageCallback {
 public:
  explicit StreamWriter(const std::string& path) : out_(path, std::ios::binary) {}
  int32_t Encoded(const webrtc::EncodedImage& image, const webrtc::CodecSpecificInfo*,
                  const webrtc::RTPFragmentationHeader*) override {
    out_.write(reinterpret_cast<const char*>(image._buffer),
               static_cast<std::streamsize>(image._length));
    bytes += image._length;
    ++frames;
    return 0;
  }
  size_t bytes = 0;
  size_t frames = 0;

 private:
  std::ofstream out_;
};

Outcome EncodeKit(const Clip& clip, int kbps, const std::string& out_path) {
  Outcome outcome;
  webrtc::VideoCodec settings;
  webrtc::VCMCodecDataBase::Codec(webrtc::kVideoCodecH264, &settings);
  settings.width = static_cast<unsigned short>(clip.width);
  settings.height = static_cast<unsigned short>(clip.height);
  settings.startBitrate = settings.targetBitrate = static_cast<unsigned>(kbps);
  settings.maxBitrate = static_cast<unsigned>(2 * kbps);
  settings.maxFramerate = kFps;
  std::unique_ptr<webrtc::VideoEncoder> encoder = webrtc::H264Encoder::Create();
  StreamWriter writer(out_path);
  if (encoder->InitEncode(&settings, 1, 1440) != 0) return outcome;
  encoder->RegisterEncodeCompleteCallback(&writer);
  encoder->SetRates(static_cast<uint32_t>(kbps) * 1024, kFps);
  const double start = ThreadCpuSeconds();
  for (size_t f = 0; f < clip.frames(); ++f) {
    const uint8_t* y = clip.bytes.data() + f * clip.frameSize();
    const uint8_t* u = y + clip.width * clip.height;
    const uint8_t* v = u + clip.width * clip.height / 4;
    webrtc::VideoFrame frame(webrtc::I420Buffer::Wrap(clip.width, clip.height, y, clip.width, u,
                                                      clip.width / 2, v, clip.width / 2, [] {}),
                             static_cast<uint32_t>(f * 90000 / kFps), 0, webrtc::kVideoRotation_0);
    std::vector<webrtc::VideoFrameType> types{f == 0 ? webrtc::kVideoFrameKey
                                                     : webrtc::kVideoFrameDelta};
    encoder->Encode(frame, nullptr, &types);
  }
  outcome.cpu = ThreadCpuSeconds() - start;
  outcome.bytes = writer.bytes;
  outcome.frames = writer.frames;
  encoder->Release();
  return outcome;
}

void Report(benchmark::State& state, const Clip& clip, const Outcome& outcome,
            const std::string& stream) {
  if (outcome.cpu <= 0) return state.SkipWithError("the encoder could not run");
  state.counters["psnr_db"] = Psnr(clip, stream);
  state.counters["kbps"] = outcome.bytes * 8.0 / 1000 / (static_cast<double>(clip.frames()) / kFps);
  state.counters["frames_per_cpu_s"] = clip.frames() / outcome.cpu;
  if (outcome.frames) state.counters["frames_out"] = static_cast<double>(outcome.frames);
  std::remove(stream.c_str());
}

// Same rates as the kit's automatic ones for these sizes.
int Kbps(int width) { return width == 640 ? 500 : 1000; }

// range(0): clip, range(1): width, range(2): rate control (0 bit rate, 1
// quality), range(3): complexity (0 low, 1 medium, 2 high).
void BM_OpenH264(benchmark::State& state) {
  const Clip& clip = GetClip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (clip.bytes.empty()) return state.SkipWithError("the ffmpeg program is needed");
  static const char* kComplexity[] = {"low", "medium", "high"};
  const RC_MODES rc = state.range(2) == 0 ? RC_BITRATE_MODE : RC_QUALITY_MODE;
  const auto complexity = static_cast<ECOMPLEXITY_MODE>(state.range(3));
  state.SetLabel(std::string(state.range(2) == 0 ? "rc=bitrate" : "rc=quality") +
                 " complexity=" + kComplexity[state.range(3)]);
  for (auto _ : state) {
    const std::string stream = Temp("openh264.h264");
    Report(state, clip, EncodeOpenH264(clip, Kbps(clip.width), rc, complexity, stream), stream);
  }
}

void BM_KitH264(benchmark::State& state) {
  const Clip& clip = GetClip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (clip.bytes.empty()) return state.SkipWithError("the ffmpeg program is needed");
  for (auto _ : state) {
    const std::string stream = Temp("kit.h264");
    Report(state, clip, EncodeKit(clip, Kbps(clip.width), stream), stream);
  }
}

void BM_X264(benchmark::State& state) {
  const Clip& clip = GetClip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (clip.bytes.empty()) return state.SkipWithError("the ffmpeg program is needed");
  static const char* kPresets[] = {"ultrafast", "superfast", "veryfast"};
  const char* preset = kPresets[state.range(2)];
  state.SetLabel(preset);
  for (auto _ : state) {
    const std::string stream = Temp("x264.h264");
    Report(state, clip, EncodeX264(clip, Kbps(clip.width), preset, stream), stream);
  }
}

}  // namespace

BENCHMARK(BM_OpenH264)
    ->ArgsProduct({{0, 1}, {640, 1280}, {0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitH264)
    ->ArgsProduct({{0, 1}, {640, 1280}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X264)
    ->ArgsProduct({{0, 1}, {640, 1280}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
