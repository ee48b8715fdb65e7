// Pacing and cost of file playback through the exported player API.
//
// Pacing: for every delivered frame, wall-clock time minus media time; the
// spread (standard deviation) per medium and the A/V offset (difference of
// their means). Cost: CPU time of the process per second of media, next to
// the ffmpeg program doing the same work at its own real-time pace (-re).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <string>
#include <vector>

#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

constexpr int kSeconds = 6;

std::string Clip(bool bframes) {
  return MakeMedia(bframes ? "bench-bframes.mp4" : "bench.mp4",
                   std::string("-f lavfi -i testsrc2=size=640x360:rate=30:duration=") +
                       std::to_string(kSeconds) +
                       " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                       std::to_string(kSeconds) + " -c:v libx264 -g 30 " +
                       (bframes ? "-bf 2 " : "-bf 0 ") + "-pix_fmt yuv420p -c:a aac -shortest");
}

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Spread {
  double mean = 0;
  double sd = 0;
};

// Offsets of wall time from media time, relative to the first frame.
Spread OffsetSpread(const std::vector<Delivered>& frames, int64_t wall0, uint32_t ts0) {
  Spread s;
  if (frames.empty()) return s;
  std::vector<double> d;
  for (const Delivered& f : frames) {
    d.push_back(static_cast<double>(f.wall_ms - wall0) - (static_cast<double>(f.ts) - ts0));
  }
  for (double x : d) s.mean += x;
  s.mean /= d.size();
  for (double x : d) s.sd += (x - s.mean) * (x - s.mean);
  s.sd = std::sqrt(s.sd / d.size());
  return s;
}

// Plays the clip once; true when it reached its end.
bool PlayOnce(const std::string& clip, zarvo::lumo::VideoCodec out, PlayerRun& run) {
  run.player()->getVideoListener()->setOutputCodec(out);
  return run.player()->play(clip) && run.waitEnd(kSeconds * 1000 + 20000);
}

void BM_FilePacing(benchmark::State& state) {
  std::string clip = Clip(false);
  if (clip.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  for (auto _ : state) {
    PlayerRun run;
    if (!PlayOnce(clip, zarvo::lumo::codec_h264, run)) {
      state.SkipWithError("no end report");
      return;
    }
    std::vector<Delivered> v = run.video();
    std::vector<Delivered> a = run.audio();
    if (v.empty() || a.empty()) {
      state.SkipWithError("nothing delivered");
      return;
    }
    // One origin for both media: the earlier first frame.
    const bool video_first = v.front().wall_ms - v.front().ts <= a.front().wall_ms - a.front().ts;
    const Delivered& o = video_first ? v.front() : a.front();
    Spread sv = OffsetSpread(v, o.wall_ms, o.ts);
    Spread sa = OffsetSpread(a, o.wall_ms, o.ts);
    state.counters["video_spread_ms"] = sv.sd;
    state.counters["audio_spread_ms"] = sa.sd;
    state.counters["av_offset_ms"] = std::fabs(sv.mean - sa.mean);
  }
}
BENCHMARK(BM_FilePacing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU per second of media: ours (range 0: passthrough, 1: I420, 2: re-encode
// of a B-frame file) against ffmpeg -re on the same file.
void BM_FileCost(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  std::string clip = Clip(mode == 2);
  if (clip.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const char* ffmpeg_out[] = {
      "-map 0:v -c:v copy -bsf:v h264_mp4toannexb -f h264 /dev/null "
      "-map 0:a -ar 16000 -ac 1 -f s16le /dev/null",
      "-map 0:v -f rawvideo -pix_fmt yuv420p /dev/null -map 0:a -ar 16000 -ac 1 -f s16le /dev/null",
      "-map 0:v -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -f h264 /dev/null "
      "-map 0:a -ar 16000 -ac 1 -f s16le /dev/null",
  };
  const zarvo::lumo::VideoCodec outs[] = {zarvo::lumo::codec_h264, zarvo::lumo::codec_i420,
                                          zarvo::lumo::codec_h264};
  for (auto _ : state) {
    double cpu0 = CpuSeconds(RUSAGE_SELF);
    {
      PlayerRun run;
      if (!PlayOnce(clip, outs[mode], run)) {
        state.SkipWithError("no end report");
        return;
      }
    }
    double ours = (CpuSeconds(RUSAGE_SELF) - cpu0) / kSeconds;
    double child0 = CpuSeconds(RUSAGE_CHILDREN);
    RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -re -i " + Quote(clip) + " " +
               ffmpeg_out[mode]);
    double theirs = (CpuSeconds(RUSAGE_CHILDREN) - child0) / kSeconds;
    state.counters["cpu_s_per_media_s"] = ours;
    state.counters["ffmpeg_cpu_s_per_media_s"] = theirs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  }
}
BENCHMARK(BM_FileCost)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace playertest
