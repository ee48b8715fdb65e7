// H.264 encoding: quality against CPU for OpenH264's rate-control and
// complexity settings, x264's real-time presets (through libavcodec) and the
// kit's own encoder, at the same bit rates on real content, one thread each.
//
// What an encoder emits goes into a NUT file with each picture's own
// timestamp (time base 1/fps), so that a picture rate control skipped is not
// a shift of every later one: the ffmpeg program's psnr filter, driven by the
// source, compares each source picture with the encoded picture shown at its
// time (the last one before it when it was skipped), as a viewer sees it.
//
// Counters: psnr_db (all planes), psnr_y_db, kbps (what rate control really
// gave; compare encoders at this, not at the target), frames_per_cpu_s (the
// process's CPU time in the encode loop alone), skipped (pictures rate control
// dropped). Run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true for rounds on a shared machine.
#include <benchmark/benchmark.h>
#include <time.h>
#include <wels/codec_api.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "api/video/i420_buffer.h"
#include "h264_stream_testutil.h"
#include "modules/video_coding/codec_database.h"
#include "modules/video_coding/codecs/h264.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

using webrtc::test::RawClip;
using webrtc::test::TimedAccessUnit;

// One rate for the whole benchmark: GetClip resamples to it, each encoder is configured with it
// and timestamps are derived from it. At 30 a picture does not last a whole number of
// milliseconds, so millisecond timestamps are rounded down and need rounding on the way back to an
// index.
constexpr int kFps = 30;

// The clips: real camera content from the shared test media, played
// forwards and then backwards (11 s, 332 pictures) so that rate control has
// time to settle: scaled to 720p and 480p, and at its own 560x320.
struct ClipSpec {
  // Name inside LUMO_TEST_DATA_DIR; GetClip puts the directory in front.
  const char* file;
  int width;
  int height;
};
// Indexed by the benchmarks' range(0). Widths and heights are even, which the width / 2 chroma
// strides in the encode functions rely on.
constexpr ClipSpec kClips[] = {
    {"h264-cbp-aac-560x320.mp4", 1280, 720},
    {"h264-high-bframes-aac-560x320.mov", 848, 480},
    {"h264-cbp-aac-560x320.mp4", 560, 320},
};

// Makes a clip on first use and keeps it until the process exits, so later runs get the same
// pictures without another ffmpeg decode. A clip that is still empty because Make failed is tried
// again at the next call. Nothing locks the check, so calls must come from one thread.
const RawClip& GetClip(int which) {
  static RawClip clips[std::size(kClips)];
  RawClip& clip = clips[which];
  if (!clip.empty()) return clip;
  const ClipSpec& spec = kClips[which];
  // split makes two copies, reverse turns one round and concat appends it, so the motion turns
  // back without a cut. fps comes last, to give the joined stream the constant rate that RawClip's
  // timing assumes.
  const std::string filter = "scale=" + std::to_string(spec.width) + ":" +
                             std::to_string(spec.height) +
                             ":flags=lanczos,split[a][b];[b]reverse[r];[a][r]concat=n=2:v=1:a=0,"
                             "fps=" +
                             std::to_string(kFps);
  clip.Make(std::string(LUMO_TEST_DATA_DIR "/") + spec.file, filter, spec.width, spec.height, kFps);
  return clip;
}

// CPU time of all threads of this process, so waiting and other programs do not count. Callers use
// the difference between two readings.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// What an encode function hands to Report. An early return leaves cpu at 0 and packets empty,
// which Report takes as failure.
struct Outcome {
  double cpu = 0;
  std::vector<TimedAccessUnit> packets;
};

