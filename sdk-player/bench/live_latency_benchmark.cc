// Live latency: how long after a video frame leaves the sender it reaches
// the player's callback (no-delay mode, the default for live inputs), side by
// side with FFmpeg's own `ffmpeg -fflags nobuffer -flags low_delay` reading
// the same stream, passed through and decoded.
//
// One paced sender (testing/ts_paced_sender.py) sends an MPEG-TS stream made
// by ffmpeg to two UDP ports at once: the player reads one, the ffmpeg
// program (stream copy to framecrc on a pipe, flushed per packet) the other.
// The sender logs the CLOCK_MONOTONIC time of each frame; our callback and
// the arrival of ffmpeg's framecrc lines are taken on the same clock.
#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "testing/live_player_testutil.h"
#include "testing/live_server_testutil.h"

namespace livetest {
namespace {

constexpr int kSeconds = 20;
constexpr int64_t kSkipFirstMs = 3000;  // the opens' probing is not steady state
constexpr int64_t kTicksPerMs = 90;

struct Summary {
  size_t frames = 0;
  double p50 = 0, p90 = 0, p99 = 0, max = 0, mean = 0;
};

Summary Summarize(std::vector<double> ms) {
  Summary s;
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
  };
  s.frames = ms.size();
  s.p50 = at(0.5);
  s.p90 = at(0.9);
  s.p99 = at(0.99);
  s.max = ms.back();
  for (double v : ms) s.mean += v;
  s.mean /= ms.size();
  return s;
}

// The send time (us) of the frame whose pts is nearest to `pts`, if within
// half a frame.
// The send time (us) of the frame `pts` names (exactly, within the
// millisecond rounding of our timestamps).
bool SentAt(const std::map<int64_t, int64_t>& sent, int64_t pts, int64_t* sent_us) {
  auto it = sent.lower_bound(pts - kTicksPerMs);
  if (it == sent.end() || std::llabs(it->first - pts) > kTicksPerMs) return false;
  *sent_us = it->second;
  return true;
}

// A frame as a receiver saw it: its own pts count (1/90000 s), its size and
// when it came out.
struct Received {
  int64_t pts = 0;
  int64_t size = 0;
  bool key = false;
  int64_t at_us = 0;
};

struct FileFrame {
  int64_t pts = 0;
  int64_t size = 0;
};

// ffprobe's reading of the file's video packets: pts and size.
std::vector<FileFrame> ProbeFrames(const std::string& file) {
  std::string log, out;
  RunTool({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
           "packet=pts,size", "-of", "csv=p=0", file},
          60, &log, &out);
  std::vector<FileFrame> frames;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    long long pts = 0, size = 0;
    if (sscanf(line.c_str(), "%lld,%lld", &pts, &size) == 2) frames.push_back({pts, size});
  }
  return frames;
}

// The offset from a receiver's pts count to the file's: the one under which
// the most frames have the file's size at that pts (key frames may carry
// parameter sets in front, so only the others count).
int64_t AlignToFile(const std::vector<Received>& got, const std::vector<FileFrame>& file,
                    double* matched_share) {
  std::map<int64_t, int64_t> size_at;
  for (const FileFrame& f : file) size_at[f.pts] = f.size;
  int64_t best = 0;
  int best_matches = -1, compared = 0;
  for (size_t k = 0; !got.empty() && k < std::min<size_t>(file.size(), 300); ++k) {
    const int64_t offset = file[k].pts - got[0].pts;
    int matches = 0, n = 0;
    for (size_t j = 0; j < std::min<size_t>(got.size(), 200); ++j) {
      if (got[j].key) continue;
      ++n;
      auto it = size_at.lower_bound(got[j].pts + offset - kTicksPerMs);
      matches += it != size_at.end() &&
                 std::llabs(it->first - got[j].pts - offset) <= kTicksPerMs &&
                 it->second == got[j].size;
    }
    if (matches > best_matches) best = offset, best_matches = matches, compared = n;
  }
  *matched_share = compared ? static_cast<double>(best_matches) / compared : 0;
  return best;
}

std::vector<double> Latencies(const std::vector<Received>& got, const std::vector<FileFrame>& file,
                              const std::map<int64_t, int64_t>& sent, int64_t skip_before_us,
                              double* matched_share) {
  const int64_t offset = AlignToFile(got, file, matched_share);
  std::vector<double> ms;
  for (const Received& r : got) {
    int64_t sent_us;
    if (SentAt(sent, r.pts + offset, &sent_us) && sent_us > skip_before_us) {
      ms.push_back((r.at_us - sent_us) / 1000.0);
    }
  }
  return ms;
}

