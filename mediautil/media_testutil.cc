/*
 * Supplies the codec tests with source pictures, transports that record or hold up what a codec
 * delivers, and independent ways to check the result. Source clips are rendered by the ffmpeg
 * program and cached for the life of the process. Encoded output can be written to a file with
 * WriteStream and decoded again through libav or the ffmpeg program, and Psnr then compares the
 * pictures with the source. Pictures are packed I420 without row padding, which is what lets them
 * be compared byte by byte. Helpers that fail return false or an empty or shortened list, so tests
 * must check what they got.
 */
#include "media_testutil.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "media/base/videoframe.h"

namespace mediatest {
namespace {

// The libav release functions take the address of a pointer and set it to null. The by-value
// parameter of these deleters gives them a local copy to clear, since unique_ptr does not expose
// its own pointer.
struct FormatCloser {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecFreer {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct BsfFreer {
  void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};

// A fresh folder for the files of one process, removed with what it holds
// when the process ends (clips of 720p run to hundreds of megabytes).
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/mediautil_test_XXXXXX";
    // mkdtemp fills in the X characters in place and returns null on failure. The path then stays
    // empty, which TempDir turns into plain /tmp and which keeps the destructor from removing
    // anything.
    if (const char* made = mkdtemp(pattern)) path_ = made;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string TempDir() {
  // Created on first use and destroyed at normal process exit, which is when the folder is
  // deleted.
  static TempFolder folder;
  return folder.path().empty() ? std::string("/tmp") : folder.path();
}

// The three writers emit the lowest byte first whatever the host's byte order: 0x1234 becomes 34
// 12.
void PutLe16(std::ofstream& out, uint16_t v) {
  char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out.write(b, 2);
}
void PutLe32(std::ofstream& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutLe64(std::ofstream& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::unique_ptr<AVFormatContext, FormatCloser> OpenInput(const std::string& path) {
  AVFormatContext* raw = nullptr;
  // On failure libav leaves no context to close, so ownership is taken only after this succeeds.
  // From then on an early return closes the input.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  std::unique_ptr<AVFormatContext, FormatCloser> ctx(raw);
  if (avformat_find_stream_info(ctx.get(), nullptr) < 0) return nullptr;
  return ctx;
}

// Packs a decoded frame by copying row by row, because linesize may be larger than the visible
// width. It expects 8-bit planar 4:2:0 and leaves the timestamp to the caller.
Picture FromAvFrame(const AVFrame& frame) {
  Picture picture;
  picture.width = frame.width;
  picture.height = frame.height;
  // Chroma sizes round up so that odd dimensions keep their last column and row: 5x3 has 3x2
  // chroma planes and takes 15 + 2 * 6 = 27 bytes.
  int cw = (frame.width + 1) / 2;
  int ch = (frame.height + 1) / 2;
  picture.data.resize(static_cast<size_t>(frame.width) * frame.height + 2 * cw * ch);
  uint8_t* out = picture.data.data();
  for (int y = 0; y < frame.height; ++y, out += frame.width) {
    memcpy(out, frame.data[0] + y * frame.linesize[0], frame.width);
  }
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < ch; ++y, out += cw) {
      memcpy(out, frame.data[plane] + y * frame.linesize[plane], cw);
    }
  }
  return picture;
}

}  // namespace

bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string TempPath(const std::string& name) { return TempDir() + "/" + name; }

bool HaveFfmpeg() {
  // The program is started once per process and the answer is kept, so later calls cost nothing.
  static bool have = RunCommand("ffmpeg -hide_banner -version > /dev/null 2>&1");
  return have;
}

// Returns a cached clip by size and length, rendering it on first request. The lock is held during
// rendering, so a second caller waits instead of writing the same file. The reference stays valid
// after the lock is gone because std::map does not move its elements when others are inserted.
const std::vector<Picture>& TestClip(int width, int height, int seconds) {
  static std::mutex mutex;
  static std::map<std::string, std::vector<Picture>> clips;
  std::lock_guard<std::mutex> lock(mutex);
  std::string key =
      std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(seconds);
  auto it = clips.find(key);
  if (it != clips.end()) return it->second;
  // The entry exists before rendering starts, so a failure leaves an empty clip in the cache and
  // later calls return it without another try.
  std::vector<Picture>& clip = clips[key];
  if (!HaveFfmpeg()) return clip;
  std::string path = TempPath("clip_" + key + ".yuv");
  std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(width) +
      "x" + std::to_string(height) + ":rate=25 -t " + std::to_string(seconds) +
      " -pix_fmt yuv420p -f rawvideo " + path;
  if (!RunCommand(command)) return clip;
  std::ifstream in(path, std::ios::binary);
  // Width and height must be even for this size to match the file: 16x16 gives 256 + 128 = 384
  // bytes.
  size_t frame_size = static_cast<size_t>(width) * height * 3 / 2;
  for (int index = 0;; ++index) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    // 40 ms per picture matches the rate=25 given to ffmpeg above.
    picture.timestamp = index * 40;
    picture.data.resize(frame_size);
    // A short read at the end of the file is the loop's normal exit, and the unfinished picture is
    // discarded.
    if (!in.read(reinterpret_cast<char*>(picture.data.data()), frame_size)) break;
    clip.push_back(std::move(picture));
  }
  unlink(path.c_str());
  return clip;
}

void CollectingEncodedTransport::frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data,
                                                int len, int width, int height, int rotation,
                                                long long timestamp, bool isKeyFrame,
                                                uint8_t temporalId) {
  EncodedFrame frame;
  frame.format = format;
  // The bytes must be copied here, since the pointer is valid only during the call.
  frame.data.assign(data, data + len);
  frame.width = width;
  frame.height = height;
  frame.rotation = rotation;
  frame.timestamp = timestamp;
  frame.key = isKeyFrame;
  frame.temporal_id = temporalId;
  frames.push_back(std::move(frame));
}

void CollectingYuvTransport::frameTransport(unsigned char* data, int size, int width, int height,
                                            int, unsigned int, long long timestamp) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  // Keeps the buffer exactly as delivered and ignores the pitch, so the result is packed like the
  // other pictures only when the pitch equals the width.
  picture.data.assign(data, data + size);
  picture.timestamp = timestamp;
  pictures.push_back(std::move(picture));
}

