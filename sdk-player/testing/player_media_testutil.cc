/*
 * Shells out to the ffmpeg and ffprobe programs for test media and reference results, and runs a
 * file through the player's own FFStream so that tests can compare the two. Paths go through Quote
 * into a command line that RunCommand or CommandOutput hands to the shell; made files land in one
 * temporary folder shared by the whole process. Reference data comes back as raw bytes, which the
 * helpers turn into samples, times or probe fields. On the other side Input::open picks a stream
 * and DecodeThroughStream feeds it in and collects the frames in the same packed layout.
 */
#include "player_media_testutil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>

#include "rtc_base/thread.h"
#include "temp_dir_testutil.h"

namespace playertest {

namespace {

// Constructed on the first call and destroyed at normal process exit. As the folder is shared, two
// callers using the same name get the same path.
TempDir& Temp() {
  static TempDir dir("player_test");
  return dir;
}

}  // namespace

// Inside single quotes the shell treats every character but the quote itself literally, so only
// that one is replaced: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool RunCommand(const std::string& command) {
  const int rc = std::system(command.c_str());
  // system() returns a wait status, not an exit code, hence the macros. A command ended by a
  // signal counts as failed.
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

bool HaveFfmpeg() {
  static const bool have = RunCommand("ffmpeg -version >/dev/null 2>&1") &&
                           RunCommand("ffprobe -version >/dev/null 2>&1");
  return have;
}

std::string DataFile(const std::string& name) {
  const std::string path = std::string(LUMO_TEST_DATA_DIR) + "/" + name;
  return access(path.c_str(), R_OK) == 0 ? path : "";
}

std::string TempPath(const std::string& name) { return Temp().path() + "/" + name; }

std::vector<uint8_t> CommandOutput(const std::string& command, bool* ok) {
  std::vector<uint8_t> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (ok) *ok = false;
    return out;
  }
  uint8_t buf[65536];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.insert(out.end(), buf, buf + n);
  const int rc = pclose(pipe);
  // A failing command still returns whatever it wrote, so a caller that passes no ok cannot tell a
  // partial result from a full one.
  if (ok) *ok = rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
  return out;
}

std::string MakeMedia(const std::string& name, const std::string& args) {
  static std::mutex mutex;
  static std::map<std::string, std::string> made;
  // Held while ffmpeg runs, so two threads asking for the same name cannot write the same file at
  // once. The name alone is the key: a second call with other args gets the first file, and a
  // failure is remembered as "" too.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const std::string path = TempPath(name);
  const bool ok = HaveFfmpeg() && RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y " +
                                             args + " " + Quote(path));
  return made[name] = ok ? path : "";
}

std::string MakeHeAacMedia(const std::string& name) {
  const std::string core = MakeMedia(
      "core24k_" + name, "-f lavfi -i sine=f=440:r=24000:d=3 -c:a aac -b:a 48k -ar 24000");
  if (core.empty()) return "";
  bool ok = false;
  std::vector<uint8_t> bytes = CommandOutput("cat " + Quote(core), &ok);
  // DecoderSpecificInfo of 5 bytes: AAC-LC 24 kHz mono, then the sync
  // extension 0x2b7 with object type SBR and its present flag 0.
  const uint8_t asc[] = {0x05, 0x80, 0x80, 0x80, 0x05, 0x13, 0x08, 0x56, 0xe5, 0x00};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(asc), std::end(asc));
  if (!ok || at == bytes.end()) return "";
  // 0x98 is 1 0011 000 in bits: the present flag, the index 3, then padding. Overwriting one byte
  // keeps the file's length, so the MP4's box sizes and offsets still hold.
  at[9] = 0x98;  // SBR present, extension sampling frequency index 3 (48000 Hz)
  return WriteTemp(name, bytes);
}