// Encodes picture by picture and collects each picture's output straight after its EncodeFrame
// call, so there is no flush at the end.
Outcome EncodeOpenH264(const RawClip& clip, int kbps, RC_MODES rc, ECOMPLEXITY_MODE complexity) {
  Outcome outcome;
  ISVCEncoder* raw = nullptr;
  if (WelsCreateSVCEncoder(&raw) != 0 || !raw) return outcome;
  // The deleter covers every return below, a failed InitializeExt included, and uninitializes the
  // encoder before destroying it.
  std::unique_ptr<ISVCEncoder, void (*)(ISVCEncoder*)> encoder(raw, [](ISVCEncoder* e) {
    e->Uninitialize();
    WelsDestroySVCEncoder(e);
  });
  SEncParamExt params;
  // Fills the whole struct, so it has to come before the settings below or it would overwrite
  // them.
  encoder->GetDefaultParams(&params);
  params.iUsageType = CAMERA_VIDEO_REAL_TIME;
  params.iPicWidth = clip.width();
  params.iPicHeight = clip.height();
  // In bits per second: 500 kbps gives a target of 500000 and a maximum of 1000000. The other
  // encoders get the same maximum of twice the target, to keep the comparison even.
  params.iTargetBitrate = kbps * 1000;
  params.iMaxBitrate = kbps * 2000;
  params.iRCMode = rc;
  params.fMaxFrameRate = kFps;
  params.bEnableFrameSkip = true;  // as the kit runs it; skips are counted
  // 0 means no periodic IDR pictures, so no bits go to key pictures at fixed intervals.
  params.uiIntraPeriod = 0;
  params.iComplexityMode = complexity;
  params.bEnableDenoise = false;
  // 0 selects CAVLC; the Baseline profile set below has no CABAC.
  params.iEntropyCodingModeFlag = 0;
  params.iMultipleThreadIdc = 1;
  params.iSpatialLayerNum = 1;
  params.iTemporalLayerNum = 1;
  // OpenH264 is configured per spatial layer as well, so the only layer repeats the size, frame
  // rate and bit rates of the whole stream.
  SSpatialLayerConfig& layer = params.sSpatialLayers[0];
  layer.iVideoWidth = clip.width();
  layer.iVideoHeight = clip.height();
  layer.fFrameRate = kFps;
  layer.iSpatialBitrate = params.iTargetBitrate;
  layer.iMaxSpatialBitrate = params.iMaxBitrate;
  layer.uiProfileIdc = PRO_BASELINE;
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  if (encoder->InitializeExt(&params) != 0) return outcome;
  outcome.packets.reserve(clip.frames());
  // Read after initialization and reserve, so that set-up is not charged to the encoder.
  const double start = ProcessCpuSeconds();
  for (size_t f = 0; f < clip.frames(); ++f) {
    SSourcePicture picture{};
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = clip.width();
    picture.iPicHeight = clip.height();
    picture.iStride[0] = clip.width();
    picture.iStride[1] = picture.iStride[2] = clip.width() / 2;
    picture.pData[0] = const_cast<uint8_t*>(clip.y(f));
    picture.pData[1] = const_cast<uint8_t*>(clip.u(f));
    picture.pData[2] = const_cast<uint8_t*>(clip.v(f));
    // Milliseconds, rounded down: pictures 0, 1, 2 and 3 get 0, 33, 66 and 100.
    picture.uiTimeStamp = static_cast<long long>(f * 1000 / kFps);
    SFrameBSInfo info{};
    // A picture that fails leaves no packet, so Report counts it among the skipped ones.
    if (encoder->EncodeFrame(&picture, &info) != 0) continue;
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) {
      continue;
    }
    TimedAccessUnit packet;
    // The clip's index, not the packet's position: if picture 7 is skipped, the next packet still
    // carries 8 and keeps its own time.
    packet.index = static_cast<int64_t>(f);
    packet.key = info.eFrameType == videoFrameTypeIDR;
    // One picture can come in several layers, such as parameter sets ahead of an IDR picture's
    // slices. The NAL units of a layer lie back to back in pBsBuf, so their lengths add up to the
    // bytes to copy: 10, 5 and 900 make 915.
    for (int l = 0; l < info.iLayerNum; ++l) {
      const SLayerBSInfo& bs = info.sLayerInfo[l];
      size_t size = 0;
      for (int n = 0; n < bs.iNalCount; ++n) size += static_cast<size_t>(bs.pNalLengthInByte[n]);
      packet.data.insert(packet.data.end(), bs.pBsBuf, bs.pBsBuf + size);
    }
    outcome.packets.push_back(std::move(packet));
  }
  outcome.cpu = ProcessCpuSeconds() - start;
  return outcome;
}

