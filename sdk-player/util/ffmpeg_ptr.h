// Owning pointers for the FFmpeg objects of the player, so that an early
// return cannot leak one.
#ifndef CLIPDECK_SDK_PLAYER_FFMPEG_PTR_H_
#define CLIPDECK_SDK_PLAYER_FFMPEG_PTR_H_

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ffmpeg {

// Most of FFmpeg's free functions take the address of the pointer and set it to null. Here that
// only clears the deleter's own parameter, which is enough because the unique_ptr is giving the
// object up anyway.
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// Also drops the frame's references to its data buffers; a buffer that another frame still
// references stays alive.
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct CodecParametersDeleter {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
// sws_freeContext takes the pointer itself, unlike the other functions here.
struct SwsDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct BsfDeleter {
  void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};
// An input opened with avformat_open_input.
struct InputContextDeleter {
  // Closes the input as well as freeing the context, so it does not suit a context made for
  // output.
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// av_dict_set may create or free the dictionary through its AVDictionary** argument, so the
// pointer has to be released before such a call and taken back after it.
struct DictionaryDeleter {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryDeleter>;

// Null when the allocation fails, so callers must test the result; the deleter is not run for
// null.
inline PacketPtr MakePacket() { return PacketPtr(av_packet_alloc()); }
inline FramePtr MakeFrame() { return FramePtr(av_frame_alloc()); }

}  // namespace ffmpeg

#endif  // CLIPDECK_SDK_PLAYER_FFMPEG_PTR_H_