// Decoded pictures carry no size to align by: each is found in the file by
// its content, the Adler-32 that ffmpeg's framecrc muxer prints for the
// file's own decoded frames (in file order).
std::map<uint32_t, size_t> DecodedFrameIndex(const std::string& file) {
  std::string log, out;
  RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:v", "-f",
           "framecrc", "-"},
          120, &log, &out);
  std::map<uint32_t, size_t> index;
  std::istringstream lines(out);
  std::string line;
  size_t n = 0;
  while (std::getline(lines, line)) {
    unsigned crc = 0;
    const size_t at = line.rfind("0x");
    if (line.empty() || line[0] == '#' || at == std::string::npos) continue;
    if (sscanf(line.c_str() + at, "0x%x", &crc) != 1) continue;
    index.emplace(crc, n++);  // a repeated picture keeps its first place
  }
  return index;
}

std::vector<double> DecodedLatencies(const std::vector<std::pair<uint32_t, int64_t>>& got,
                                     const std::map<uint32_t, size_t>& index,
                                     const std::vector<FileFrame>& file,
                                     const std::map<int64_t, int64_t>& sent, int64_t skip_before_us,
                                     double* matched_share) {
  std::vector<double> ms;
  size_t matched = 0;
  for (const auto& [crc, at_us] : got) {
    auto it = index.find(crc);
    if (it == index.end() || it->second >= file.size()) continue;
    ++matched;
    int64_t sent_us;
    if (SentAt(sent, file[it->second].pts, &sent_us) && sent_us > skip_before_us) {
      ms.push_back((at_us - sent_us) / 1000.0);
    }
  }
  *matched_share = got.empty() ? 0 : static_cast<double>(matched) / got.size();
  return ms;
}