// Same contract as EncodeOpenH264, through libavcodec's send and receive calls, where output need
// not match input one to one.
Outcome EncodeX264(const RawClip& clip, int kbps, const char* preset) {
  Outcome outcome;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  // libavcodec can be built without libx264; the empty outcome then becomes a skipped benchmark.
  if (!codec) return outcome;
  av_log_set_level(AV_LOG_ERROR);  // no statistics at the end of each encode
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
      avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  context->width = clip.width();
  context->height = clip.height();
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  // With a tick of one picture, pts is simply the clip index, which drain copies into the unit
  // unchanged.
  context->time_base = AVRational{1, kFps};
  context->framerate = AVRational{kFps, 1};
  context->bit_rate = static_cast<int64_t>(kbps) * 1000;
  context->rc_max_rate = context->bit_rate * 2;
  // In bits, one second at the target rate: 1000 kbps gives a buffer of 1000000.
  context->rc_buffer_size = static_cast<int>(context->bit_rate);
  // Far longer than a clip of some hundred pictures, so the interval never forces a second key
  // picture.
  context->gop_size = 100000;
  context->max_b_frames = 0;
  context->thread_count = 1;
  // These are x264's private options and take effect when the codec is opened, so they must be set
  // before avcodec_open2.
  av_opt_set(context->priv_data, "preset", preset, 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  av_opt_set(context->priv_data, "profile", "baseline", 0);
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return outcome;
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                     [](AVFrame* f) { av_frame_free(&f); });
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                        [](AVPacket* p) { av_packet_free(&p); });
  outcome.packets.reserve(clip.frames());
  // Takes every packet that is ready. The loop stops when the encoder wants another picture or,
  // after the flush, has nothing left.
  auto drain = [&] {
    while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
      TimedAccessUnit unit;
      unit.data.assign(packet->data, packet->data + packet->size);
      unit.index = packet->pts;
      unit.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      outcome.packets.push_back(std::move(unit));
      av_packet_unref(packet.get());
    }
  };
  const double start = ProcessCpuSeconds();
  for (size_t f = 0; f < clip.frames(); ++f) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = clip.width();
    frame->height = clip.height();
    // The frame points into the clip and has no reference-counted buffer, so avcodec_send_frame
    // copies the pixels; that copy is part of the measured time.
    frame->data[0] = const_cast<uint8_t*>(clip.y(f));
    frame->data[1] = const_cast<uint8_t*>(clip.u(f));
    frame->data[2] = const_cast<uint8_t*>(clip.v(f));
    frame->linesize[0] = clip.width();
    frame->linesize[1] = frame->linesize[2] = clip.width() / 2;
    frame->pts = static_cast<int64_t>(f);
    avcodec_send_frame(context.get(), frame.get());
    drain();
  }
  // A null frame starts the flush. Pictures the encoder still held come out in the last drain,
  // inside the timed part.
  avcodec_send_frame(context.get(), nullptr);
  drain();
  outcome.cpu = ProcessCpuSeconds() - start;
  return outcome;
}

// The kit's own H.264 encoder with its defaults, one core, as the player and
// the transcoder use it.
class PacketCollector : public webrtc::EncodedImageCallback {
 public:
  explicit PacketCollector(std::vector<TimedAccessUnit>* packets) : packets_(packets) {}
  // Copies the bytes during the call, so the packet does not depend on how long the encoder keeps
  // its buffer.
  int32_t Encoded(const webrtc::EncodedImage& image, const webrtc::CodecSpecificInfo*,
                  const webrtc::RTPFragmentationHeader*) override {
    TimedAccessUnit packet;
    packet.data.assign(image._buffer, image._buffer + image._length);
    // Turns EncodeKit's millisecond timestamp back into a clip index; the 500 rounds to nearest.
    // Picture 1 has timestamp 33: 33 * 30 + 500 = 1490, which gives 1, while 990 without the 500
    // would give 0.
    packet.index = (static_cast<int64_t>(image._timeStamp) * kFps + 500) / 1000;
    packet.key = image._frameType == webrtc::kVideoFrameKey;
    packets_->push_back(std::move(packet));
    return 0;
  }

