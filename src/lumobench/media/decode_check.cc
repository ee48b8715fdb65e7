#include "lumobench/media/decode_check.h"

#include <glog/logging.h>

#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

std::atomic<int> g_budget{0};

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

}  // namespace

// One camera's H.264 decoder.
class DecodeCheck::Decoder {
 public:
  bool open() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return false;
    m_context.reset(avcodec_alloc_context3(codec));
    m_packet.reset(av_packet_alloc());
    m_picture.reset(av_frame_alloc());
    if (!m_context || !m_packet || !m_picture) return false;
    m_context->thread_count = 1;
    // Report damage instead of hiding it.
    m_context->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_EXPLODE;
    if (avcodec_open2(m_context.get(), codec, nullptr) == 0) return true;
    m_context.reset();
    return false;
  }

  // Decodes one access unit: the pictures it gave and the errors it met.
  void decode(std::vector<uint8_t>& bytes, int64_t* pictures, int64_t* errors) {
    if (!m_context || !m_packet || !m_picture) {
      ++*errors;  // no decoder to be had
      return;
    }
    m_packet->data = bytes.data();
    m_packet->size = static_cast<int>(bytes.size());
    const int sent = avcodec_send_packet(m_context.get(), m_packet.get());
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0 && sent != AVERROR(EAGAIN)) ++*errors;
    while (avcodec_receive_frame(m_context.get(), m_picture.get()) == 0) {
      const bool damaged =
          m_picture->decode_error_flags != 0 || (m_picture->flags & AV_FRAME_FLAG_CORRUPT) != 0;
      ++*(damaged ? errors : pictures);
      av_frame_unref(m_picture.get());
    }
  }

  bool started = false;  // a key frame came

 private:
  std::unique_ptr<AVCodecContext, CodecContextFree> m_context;
  std::unique_ptr<AVPacket, PacketFree> m_packet;
  std::unique_ptr<AVFrame, FrameFree> m_picture;
};

DecodeCheck::DecodeCheck() : m_thread("decode-check") { m_thread.start(); }

DecodeCheck::~DecodeCheck() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  // Ends after the frame in hand; the frames still waiting are dropped.
  m_thread.stop();
}

void DecodeCheck::setBudget(int subscribers) { g_budget = subscribers > 0 ? subscribers : 0; }

bool DecodeCheck::take() {
  int left = g_budget.load();
  while (left > 0) {
    if (g_budget.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

void DecodeCheck::push(const std::string& deviceId, const uint8_t* data, size_t size,
                       bool keyFrame) {
  if (!data || size == 0) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_waiting < kMaxQueued) {
      Frame frame{deviceId, std::vector<uint8_t>(data, data + size), keyFrame};
      // Posted under the lock, so that the thread takes frames up in the
      // order they were counted.
      if (m_thread.post([this, frame = std::move(frame)]() mutable { decode(frame); })) {
        ++m_waiting;
      }
      return;
    }
  }
  if (m_skipped.fetch_add(1) == 0) {
    LOG(WARNING) << "[Decode] decode check falls behind: frames of " << deviceId << " skipped";
  }
}

void DecodeCheck::drain() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return (m_waiting == 0 && !m_busy) || m_stop; });
}

void DecodeCheck::decode(Frame& frame) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_waiting;
    m_busy = true;
  }
  std::unique_ptr<Decoder>& decoder = m_decoders[frame.deviceId];
  if (!decoder) {
    decoder = std::make_unique<Decoder>();
    if (!decoder->open()) LOG(ERROR) << "[Decode] no H.264 decoder in libavcodec";
  }
  // A decoder can only begin at a key frame: frames before it are not its.
  decoder->started = decoder->started || frame.keyFrame;
  int64_t pictures = 0;
  int64_t errors = 0;
  if (decoder->started) decoder->decode(frame.bytes, &pictures, &errors);
  m_decoded.fetch_add(pictures);
  m_errors.fetch_add(errors);
  // Notified under the lock: a drain that returns may destroy the check.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_busy = false;
  m_changed.notify_all();
}
