// What clipdeck_play keeps of the callbacks: the video and audio data in
// files that the ffmpeg program reads, and an index of every callback.
#ifndef CLIPDECK_SDK_PLAYER_TOOLS_OUTPUT_FILES_H_
#define CLIPDECK_SDK_PLAYER_TOOLS_OUTPUT_FILES_H_

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "codec_types/codec_types.h"
#include "ogg_opus_writer.h"

// Open creates all files, video() and audio() append to them, and close() completes and closes
// them. Both media write to the same index, so one mutex covers all writing and keeps index lines
// whole.
class OutputFiles {
 public:
  // Creates dir when missing; null (with a message) when a file cannot be
  // opened.
  static std::unique_ptr<OutputFiles> Open(const std::string& dir, zarvo::lumo::VideoCodec vcodec,
                                           const std::string& acodec_name,
                                           const zarvo::lumo::AudioCodecInst& acodec);
  // Closes whatever is still open, but cannot report a failed write; call close() first to learn
  // of one.
  ~OutputFiles();

  // Called on the player's threads.
  void video(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width, uint32_t height,
             bool key);
  void audio(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t samplerate,
             uint32_t channels);
  // Flushes and closes; false when a write failed.
  bool close();

 private:
  // Private so that objects come only from Open, which hands out none with a file missing.
  OutputFiles() = default;
  // Expects mutex_ to be held by the caller, as video() does.
  void write_ivf_header(uint32_t width, uint32_t height);

  // Milliseconds since the files were opened, to see the pacing.
  double wall_ms() const;

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;  // every member below
  zarvo::lumo::VideoCodec vcodec_ = zarvo::lumo::codec_h264;
  FILE* video_ = nullptr;
  FILE* audio_ = nullptr;  // raw PCM or G.711
  FILE* index_ = nullptr;
  std::unique_ptr<OggOpusWriter> opus_;
  // Where the next video bytes go in the file, IVF headers included.
  uint64_t video_offset_ = 0;
  // Counts the audio data as delivered; with Opus it leaves out the Ogg page headers, so it is not
  // a position in that file.
  uint64_t audio_offset_ = 0;
  uint32_t ivf_frames_ = 0;
  bool ivf_header_ = false;
  // Once set it stays set, so close() reports a failure from any earlier write.
  bool failed_ = false;
};

namespace output_detail {

// Little endian, low byte first, whatever the machine: 320 (0x0140) is stored as 40 01. Higher
// bits are dropped.
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = v & 0xff;
  p[1] = (v >> 8) & 0xff;
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xffff);
  Put16(p + 2, v >> 16);
}

inline FILE* OpenFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr)
    fprintf(stderr, "clipdeck_play: cannot write %s: %s\n", path.c_str(), strerror(errno));
  return f;
}

}  // namespace output_detail

inline std::unique_ptr<OutputFiles> OutputFiles::Open(const std::string& dir,
                                                      zarvo::lumo::VideoCodec vcodec,
                                                      const std::string& acodec_name,
                                                      const zarvo::lumo::AudioCodecInst& acodec) {
  // Creates only the last folder of the path, so its parent must exist. An existing folder is
  // fine, and files of the same names in it are overwritten.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    fprintf(stderr, "clipdeck_play: cannot create %s: %s\n", dir.c_str(), strerror(errno));
    return nullptr;
  }
  std::unique_ptr<OutputFiles> out(new OutputFiles());
  out->vcodec_ = vcodec;
  // H.264 and I420 are written as bare data; VP8 and VP9 need the IVF container to mark where each
  // frame begins.
  const char* video_name = vcodec == zarvo::lumo::codec_h264   ? "video.h264"
                           : vcodec == zarvo::lumo::codec_i420 ? "video.yuv"
                                                               : "video.ivf";
  out->video_ = output_detail::OpenFile(dir + "/" + video_name);
  out->index_ = output_detail::OpenFile(dir + "/index.tsv");
  if (acodec_name == "opus") {
    out->opus_ = OggOpusWriter::Open(dir + "/audio.opus.ogg", acodec.channels);
    if (!out->opus_)
      fprintf(stderr, "clipdeck_play: cannot write %s/audio.opus.ogg\n", dir.c_str());
  } else {
    out->audio_ =
        output_detail::OpenFile(dir + "/" + (acodec_name == "pcmu" ? "audio.ulaw" : "audio.s16le"));
  }
  // Tested after all the opens, so each file that fails gets its message. Returning null destroys
  // out, which closes those that did open.
  if (!out->video_ || !out->index_ || (!out->audio_ && !out->opus_)) return nullptr;
  fprintf(out->index_,
          "# medium\tts_ms\tlen\tkey\twidth_or_rate\theight_or_channels\toffset\twall_ms\n");
  return out;
}