// Copies the visible part of each row in Y, U, V order, which drops any padding. The copy flag is
// ignored because the pixels are needed after the call in either case.
void CollectingYuvTransport::frameTransport(cricket::VideoFrame* frame, bool) {
  Picture picture;
  picture.width = frame->width();
  picture.height = frame->height();
  picture.timestamp = frame->GetTimeStamp();
  int cw = (frame->width() + 1) / 2;
  int ch = (frame->height() + 1) / 2;
  for (int y = 0; y < frame->height(); ++y) {
    const uint8_t* row = frame->GetYPlane() + y * frame->GetYPitch();
    picture.data.insert(picture.data.end(), row, row + frame->width());
  }
  for (int y = 0; y < ch; ++y) {
    const uint8_t* row = frame->GetUPlane() + y * frame->GetUPitch();
    picture.data.insert(picture.data.end(), row, row + cw);
  }
  for (int y = 0; y < ch; ++y) {
    const uint8_t* row = frame->GetVPlane() + y * frame->GetVPitch();
    picture.data.insert(picture.data.end(), row, row + cw);
  }
  pictures.push_back(std::move(picture));
}

void StallingTransport::frameTransport(zarvo::lumo::VideoCodec, unsigned char*, int, int, int, int,
                                       long long timestamp, bool, uint8_t) {
  Arrive(timestamp);
}

void StallingTransport::frameTransport(unsigned char*, int, int, int, int, unsigned int,
                                       long long timestamp) {
  Arrive(timestamp);
}

void StallingTransport::frameTransport(cricket::VideoFrame* frame, bool) {
  Arrive(frame->GetTimeStamp());
}

// Records the arrival, then blocks the delivering thread until Open is called. This lets a test
// freeze a codec thread in its output and watch the queue fill behind it. A test must call Open
// before it waits for that thread to end.
void StallingTransport::Arrive(int64_t timestamp) {
  std::unique_lock<std::mutex> lock(mutex_);
  timestamps_.push_back(timestamp);
  // One condition variable serves both WaitFor and the blocked deliveries, so all waiters must
  // wake and check their own condition. The wait below releases the mutex, which lets WaitFor,
  // Open and Timestamps run meanwhile.
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_; });
}

