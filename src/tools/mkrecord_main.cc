// lumo_mkrecord: turns the H.264 video of an ordinary media file (MP4, MKV,
// raw .h264, ...) into lumobench's raw video record file, without
// re-encoding: libavformat demuxes the file, the "h264_mp4toannexb" filter
// gives every frame its start codes (and the parameter sets before key
// frames), and fileWirter writes one record per frame with its timestamp in
// milliseconds.
//
//   lumo_mkrecord INPUT [RECORD_FILE [ELEMENTARY_STREAM_FILE]]
//
// RECORD_FILE defaults to ./MP4ToRaw.h264.tmp (where lumobench looks by
// default), ELEMENTARY_STREAM_FILE to VideoOut.h264; an empty name skips it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <glog/logging.h>

#include <cstdio>
#include <memory>
#include <string>

#include "recordfile/file_wirter.h"

namespace {

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct FilterFreer {
  void operator()(AVBSFContext* filter) const { av_bsf_free(&filter); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Filter = std::unique_ptr<AVBSFContext, FilterFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "lumo_mkrecord: %s\n", message.c_str());
  return 1;
}

// Frame timestamps in ms from the first frame, as the reader paces them.
class TimestampMs {
 public:
  explicit TimestampMs(AVRational timeBase) : m_timeBase(timeBase) {}

  unsigned int of(const AVPacket& packet) {
    const int64_t pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (pts == AV_NOPTS_VALUE) {
      return m_last;
    }
    if (m_first == AV_NOPTS_VALUE) {
      m_first = pts;
    }
    const int64_t ms = av_rescale_q(pts - m_first, m_timeBase, AVRational{1, 1000});
    m_last = ms < 0 ? 0 : static_cast<unsigned int>(ms);
    return m_last;
  }

 private:
  AVRational m_timeBase;
  int64_t m_first = AV_NOPTS_VALUE;
  unsigned int m_last = 0;
};

// Writes every packet the filter has ready; returns the number written.
int drain(AVBSFContext* filter, AVPacket* packet, const AVCodecParameters& video,
          TimestampMs& timestamps, fileWirter& writer) {
  int written = 0;
  while (av_bsf_receive_packet(filter, packet) == 0) {
    const unsigned int ts = timestamps.of(*packet);
    if (writer.writevideodata(static_cast<unsigned int>(video.width),
                              static_cast<unsigned int>(video.height), packet->data,
                              static_cast<unsigned int>(packet->size), ts)) {
      ++written;
    }
    av_packet_unref(packet);
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  google::InitGoogleLogging(argv[0]);
  FLAGS_logtostderr = true;
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s INPUT [RECORD_FILE [ELEMENTARY_STREAM_FILE]]\n", argv[0]);
    return 2;
  }
  const std::string inputName = argv[1];
  const std::string recordName = argc > 2 ? argv[2] : "./MP4ToRaw.h264.tmp";
  const std::string streamName = argc > 3 ? argv[3] : "VideoOut.h264";

  AVFormatContext* rawInput = nullptr;
  int rc = avformat_open_input(&rawInput, inputName.c_str(), nullptr, nullptr);
  if (rc < 0) {
    return fail("cannot open " + inputName + ": " + errorText(rc));
  }
  Input input(rawInput);
  if ((rc = avformat_find_stream_info(input.get(), nullptr)) < 0) {
    return fail("cannot read " + inputName + ": " + errorText(rc));
  }
  const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex < 0) {
    return fail(inputName + " has no video stream");
  }
  const AVStream* stream = input->streams[videoIndex];
  if (stream->codecpar->codec_id != AV_CODEC_ID_H264) {
    return fail(inputName + " holds " + avcodec_get_name(stream->codecpar->codec_id) +
                " video; the record file needs H.264 (re-encode it with libx264 first)");
  }

  AVBSFContext* rawFilter = nullptr;
  if ((rc = av_bsf_alloc(av_bsf_get_by_name("h264_mp4toannexb"), &rawFilter)) < 0) {
    return fail("no h264_mp4toannexb filter: " + errorText(rc));
  }
  Filter filter(rawFilter);
  avcodec_parameters_copy(filter->par_in, stream->codecpar);
  filter->time_base_in = stream->time_base;
  if ((rc = av_bsf_init(filter.get())) < 0) {
    return fail("cannot start h264_mp4toannexb: " + errorText(rc));
  }

  fileWirter writer(recordName, streamName);
  Packet packet(av_packet_alloc());
  TimestampMs timestamps(stream->time_base);
  int frames = 0;
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index != videoIndex) {
      av_packet_unref(packet.get());
      continue;
    }
    if (av_bsf_send_packet(filter.get(), packet.get()) < 0) {
      av_packet_unref(packet.get());
      continue;
    }
    frames += drain(filter.get(), packet.get(), *stream->codecpar, timestamps, writer);
  }
  av_bsf_send_packet(filter.get(), nullptr);
  frames += drain(filter.get(), packet.get(), *stream->codecpar, timestamps, writer);

  std::printf("lumo_mkrecord: %d frames of %dx%d from %s written to %s\n", frames,
              stream->codecpar->width, stream->codecpar->height, inputName.c_str(),
              recordName.c_str());
  return frames > 0 ? 0 : 1;
}