// Passthrough neither repeats nor drops pictures to even out the frame rate, so their number
// matches the list from FfmpegFrameTimesMs.
std::vector<uint8_t> FfmpegYuv420p(const std::string& path) {
  return CommandOutput("ffmpeg -hide_banner -loglevel error -nostdin -i " + Quote(path) +
                       " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
}

std::vector<int16_t> FfmpegS16(const std::string& path, int rate, int channels) {
  const std::vector<uint8_t> bytes = CommandOutput(
      "ffmpeg -hide_banner -loglevel error -nostdin -i " + Quote(path) + " -map 0:a:0 -ac " +
      std::to_string(channels) + " -ar " + std::to_string(rate) + " -f s16le -");
  std::vector<int16_t> samples(bytes.size() / 2);
  // Copies the bytes unchanged, which gives right values only on a little-endian host. An odd last
  // byte is left out.
  std::copy(bytes.begin(), bytes.begin() + samples.size() * 2,
            reinterpret_cast<uint8_t*>(samples.data()));
  return samples;
}

namespace {

// The value of key=value in ffprobe's default output, or "".
std::string Field(const std::string& text, const std::string& key) {
  // The leading newline ties the key to the start of a line, so "width" does not match inside
  // "coded_width=".
  const std::string needle = "\n" + key + "=";
  const size_t at = ("\n" + text).find(needle);
  if (at == std::string::npos) return "";
  // The search ran on text with one extra character in front, hence the -1. In
  // "width=640\nheight=480\n" the needle for height is found at 10 and has 8 characters, so the
  // value begins at 17.
  const size_t begin = at + needle.size() - 1;
  return text.substr(begin, text.find('\n', begin) - begin);
}

// select goes into the command unquoted so that it can carry several options, or none.
std::string Probed(const std::string& path, const std::string& select, const std::string& entries,
                   bool* ok) {
  const std::vector<uint8_t> out =
      CommandOutput("ffprobe -v error " + select + " -show_entries " + entries +
                        " -of default=nw=1 " + Quote(path) + " 2>/dev/null",
                    ok);
  return std::string(out.begin(), out.end());
}

}  // namespace

Probe FfprobeFile(const std::string& path) {
  Probe p;
  bool ok = false;
  const std::string format = Probed(path, "", "format=duration", &ok);
  // Only this first probe decides p.ok; a missing video or audio stream just leaves its fields
  // false or 0.
  p.ok = ok && !format.empty();
  if (!p.ok) return p;
  p.duration_ms = static_cast<int64_t>(std::atof(Field(format, "duration").c_str()) * 1000 + 0.5);
  const std::string v = Probed(path, "-select_streams v:0 -count_packets",
                               "stream=width,height,nb_read_packets", &ok);
  p.has_video = !Field(v, "width").empty();
  p.width = std::atoi(Field(v, "width").c_str());
  p.height = std::atoi(Field(v, "height").c_str());
  p.video_packets = std::atoi(Field(v, "nb_read_packets").c_str());
  const std::string a = Probed(path, "-select_streams a:0", "stream=sample_rate,channels", &ok);
  p.has_audio = !Field(a, "sample_rate").empty();
  p.sample_rate = std::atoi(Field(a, "sample_rate").c_str());
  p.channels = std::atoi(Field(a, "channels").c_str());
  return p;
}

std::vector<int64_t> FfmpegFrameTimesMs(const std::string& path) {
  // framecrc lists the pictures FfmpegYuv420p writes, in its order:
  // "#tb 0: 1/30", then "stream, dts, pts, duration, size, crc" per picture.
  const std::vector<uint8_t> out =
      CommandOutput("ffmpeg -hide_banner -loglevel error -nostdin -i " + Quote(path) +
                    " -map 0:v:0 -fps_mode passthrough -f framecrc -");
  std::vector<int64_t> times;
  int64_t num = 0, den = 0;
  std::string line;
  for (uint8_t c : out) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    long long a = 0, b = 0, stream = 0, dts = 0, pts = 0;
    if (sscanf(line.c_str(), "#tb 0: %lld/%lld", &a, &b) == 2) {
      num = a;
      den = b;
    } else if (den > 0 && sscanf(line.c_str(), "%lld, %lld, %lld,", &stream, &dts, &pts) == 3) {
      // Multiplies before dividing to keep precision, then truncates: at 1/30, pts 15 gives 500 ms
      // and pts 1 gives 33.
      times.push_back(pts * num * 1000 / den);
    }
    line.clear();
  }
  return times;
}

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = TempPath(name);
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; it also reports errors
  // from flushing the buffer.
  return fclose(f) == 0 && ok ? path : "";
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  // Avoids dividing by zero. For scale, a difference of 1 in every byte gives about 48.1 dB.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