inline double OutputFiles::wall_ms() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
      .count();
}

inline OutputFiles::~OutputFiles() { close(); }

// Called at the first frame and not in Open, because the picture size is known only from the
// callback.
inline void OutputFiles::write_ivf_header(uint32_t width, uint32_t height) {
  uint8_t h[32] = {'D', 'K', 'I', 'F'};
  output_detail::Put16(h + 4, 0);
  output_detail::Put16(h + 6, 32);
  memcpy(h + 8, vcodec_ == zarvo::lumo::codec_vp9 ? "VP90" : "VP80", 4);
  output_detail::Put16(h + 12, width);
  output_detail::Put16(h + 14, height);
  output_detail::Put32(h + 16, 1000);  // time base 1/1000: timestamps in ms
  output_detail::Put32(h + 20, 1);
  output_detail::Put32(h + 24, 0);  // frame count, written at close
  failed_ |= fwrite(h, 1, sizeof(h), video_) != sizeof(h);
  video_offset_ += sizeof(h);
  ivf_header_ = true;
}

inline void OutputFiles::video(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width,
                               uint32_t height, bool key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (video_ == nullptr) return;
  const bool ivf = vcodec_ == zarvo::lumo::codec_vp8 || vcodec_ == zarvo::lumo::codec_vp9;
  if (ivf) {
    // ivf_header_ makes sure the header is written once; later size changes do not touch it.
    if (!ivf_header_) write_ivf_header(width, height);
    uint8_t fh[12];
    output_detail::Put32(fh, len);
    // The IVF timestamp has 64 bits: ts fills the low half and the zero below the high half.
    output_detail::Put32(fh + 4, ts);
    output_detail::Put32(fh + 8, 0);
    failed_ |= fwrite(fh, 1, sizeof(fh), video_) != sizeof(fh);
    video_offset_ += sizeof(fh);
    ++ivf_frames_;
  }
  // Written after the IVF headers are counted, so the offset points at the frame's data: 32 + 12 =
  // 44 for the first frame, and 44 + 1000 + 12 = 1056 for the second if the first has 1000 bytes.
  fprintf(index_, "v\t%u\t%u\t%d\t%u\t%u\t%llu\t%.3f\n", ts, len, key ? 1 : 0, width, height,
          static_cast<unsigned long long>(video_offset_), wall_ms());
  failed_ |= fwrite(data, 1, len, video_) != len;
  video_offset_ += len;
}

inline void OutputFiles::audio(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t samplerate,
                               uint32_t channels) {
  std::lock_guard<std::mutex> lock(mutex_);
  fprintf(index_, "a\t%u\t%u\t-\t%u\t%u\t%llu\t%.3f\n", ts, len, samplerate, channels,
          static_cast<unsigned long long>(audio_offset_), wall_ms());
  if (opus_) {
    failed_ |= !opus_->write_packet(data, len);
  } else if (audio_) {
    failed_ |= fwrite(data, 1, len, audio_) != len;
  }
  audio_offset_ += len;
}

// Safe to repeat: the pointers are null after the first call, so a second one, as from the
// destructor, only returns the same verdict.
inline bool OutputFiles::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Goes back to the frame count at byte 24, which write_ivf_header left at 0. Skipped when no IVF
  // frame came, as there is no header to patch.
  if (video_ && ivf_header_ && fseek(video_, 24, SEEK_SET) == 0) {
    uint8_t n[4];
    output_detail::Put32(n, ivf_frames_);
    failed_ |= fwrite(n, 1, 4, video_) != 4;
  }
  for (FILE** f : {&video_, &audio_, &index_}) {
    // fclose flushes what is still buffered, so a full disk may show up only here.
    if (*f) failed_ |= fclose(*f) != 0;
    *f = nullptr;
  }
  // The Ogg writer holds back its last packet and writes it here, with the end-of-stream flag.
  if (opus_) failed_ |= !opus_->close();
  opus_.reset();
  return !failed_;
}

#endif  // CLIPDECK_SDK_PLAYER_TOOLS_OUTPUT_FILES_H_