bool StallingTransport::WaitFor(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  // After five seconds this gives the condition's value at that moment, so a stuck codec makes the
  // test fail instead of hang.
  return changed_.wait_for(lock, std::chrono::seconds(5),
                           [&] { return timestamps_.size() >= count; });
}

void StallingTransport::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

std::vector<int64_t> StallingTransport::Timestamps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timestamps_;
}

// Writes frames to a file that libav and ffmpeg can open. H.264 frames are simply joined, as their
// start codes separate them; VP8 and VP9 have no such marks and go into an IVF container. The file
// is created even when the frame list is empty and false is returned.
bool WriteStream(const std::string& path, zarvo::lumo::VideoCodec codec,
                 const std::vector<EncodedFrame>& frames) {
  std::ofstream out(path, std::ios::binary);
  if (!out || frames.empty()) return false;
  if (codec == zarvo::lumo::codec_h264) {
    for (const EncodedFrame& frame : frames) {
      out.write(reinterpret_cast<const char*>(frame.data.data()), frame.data.size());
    }
    return static_cast<bool>(out);
  }
  // The IVF header fields must add up to the 32 bytes announced in it: 4 + 2 + 2 + 4 + 2 + 2 + 4 *
  // 4.
  out.write("DKIF", 4);
  PutLe16(out, 0);   // version
  PutLe16(out, 32);  // header size
  out.write(codec == zarvo::lumo::codec_vp8 ? "VP80" : "VP90", 4);
  PutLe16(out, static_cast<uint16_t>(frames[0].width));
  PutLe16(out, static_cast<uint16_t>(frames[0].height));
  PutLe32(out, 1000);  // time base: milliseconds
  PutLe32(out, 1);
  PutLe32(out, static_cast<uint32_t>(frames.size()));
  PutLe32(out, 0);
  for (const EncodedFrame& frame : frames) {
    // Each frame has a 12-byte header, a 4-byte length and an 8-byte timestamp, counted in the
    // milliseconds set by the time base.
    PutLe32(out, static_cast<uint32_t>(frame.data.size()));
    PutLe64(out, static_cast<uint64_t>(frame.timestamp));
    out.write(reinterpret_cast<const char*>(frame.data.data()), frame.data.size());
  }
  return static_cast<bool>(out);
}

std::vector<Picture> DecodeWithLibav(const std::string& path) {
  std::vector<Picture> pictures;
  auto input = OpenInput(path);
  if (!input || input->nb_streams < 1) return pictures;
  const AVCodecParameters* params = input->streams[0]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
  if (!decoder) return pictures;
  std::unique_ptr<AVCodecContext, CodecFreer> ctx(avcodec_alloc_context3(decoder));
  avcodec_parameters_to_context(ctx.get(), params);
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), decoder, nullptr) < 0) return pictures;
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  // One packet may yield no picture or several, so this reads until the decoder wants more input
  // or has ended. Emptying it after each packet also keeps it ready to accept the next one.
  auto drain = [&] {
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
      pictures.push_back(FromAvFrame(*frame));
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    avcodec_send_packet(ctx.get(), packet.get());
    av_packet_unref(packet.get());
    drain();
  }
  // A null packet marks the end of the stream and releases pictures the decoder still holds back
  // for reordering.
  avcodec_send_packet(ctx.get(), nullptr);
  drain();
  return pictures;
}

// Reads packets unchanged and numbers them 40 ms apart in file order, ignoring the file's own
// timestamps. Packets are not filtered by stream, so the file should hold just the video. Width
// and height are not filled in.
std::vector<EncodedFrame> ReadPackets(const std::string& path, zarvo::lumo::VideoCodec codec) {
  std::vector<EncodedFrame> frames;
  auto input = OpenInput(path);
  if (!input) return frames;
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  for (int index = 0; av_read_frame(input.get(), packet.get()) >= 0; ++index) {
    EncodedFrame frame;
    frame.format = codec;
    frame.data.assign(packet->data, packet->data + packet->size);
    frame.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    frame.timestamp = index * 40;
    frames.push_back(std::move(frame));
    av_packet_unref(packet.get());
  }
  return frames;
}