 private:
  // Not owned: it points into EncodeKit's outcome, which must exist for as long as the encoder can
  // call back.
  std::vector<TimedAccessUnit>* packets_;
};

// Here output arrives through PacketCollector rather than from the encode call. The callback and
// the rates are set after InitEncode and before the first picture.
Outcome EncodeKit(const RawClip& clip, int kbps) {
  Outcome outcome;
  webrtc::VideoCodec settings;
  // Loads the H.264 defaults, so the clip's own values have to follow it.
  webrtc::VCMCodecDataBase::Codec(webrtc::kVideoCodecH264, &settings);
  settings.width = static_cast<unsigned short>(clip.width());
  settings.height = static_cast<unsigned short>(clip.height());
  // These fields are in kbit/s while SetRates below takes bit/s: 500 here is 500000 there.
  settings.startBitrate = settings.targetBitrate = static_cast<unsigned>(kbps);
  settings.maxBitrate = static_cast<unsigned>(2 * kbps);
  settings.maxFramerate = kFps;
  std::unique_ptr<webrtc::VideoEncoder> encoder = webrtc::H264Encoder::Create();
  PacketCollector collector(&outcome.packets);
  if (encoder->InitEncode(&settings, 1, 1440) != 0) return outcome;
  encoder->RegisterEncodeCompleteCallback(&collector);
  encoder->SetRates(static_cast<uint32_t>(kbps) * 1000, kFps);
  outcome.packets.reserve(clip.frames());
  const double start = ProcessCpuSeconds();
  for (size_t f = 0; f < clip.frames(); ++f) {
    // Wraps the clip's planes without copying. The release callback is empty because the clip owns
    // the memory and outlives the frame.
    webrtc::VideoFrame frame(
        webrtc::I420Buffer::Wrap(clip.width(), clip.height(), clip.y(f), clip.width(), clip.u(f),
                                 clip.width() / 2, clip.v(f), clip.width() / 2, [] {}),
        static_cast<uint32_t>(f * 1000 / kFps), 0, webrtc::kVideoRotation_0);
    // Asks for a key picture only at the start, in line with the long key intervals of the other
    // two encoders.
    std::vector<webrtc::VideoFrameType> types{f == 0 ? webrtc::kVideoFrameKey
                                                     : webrtc::kVideoFrameDelta};
    encoder->Encode(frame, nullptr, &types);
  }
  outcome.cpu = ProcessCpuSeconds() - start;
  encoder->Release();
  return outcome;
}

// Turns one encode into counters: writes the packets to a temporary file, has ffmpeg compare it
// with the clip, and removes it on both paths. None of this touches outcome.cpu, which was fixed
// before.
void Report(benchmark::State& state, const RawClip& clip, const Outcome& outcome) {
  if (outcome.cpu <= 0 || outcome.packets.empty()) {
    return state.SkipWithError("the encoder could not run");
  }
  const std::string stream = webrtc::test::TempFile("encoded.nut");
  if (!webrtc::test::WriteTimedH264(stream, clip, outcome.packets)) {
    std::remove(stream.c_str());
    return state.SkipWithError("could not write the timed stream");
  }
  const webrtc::test::Psnr psnr = webrtc::test::FfmpegPsnr(clip, stream);
  std::remove(stream.c_str());
  size_t bytes = 0;
  for (const TimedAccessUnit& packet : outcome.packets) bytes += packet.data.size();
  state.counters["psnr_db"] = psnr.average;
  state.counters["psnr_y_db"] = psnr.y;
  // Divides by the clip's full duration, skipped pictures included: 1383333 bytes over 332
  // pictures at 30 fps (11.07 s) is about 1000 kbps.
  state.counters["kbps"] = bytes * 8.0 / 1000 / clip.seconds();
  // Counts source pictures, so one that was skipped still counts as handled.
  state.counters["frames_per_cpu_s"] = clip.frames() / outcome.cpu;
  // Relies on at most one packet per picture: 332 pictures and 320 packets give 12.
  state.counters["skipped"] = static_cast<double>(clip.frames() - outcome.packets.size());
}