bool Input::open(const std::string& path, AVMediaType type) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
  // Owned from here on, so the early returns below free nothing by hand. stream points into this
  // context and is valid only while it lives.
  ctx.reset(raw);
  if (avformat_find_stream_info(ctx.get(), nullptr) < 0) return false;
  index = av_find_best_stream(ctx.get(), type, -1, -1, nullptr, 0);
  if (index < 0) return false;
  stream = ctx->streams[index];
  return true;
}

void AppendI420(const AVFrame* frame, std::vector<uint8_t>& out) {
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma sizes round up for odd pictures: 5x3 has chroma planes of 3x2, 27 bytes in all.
    const int w = plane == 0 ? frame->width : (frame->width + 1) / 2;
    const int h = plane == 0 ? frame->height : (frame->height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
      out.insert(out.end(), row, row + w);
    }
  }
}

namespace {

void PopAll(FFStream& stream, Decoded& result) {
  constexpr int64_t kAnyTime = std::numeric_limits<int64_t>::max() / 2;
  TAVFrame frame;
  int64_t next = 0;
  while (stream.pop_raw_bytime(kAnyTime, frame, next)) {
    ++result.frames;
    result.times.push_back(stream.time_of(*frame));
    // Audio frames have no width, which tells the two kinds apart.
    if (frame->width > 0) {
      result.width = frame->width;
      result.height = frame->height;
      AppendI420(frame.get(), result.bytes);
    } else {
      result.sample_rate = frame->sample_rate;
      result.channels = frame->ch_layout.nb_channels;
      // Two bytes per sample, with all channels interleaved in data[0]: 1024 stereo samples take
      // 4096 bytes.
      const size_t n = static_cast<size_t>(frame->nb_samples) * result.channels * 2;
      result.bytes.insert(result.bytes.end(), frame->data[0], frame->data[0] + n);
    }
    frame.reset();
  }
}

}  // namespace

Decoded DecodeThroughStream(Input& input, FFStreamOwner& owner) {
  Decoded result;
  FFStream stream(owner,
                  input.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "audio");
  stream.config(input.index, input.stream, false);
  // Milliseconds per time base unit: with 1/90000, a pts of 90000 becomes 1000 ms.
  stream.set_factor2ms(av_q2d(input.stream->time_base) * 1000);
  stream.enable_decode(true);
  ffmpeg::PacketPtr pkt = ffmpeg::MakePacket();
  while (av_read_frame(input.ctx.get(), pkt.get()) >= 0) {
    if (pkt->stream_index != input.index) {
      av_packet_unref(pkt.get());
      continue;
    }
    ++g_count_avpackt;
    // Frames are popped while waiting for the packet queue to fall back to its limit, so output is
    // collected during reading as well as at the end.
    while (stream.pcur_size() > stream.max_size_pkts_buff()) {
      PopAll(stream, result);
      rtc::Thread::SleepMs(1);
    }
    stream.put(pkt.get());  // takes the packet, or releases it when refused
    av_packet_unref(pkt.get());
  }
  stream.put_drain();
  while (!stream.is_eof()) {
    PopAll(stream, result);
    rtc::Thread::SleepMs(1);
  }
  // Picks up frames that became ready between the loop's last PopAll and is_eof() turning true.
  PopAll(stream, result);
  return result;
}

}  // namespace playertest