std::vector<EncodedFrame> ReadVideoPackets(const std::string& path, zarvo::lumo::VideoCodec codec) {
  std::vector<EncodedFrame> frames;
  auto input = OpenInput(path);
  if (!input) return frames;
  int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return frames;
  const AVStream* stream = input->streams[index];
  std::unique_ptr<AVBSFContext, BsfFreer> annexb;
  // MP4 stores H.264 units with length prefixes, while the decoder expects Annex B start codes, so
  // this filter converts them. The null filter passes other codecs through, and one loop serves
  // both cases.
  const char* filter = codec == zarvo::lumo::codec_h264 ? "h264_mp4toannexb" : "null";
  AVBSFContext* raw = nullptr;
  if (av_bsf_alloc(av_bsf_get_by_name(filter), &raw) < 0) return frames;
  annexb.reset(raw);
  // The filter reads its input parameters and time base during init, so both must be set before
  // it.
  avcodec_parameters_copy(annexb->par_in, stream->codecpar);
  annexb->time_base_in = stream->time_base;
  if (av_bsf_init(annexb.get()) < 0) return frames;
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  auto take = [&] {
    while (av_bsf_receive_packet(annexb.get(), packet.get()) == 0) {
      EncodedFrame frame;
      frame.format = codec;
      frame.data.assign(packet->data, packet->data + packet->size);
      frame.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      frame.width = stream->codecpar->width;
      frame.height = stream->codecpar->height;
      // Converts container ticks to milliseconds: pts 512 at a time base of 1/12800 becomes 40.
      // Packets come in decoding order, so with B-frames these values can step back.
      frame.timestamp = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000});
      frames.push_back(std::move(frame));
      av_packet_unref(packet.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      // The filter takes over the packet's content and leaves it blank, which is why take can
      // reuse the same object for output. The unref below then matters for packets of other
      // streams.
      av_bsf_send_packet(annexb.get(), packet.get());
      take();
    }
    av_packet_unref(packet.get());
  }
  // Signals the end of input so that take can collect anything the filter still holds.
  av_bsf_send_packet(annexb.get(), nullptr);
  take();
  return frames;
}

// ffprobe prints a line such as 1280x720, and both numbers must parse for success. The output file
// has a fixed name, so calls must not overlap.
bool ProbeVideoSize(const std::string& path, int* width, int* height) {
  std::string probe = TempPath("probe.txt");
  if (!RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
                  "csv=p=0:s=x '" +
                  path + "' > " + probe)) {
    return false;
  }
  std::ifstream in(probe);
  std::string text;
  std::getline(in, text);
  return std::sscanf(text.c_str(), "%dx%d", width, height) == 2;
}

std::vector<Picture> DecodeWithFfmpegProgram(const std::string& path) {
  std::vector<Picture> pictures;
  int width = 0;
  int height = 0;
  if (!ProbeVideoSize(path, &width, &height)) return pictures;
  std::string yuv = TempPath("ffmpeg_decoded.yuv");
  // Passthrough writes each decoded picture once, without repeating or dropping any to keep a
  // steady rate, so the picture count can be compared with the encoder's input.
  if (!RunCommand("ffmpeg -hide_banner -loglevel error -y -threads 1 -i '" + path +
                  "' -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p -f rawvideo " + yuv)) {
    return pictures;
  }
  std::ifstream in(yuv, std::ios::binary);
  // Raw output has no frame marks, so the file is cut by size alone; chroma rounds up here just as
  // in FromAvFrame.
  size_t frame_size = static_cast<size_t>(width) * height +
                      2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  for (;;) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.data.resize(frame_size);
    if (!in.read(reinterpret_cast<char*>(picture.data.data()), frame_size)) break;
    pictures.push_back(std::move(picture));
  }
  unlink(yuv.c_str());
  return pictures;
}

// Compares the samples of all three planes together, in decibels. A difference of 5 in each sample
// gives a mean square error of 25 and about 34.2 dB. Pictures of different shape score 0, so they
// fail a minimum-quality check.
double Psnr(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.data.size() != b.data.size()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.data.size(); ++i) {
    double d = static_cast<double>(a.data[i]) - b.data[i];
    sum += d * d;
  }
  double mse = sum / static_cast<double>(a.data.size());
  // Identical pictures would divide by zero below, so they get 99 as a fixed top score.
  if (mse <= 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace mediatest