// range(1): 0 the lower rate, 1 twice that (1 and 2 Mbit/s at 720p, 0.5 and
// 1 at 480p, 0.25 and 0.5 at 320p).
int Kbps(const RawClip& clip, int64_t step) {
  const int base = clip.height() >= 720 ? 1000 : clip.height() >= 480 ? 500 : 250;
  return step == 0 ? base : 2 * base;
}

// Null means the state is already marked as skipped and the caller must return without encoding.
// Otherwise the pointer is into GetClip's cache and stays valid.
const RawClip* ClipOrSkip(benchmark::State& state) {
  const RawClip& clip = GetClip(static_cast<int>(state.range(0)));
  if (clip.empty()) {
    state.SkipWithError("needs the ffmpeg program and ../shared/data");
    return nullptr;
  }
  return &clip;
}

// Shows the target rate, such as "1280x720 1000k"; the kbps counter holds the measured one.
std::string RateLabel(const RawClip& clip, int kbps) {
  return std::to_string(clip.width()) + "x" + std::to_string(clip.height()) + " " +
         std::to_string(kbps) + "k";
}

// range(2): rate control (0 bit rate, 1 quality), range(3): complexity (0
// low, 1 medium, 2 high).
void BM_OpenH264(benchmark::State& state) {
  const RawClip* clip = ClipOrSkip(state);
  if (!clip) return;
  // Has to stay in the order of ECOMPLEXITY_MODE's values, since range(3) both indexes this table
  // and is cast to the enum.
  static const char* kComplexity[] = {"low", "medium", "high"};
  const RC_MODES rc = state.range(2) == 0 ? RC_BITRATE_MODE : RC_QUALITY_MODE;
  const auto complexity = static_cast<ECOMPLEXITY_MODE>(state.range(3));
  const int kbps = Kbps(*clip, state.range(1));
  state.SetLabel(RateLabel(*clip, kbps) + (state.range(2) == 0 ? " rc=bitrate" : " rc=quality") +
                 " complexity=" + kComplexity[state.range(3)]);
  // The benchmark library's own time also covers Report, with its file writing and the ffmpeg run;
  // for encoder speed read frames_per_cpu_s.
  for (auto _ : state) Report(state, *clip, EncodeOpenH264(*clip, kbps, rc, complexity));
}

void BM_KitH264(benchmark::State& state) {
  const RawClip* clip = ClipOrSkip(state);
  if (!clip) return;
  const int kbps = Kbps(*clip, state.range(1));
  // Created only to read the implementation's name for the label; EncodeKit makes its own encoder.
  std::unique_ptr<webrtc::VideoEncoder> probe = webrtc::H264Encoder::Create();
  state.SetLabel(RateLabel(*clip, kbps) + " " + probe->ImplementationName());
  for (auto _ : state) Report(state, *clip, EncodeKit(*clip, kbps));
}

// range(2): preset (ultrafast, superfast, veryfast), tune zerolatency.
void BM_X264(benchmark::State& state) {
  const RawClip* clip = ClipOrSkip(state);
  if (!clip) return;
  static const char* kPresets[] = {"ultrafast", "superfast", "veryfast"};
  const char* preset = kPresets[state.range(2)];
  const int kbps = Kbps(*clip, state.range(1));
  state.SetLabel(RateLabel(*clip, kbps) + " " + preset);
  for (auto _ : state) Report(state, *clip, EncodeX264(*clip, kbps, preset));
}

}  // namespace

// 3 clips, 2 rates, 2 rate controls and 3 complexities make 36 runs. The values index tables
// without a range check, so a longer list needs longer tables. One iteration is enough because
// Report sets the counters anew instead of adding to them.
BENCHMARK(BM_OpenH264)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitH264)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X264)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