// range(0): 0 H.264 passed through (ffmpeg copies the stream), 1 decoded
// to I420 (ffmpeg decodes too).
void BM_LiveUdpLatency(benchmark::State& state) {
  const bool decoded = state.range(0) == 1;
  TempDir dir;
  const std::string ts = dir.File("clip.ts");
  std::string log;
  std::vector<std::string> make = {"/usr/bin/ffmpeg",
                                   "-nostdin",
                                   "-v",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=640x360:rate=25",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=1000:sample_rate=48000",
                                   "-t",
                                   std::to_string(kSeconds),
                                   "-map",
                                   "0:v",
                                   "-map",
                                   "1:a",
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "ultrafast",
                                   "-tune",
                                   "zerolatency",
                                   "-g",
                                   "25",
                                   "-bf",
                                   "0",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-c:a",
                                   "aac",
                                   "-f",
                                   "mpegts",
                                   "-muxdelay",
                                   "0",
                                   "-muxpreload",
                                   "0",
                                   "-y",
                                   ts};
  if (!RunTool(make, 120, &log)) {
    state.SkipWithError(("ffmpeg could not make the stream: " + log).c_str());
    return;
  }
  const std::vector<FileFrame> file = ProbeFrames(ts);
  const std::map<uint32_t, size_t> pictures =
      decoded ? DecodedFrameIndex(ts) : std::map<uint32_t, size_t>();
  for (auto _ : state) {
    const int ours_port = PickFreePort(SOCK_DGRAM);
    const int ffmpeg_port = PickFreePort(SOCK_DGRAM);
    LivePlayer player;
    if (decoded) {
      player.player()->getVideoListener()->setOutputCodec(zarvo::lumo::codec_i420);
      player.HashVideo();
    }
    player.Play("udp://127.0.0.1:" + std::to_string(ours_port));
    std::string error;
    std::vector<std::string> ffmpeg = {"/usr/bin/ffmpeg",
                                       "-nostdin",
                                       "-v",
                                       "error",
                                       "-fflags",
                                       "nobuffer",
                                       "-flags",
                                       "low_delay",
                                       "-i",
                                       "udp://127.0.0.1:" + std::to_string(ffmpeg_port),
                                       "-map",
                                       "0:v"};
    if (!decoded) ffmpeg.insert(ffmpeg.end(), {"-c", "copy"});
    ffmpeg.insert(ffmpeg.end(), {"-f", "framecrc", "-flush_packets", "1", "-"});
    auto reference = ChildProcess::Start(ffmpeg, dir.File("ffmpeg.log"), kSeconds + 30, &error);
    if (!reference || !WaitForUdpBound(ours_port, Millis(5000)) ||
        !WaitForUdpBound(ffmpeg_port, Millis(5000))) {
      state.SkipWithError("the receivers did not start");
      return;
    }
    auto sender = ChildProcess::Start(
        {"/usr/bin/python3", ScriptPath("ts_paced_sender.py"), "--file", ts, "--port",
         std::to_string(ours_port), "--port", std::to_string(ffmpeg_port)},
        dir.File("sender.log"), kSeconds + 30, &error);
    if (!sender || !sender->WaitForLine(std::regex("^DONE"), Millis((kSeconds + 20) * 1000))) {
      state.SkipWithError("the sender did not finish");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    player.Destroy();
    reference->Stop();

    std::map<int64_t, int64_t> sent;  // pts -> us
    int64_t first_us = -1;
    for (const auto& [at, line] : sender->TimedLines()) {
      long long pts = 0, ns = 0;
      if (sscanf(line.c_str(), "SENT %lld %lld", &pts, &ns) != 2) continue;
      sent[pts] = ns / 1000;
      if (first_us < 0) first_us = ns / 1000;
    }
    std::vector<Received> ours_got, theirs_got;
    std::vector<std::pair<uint32_t, int64_t>> ours_pictures, theirs_pictures;
    for (const LiveFrame& f : player.video()) {
      ours_got.push_back({f.ts * kTicksPerMs, f.len, f.key, f.wall_us});
      ours_pictures.emplace_back(f.adler, f.wall_us);
    }
    // framecrc: "stream, dts, pts, duration, size, crc", pts in 1/90000 s
    // for a copied stream.
    for (const auto& [at, line] : reference->TimedLines()) {
      long long stream = -1, dts = 0, pts = 0, duration = 0, size = 0;
      unsigned crc = 0;
      if (sscanf(line.c_str(), "%lld, %lld, %lld, %lld, %lld, 0x%x", &stream, &dts, &pts, &duration,
                 &size, &crc) == 6 &&
          stream == 0) {
        theirs_got.push_back({pts, size, false, at});
        theirs_pictures.emplace_back(crc, at);
      }
    }
    const int64_t skip_us = first_us + kSkipFirstMs * 1000;
    double ours_share = 0, theirs_share = 0;
    const std::vector<double> ours =
        decoded ? DecodedLatencies(ours_pictures, pictures, file, sent, skip_us, &ours_share)
                : Latencies(ours_got, file, sent, skip_us, &ours_share);
    const std::vector<double> theirs =
        decoded ? DecodedLatencies(theirs_pictures, pictures, file, sent, skip_us, &theirs_share)
                : Latencies(theirs_got, file, sent, skip_us, &theirs_share);
    printf("\nframes matched to the file by size: player %.0f%%, ffmpeg %.0f%%\n", 100 * ours_share,
           100 * theirs_share);
    const Summary a = Summarize(ours), b = Summarize(theirs);
    state.counters["ours_p50_ms"] = a.p50;
    state.counters["ours_p90_ms"] = a.p90;
    state.counters["ours_max_ms"] = a.max;
    state.counters["ours_frames"] = static_cast<double>(a.frames);
    state.counters["ffmpeg_p50_ms"] = b.p50;
    state.counters["ffmpeg_p90_ms"] = b.p90;
    state.counters["ffmpeg_max_ms"] = b.max;
    state.counters["ffmpeg_frames"] = static_cast<double>(b.frames);
    printf("\n%s latency, sender -> frame out (ms), after the first %lld s:\n",
           decoded ? "decoded (I420)" : "passed-through H.264",
           static_cast<long long>(kSkipFirstMs / 1000));
    printf("%-28s %7s %7s %7s %7s %7s %7s\n", "receiver", "frames", "mean", "p50", "p90", "p99",
           "max");
    printf("%-28s %7zu %7.1f %7.1f %7.1f %7.1f %7.1f\n", "player (callback)", a.frames, a.mean,
           a.p50, a.p90, a.p99, a.max);
    printf("%-28s %7zu %7.1f %7.1f %7.1f %7.1f %7.1f\n", "ffmpeg nobuffer low_delay", b.frames,
           b.mean, b.p50, b.p90, b.p99, b.max);
  }
}

BENCHMARK(BM_LiveUdpLatency)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace livetest
