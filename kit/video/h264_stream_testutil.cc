/*
 * Runs the ffmpeg program through the shell to make raw clips and to measure PSNR, and uses
 * libavformat in this process to write the encoded stream in between. Data passes between the
 * steps as files: RawClip::Make leaves a raw file beside its copy in memory, WriteTimedH264 writes
 * the stream, and FfmpegPsnr hands both paths to ffmpeg. Both files must therefore exist until
 * FfmpegPsnr returns.
 */
#include "h264_stream_testutil.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace webrtc {
namespace test {
namespace {

// avformat_free_context does not close the file that avio_open opened, so that comes first. pb is
// null when writing failed before the open.
struct FormatCloser {
  void operator()(AVFormatContext* format) const {
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
  }
};

struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

struct PipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

}  // namespace

// Only builds a name and creates nothing. The process id separates processes, the atomic counter
// separates calls and threads.
std::string TempFile(const std::string& name) {
  static std::atomic<int> serial{0};
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/lumo_h264_" + std::to_string(getpid()) + "_" +
         std::to_string(serial++) + "_" + name;
}

RawClip::~RawClip() {
  if (!path_.empty()) std::remove(path_.c_str());
}

bool RawClip::Make(const std::string& input, const std::string& filter, int width, int height,
                   int fps) {
  // A repeated Make keeps its path and overwrites the file. Clearing the bytes first makes the
  // clip empty if ffmpeg fails.
  if (path_.empty()) path_ = TempFile("clip.yuv");
  bytes_.clear();
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + input +
                              "' -an -lavfi \"[0:v]" + filter + "\" -pix_fmt yuv420p -f rawvideo " +
                              path_;
  if (std::system(command.c_str()) != 0) return false;
  width_ = width;
  height_ = height;
  fps_ = fps;
  std::ifstream in(path_, std::ios::binary);
  bytes_.assign(std::istreambuf_iterator<char>(in), {});
  // Drops an incomplete last picture; needs the new size set above. At 560x320 a picture is 268800
  // bytes, so 600000 bytes shrink to 537600.
  bytes_.resize(frames() * frame_size());
  return !bytes_.empty();
}

bool WriteTimedH264(const std::string& path, const RawClip& clip,
                    const std::vector<TimedAccessUnit>& units) {
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "nut", path.c_str()) < 0) return false;
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  AVStream* stream = avformat_new_stream(format.get(), nullptr);
  if (!stream) return false;
  const AVRational picture_time{1, clip.fps()};
  stream->time_base = picture_time;
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_H264;
  stream->codecpar->width = clip.width();
  stream->codecpar->height = clip.height();
  if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(format.get(), nullptr) < 0) return false;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  for (const TimedAccessUnit& unit : units) {
    if (av_new_packet(packet.get(), static_cast<int>(unit.data.size())) < 0) return false;
    std::memcpy(packet->data, unit.data.data(), unit.data.size());
    // avformat_write_header may change the stream's time base, hence the rescaling: index 5 at
    // 1/30 would be 15000 in 1/90000. Decoding time equals display time, so units must come in
    // display order.
    packet->pts = packet->dts = av_rescale_q(unit.index, picture_time, stream->time_base);
    packet->duration = av_rescale_q(1, picture_time, stream->time_base);
    packet->flags = unit.key ? AV_PKT_FLAG_KEY : 0;
    packet->stream_index = stream->index;
    // Takes over the packet's data and leaves it blank, ready for the next av_new_packet.
    if (av_interleaved_write_frame(format.get(), packet.get()) < 0) return false;
  }
  return av_write_trailer(format.get()) == 0;
}

Psnr FfmpegPsnr(const RawClip& clip, const std::string& stream) {
  const std::string command =
      "ffmpeg -hide_banner -nostats -nostdin -f rawvideo -pix_fmt yuv420p -s " +
      std::to_string(clip.width()) + "x" + std::to_string(clip.height()) + " -framerate " +
      std::to_string(clip.fps()) + " -i " + clip.path() + " -i " + stream +
      " -lavfi \"[0:v][1:v]psnr\" -f null - 2>&1";
  Psnr psnr;
  std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  if (!pipe) return psnr;
  char line[1024];
  while (fgets(line, sizeof(line), pipe.get())) {
    if (!std::strstr(line, "Parsed_psnr")) continue;
    if (const char* at = std::strstr(line, " y:")) psnr.y = std::atof(at + 3);
    if (const char* at = std::strstr(line, "average:")) psnr.average = std::atof(at + 8);
  }
  return psnr;
}

}  // namespace test
}  // namespace webrtc
