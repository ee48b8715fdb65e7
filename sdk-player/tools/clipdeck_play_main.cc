// clipdeck_play: plays a file or URL through libclipdeck's player API, shows
// its progress and statistics, and optionally keeps what the callbacks
// received. It uses nothing but the exported API.
//
//   clipdeck_play [options] [--] FILE|URL   (clipdeck_play --help lists them)
//
// With --out DIR it writes DIR/video.h264 (Annex B), DIR/video.yuv (I420
// pictures back to back) or DIR/video.ivf (VP8/VP9), DIR/audio.s16le,
// DIR/audio.ulaw or DIR/audio.opus.ogg, and DIR/index.tsv with one line per
// callback (medium, timestamp, length, key flag, size or rate, offset).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/logger.h"
#include "output_files.h"
#include "sdkplayer/imfs2player.h"

namespace {

// Filled by ParseArgs and read by ShowLog and Play. The defaults describe a plain run: one pass
// from the start, H.264 and 16-bit PCM output, nothing kept on disk.
struct Options {
  std::string url;
  zarvo::lumo::VideoCodec vcodec = zarvo::lumo::codec_h264;
  zarvo::lumo::AudioCodecInst acodec = zarvo::lumo::kTbPcm16;
  // Has to change together with acodec: the player is given acodec, while OutputFiles::Open picks
  // the audio file by this name.
  std::string acodec_name = "l16";
  int loop = 1;
  // -1 means no seek was asked for; 0 is a real request, because Play seeks for any value from 0
  // up.
  int64_t seek_ms = -1;
  std::string out_dir;
  bool verbose = false;   // FFmpeg's own messages (format dumps) on stderr
  std::string log_level;  // the library's log on stderr from this level
  int reconnect = 0;      // reconnects of a live input
  std::string transport;  // RTSP: tcp or udp (default: either, TCP first)
  int timeout_ms = 0;     // the open's time-out (0: the player's 16 s)
  bool tls_verify = true;
};

// Goes to stdout for --help and to stderr after a bad command line. The ranges named here are
// enforced in ParseArgs, so change both together.
const char kUsage[] =
    "usage: clipdeck_play [options] [--] FILE|URL\n"
    "  --vcodec h264|i420|vp8|vp9  video output codec (default h264)\n"
    "  --acodec l16|pcmu|opus      audio output codec (default l16)\n"
    "  --loop N                    play a file N times (-1: 2048)\n"
    "  --seek MS                   start at MS milliseconds\n"
    "  --out DIR                   keep what the callbacks received in DIR\n"
    "  --reconnect N               reconnect a live input up to N times in a row (-1: 2048)\n"
    "  --transport tcp|udp         RTSP transport (default: either, TCP first)\n"
    "  --timeout MS                time-out of the open (default 16000)\n"
    "  --no-tls-verify             accept any TLS certificate (test servers only)\n"
    "  --log LEVEL                 the library's log on stderr (verbose, info, warning, error)\n"
    "  -v                          FFmpeg's own messages (format dumps) on stderr\n"
    "  -h, --help                  this text\n"
    "  --                          ends the options (for an input whose name begins with -)\n";

// The URL with its password, if any, shown as "***".
std::string HidePassword(const std::string& url) {
  const size_t begin = url.find("://");
  if (begin == std::string::npos) return url;
  const size_t end = url.find_first_of("/?#", begin + 3);
  const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
  const size_t colon = url.find(':', begin + 3);
  if (at == std::string::npos || at < begin + 3 || colon >= at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

// Accepts a whole decimal number from min to max. On failure out keeps its old value, so a default
// survives a bad argument.
bool ParseInt(const char* text, int64_t min, int64_t max, int64_t& out) {
  char* end = nullptr;
  // strtoll reports overflow only through errno and never clears it, so an older error has to be
  // wiped first.
  errno = 0;
  const long long v = strtoll(text, &end, 10);
  // end == text catches text without digits, and *end catches trailing characters: "12x" stops at
  // the 'x' and is refused.
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

// main turns kHelp into exit status 0 and kError into 2; only kPlay goes on to Play.
enum class Parsed { kPlay, kHelp, kError };

// Goes through the arguments once, with options and the input in any order. The first bad argument
// prints its reason and ends the parse, leaving o partly filled; main uses o only after kPlay.
Parsed ParseArgs(int argc, char** argv, Options& o) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last matches none of the branches that test this,
    // and ends up in the "unknown or incomplete option" branch.
    const bool has_value = i + 1 < argc;
    // After "--" every argument counts as the input, even one that begins with '-'. A second input
    // is an error and does not replace the first.
    if (options_ended || arg.empty() || arg[0] != '-') {
      if (!o.url.empty()) {
        fprintf(stderr, "clipdeck_play: more than one input given\n");
        return Parsed::kError;
      }
      o.url = arg;
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      return Parsed::kHelp;
    } else if (arg == "-v") {
      o.verbose = true;
    } else if (arg == "--log" && has_value) {
      // The pre-increment consumes the value, so the loop does not see it again as an input or
      // option.
      const std::string v = argv[++i];
      if (v != "verbose" && v != "info" && v != "warning" && v != "error") {
        fprintf(stderr, "clipdeck_play: --log takes verbose, info, warning or error\n");
        return Parsed::kError;
      }
      o.log_level = v;
    } else if (arg == "--vcodec" && has_value) {
      const std::string v = argv[++i];
      if (v == "h264") {
        o.vcodec = zarvo::lumo::codec_h264;
      } else if (v == "i420") {
        o.vcodec = zarvo::lumo::codec_i420;
      } else if (v == "vp8") {
        o.vcodec = zarvo::lumo::codec_vp8;
      } else if (v == "vp9") {
        o.vcodec = zarvo::lumo::codec_vp9;
      } else {
        fprintf(stderr, "clipdeck_play: unknown video codec '%s'\n", v.c_str());
        return Parsed::kError;
      }
    } else if (arg == "--acodec" && has_value) {
      const std::string v = argv[++i];
      if (v == "l16") {
        o.acodec = zarvo::lumo::kTbPcm16;
      } else if (v == "pcmu") {
        o.acodec = zarvo::lumo::kTbPcmu;
      } else if (v == "opus") {
        o.acodec = zarvo::lumo::kTbOpus;
      } else {
        fprintf(stderr, "clipdeck_play: unknown audio codec '%s'\n", v.c_str());
        return Parsed::kError;
      }
      o.acodec_name = v;
    } else if (arg == "--loop" && has_value) {
      int64_t n = 0;
      // The range -1 to 2048 includes 0, which would mean no play at all, so 0 is refused
      // separately.
      if (!ParseInt(argv[++i], -1, 2048, n) || n == 0) {
        fprintf(stderr, "clipdeck_play: --loop takes 1 to 2048, or -1 for the most\n");
        return Parsed::kError;
      }
      o.loop = static_cast<int>(n);
    } else if (arg == "--seek" && has_value) {
      // Parsed straight into the option: a refused value leaves seek_ms alone, and the parse ends
      // anyway.
      if (!ParseInt(argv[++i], 0, INT64_MAX / 2, o.seek_ms)) {
        fprintf(stderr, "clipdeck_play: --seek takes milliseconds from 0\n");
        return Parsed::kError;
      }
    } else if (arg == "--out" && has_value) {
      o.out_dir = argv[++i];
    } else if (arg == "--reconnect" && has_value) {
      int64_t n = 0;
      // Unlike --loop, 0 is allowed here and equals the default of no reconnects.
      if (!ParseInt(argv[++i], -1, 2048, n)) {
        fprintf(stderr, "clipdeck_play: --reconnect takes 0 to 2048, or -1 for the most\n");
        return Parsed::kError;
      }
      o.reconnect = static_cast<int>(n);
    } else if (arg == "--transport" && has_value) {
      o.transport = argv[++i];
      if (o.transport != "tcp" && o.transport != "udp") {
        fprintf(stderr, "clipdeck_play: --transport takes tcp or udp\n");
        return Parsed::kError;
      }
    } else if (arg == "--timeout" && has_value) {
      int64_t ms = 0;
      if (!ParseInt(argv[++i], 1, 3600000, ms)) {
        fprintf(stderr, "clipdeck_play: --timeout takes 1 to 3600000 milliseconds\n");
        return Parsed::kError;
      }
      o.timeout_ms = static_cast<int>(ms);
    } else if (arg == "--no-tls-verify") {
      o.tls_verify = false;
    } else {
      fprintf(stderr, "clipdeck_play: unknown or incomplete option '%s'\n", arg.c_str());
      return Parsed::kError;
    }
  }
  // Checked after the loop because the input may come after the options.
  if (o.url.empty()) {
    fprintf(stderr, "clipdeck_play: no input given\n");
    return Parsed::kError;
  }
  return Parsed::kPlay;
}

// What the library's own result codes mean (FFmpeg's negative codes come
// with FFmpeg's text).
const char* ResultMeaning(int result) {
  switch (result) {
    case 1001:
      return "the input opened but its streams could not be set up";
    case 1007:
      return "the input context could not be allocated";
    case 1009:
      return "the input has neither audio nor video, or ended before its first frame";
    case 1014:
      return "opening took longer than the open time-out";
    case 1015:
      return "the play was stopped while opening";
    case 1016:
      return "nothing could be read for 5 s";
    default:
      // Null tells ResultText to fall back on the text that came with the result.
      return nullptr;
  }
}

// A known code gets the wording above even when text is given: 1014 becomes "result 1014: opening
// took longer than the open time-out". Other codes get text, or just the number when text is
// empty.
std::string ResultText(int result, const std::string& text) {
  std::string out = "result " + std::to_string(result);
  if (const char* meaning = ResultMeaning(result)) {
    out += ": ";
    out += meaning;
  } else if (!text.empty()) {
    out += ": " + text;
  }
  return out;
}

// The library's log (and with -v FFmpeg's lines in it) on stderr.
void ShowLog(const Options& o) {
  // With neither --log nor -v no sink is installed at all.
  if (o.log_level.empty() && !o.verbose) return;
  const bool all = !o.log_level.empty();
  // With -v alone the sink runs at "info" and passes only lines that contain "FFmpeg:". With --log
  // every line from the chosen level passes. The flag is captured by value because the sink is
  // used after this function returns.
  zarvo::AvmLogMessage::setLogSink(all ? o.log_level : "info", [all](const std::string& line) {
    if (all || line.find("FFmpeg:") != std::string::npos) fprintf(stderr, "%s\n", line.c_str());
  });
}

// Counters the callbacks update and the progress line reads.
struct Progress {
  // Each counter is atomic by itself, but they are not updated as a group, so a progress line may
  // show a frame whose bytes are not added yet.
  std::atomic<uint64_t> video_frames{0};
  std::atomic<uint64_t> video_bytes{0};
  std::atomic<uint64_t> audio_frames{0};
  std::atomic<uint64_t> audio_bytes{0};
  std::atomic<int64_t> position{0};
};

// The end of playback, from the result callback or a signal.
class Ending {
 public:
  // Only the first call counts, so a later report cannot change a result that Play has already
  // acted on. Play uses one Ending for the outcome of the open and another for the end of
  // playback.
  void finish(int result, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_) return;
    done_ = true;
    result_ = result;
    text_ = text;
    cv_.notify_all();
  }
  // True when ended within ms.
  bool wait_for(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers a finish() that came before the wait: it then returns at once
    // instead of sleeping through the missed notification.
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done_; });
  }
  // Reads 0 until finish() has run, the same as a success, so ask only after wait_for() returned
  // true.
  int result() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  int result_ = 0;
  std::string text_;
};

// The player's "reconnecting" notice (option "play_reconnect_notice").
constexpr int kReconnectingNotice = 1017;

// The handler does nothing but set this flag, since printing or locking is not allowed in a signal
// handler. The waiting loops in ProbeInput and Play poll it, which is why their waits are short.
std::atomic<bool> g_interrupted{false};
void OnSignal(int) { g_interrupted = true; }

// One decimal, cut off and not rounded: 3250 ms gives 3250 / 1000 = 3 and 250 / 100 = 2, so "3.2".
std::string Seconds(int64_t ms) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%lld.%01lld", static_cast<long long>(ms / 1000),
           static_cast<long long>((ms % 1000) / 100));
  return buf;
}

// "pos 3.2/5.6s  video 96 frames 812 kbit/s  audio 160 frames 256 kbit/s";
// a live input shows "pos 3.2s (live)".
std::string ProgressLine(const Progress& p, const IMfs2Player::PlayingInfo& info,
                         double elapsed_s) {
  // A live input is given the length 0 here, so it takes the same "(live)" form as an input whose
  // length is not known.
  const int64_t duration_ms = info.realtime ? 0 : info.duration;
  // The lower bound keeps the rates finite when the line is made right at the start.
  const double secs = elapsed_s > 0.001 ? elapsed_s : 0.001;
  const std::string position = duration_ms > 0
                                   ? Seconds(p.position.load()) + "/" + Seconds(duration_ms) + "s"
                                   : Seconds(p.position.load()) + "s (live)";
  char buf[200];
  // Rates are averages since the start of playback, not current values: 406000 bytes in 4 s are
  // 406000 * 8 / 4 / 1000 = 812 kbit/s.
  snprintf(buf, sizeof(buf), "pos %s  video %llu frames %.0f kbit/s  audio %llu frames %.0f kbit/s",
           position.c_str(), static_cast<unsigned long long>(p.video_frames.load()),
           p.video_bytes.load() * 8 / secs / 1000,
           static_cast<unsigned long long>(p.audio_frames.load()),
           p.audio_bytes.load() * 8 / secs / 1000);
  return buf;
}

// The input's description, probed on a thread of its own: a network input
// may take up to the open time-out, and a signal must not wait for that.
// False when a signal came first.
bool ProbeInput(const std::string& url, IMfs2Player::FileDetails* info) {
  struct Probe {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    IMfs2Player::FileDetails info;
  };
  // Shared with the thread, because after a signal this function returns while the thread still
  // runs and will write its answer later. A local Probe would be gone by then.
  auto probe = std::make_shared<Probe>();
  std::thread([probe, url] {
    // The slow call runs before the lock is taken; holding the mutex during it would block the
    // loop below and delay its look at g_interrupted.
    IMfs2Player::FileDetails found = IMfs2Player::getFileDetails(url);
    std::lock_guard<std::mutex> lock(probe->mutex);
    probe->info = found;
    probe->done = true;
    probe->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(probe->mutex);
  while (!probe->done) {
    if (g_interrupted) return false;
    // The wait gives up the mutex so that the thread can store its answer, and ends after 50 ms at
    // the latest so that a signal is noticed. The loop tests done again after each wake-up.
    probe->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  *info = probe->info;
  return true;
}

// Probes the input, opens the output files, sets up the player, waits for the open, then shows
// progress until the end or a signal. Returns the exit status: 0 for a normal end, 1 for a
// failure, 130 for an interruption.
int Play(const Options& o) {
  IMfs2Player::FileDetails info;
  if (!ProbeInput(o.url, &info)) {
    printf("interrupted\n");
    fflush(stdout);
    // The probe's thread is still inside FFmpeg: leave without running the
    // process's exit handlers under it.
    std::_Exit(130);
  }
  printf("input: %s\n", IMfs2Player::toString(info).c_str());

  std::unique_ptr<OutputFiles> out;
  if (!o.out_dir.empty()) {
    out = OutputFiles::Open(o.out_dir, o.vcodec, o.acodec_name, o.acodec);
    // OutputFiles::Open has already printed the reason.
    if (!out) return 1;
  }
  IMfs2Player* player = IMfs2Player::create("clipdeck_play");
  if (player == nullptr) {
    fprintf(stderr, "clipdeck_play: the player cannot be created\n");
    return 1;
  }
  // The callbacks below hold references to progress and ending, and files points into out. All of
  // them must stay alive until destroy() has joined the player's threads.
  Progress progress;
  Ending ending;
  OutputFiles* files = out.get();
  // Codecs, options and callbacks are all in place before async_play, so the first frame already
  // finds them.
  player->getVideoListener()->setOutputCodec(o.vcodec);
  player->getAudioListener()->setOutputCodec(o.acodec);
  player->setOption("play_loop", std::to_string(o.loop));
  player->setOption("play_reconnect", std::to_string(o.reconnect));
  if (!o.transport.empty()) player->setOption("play_rtsp_transport", o.transport);
  if (o.timeout_ms > 0) player->setOption("play_timeout", std::to_string(o.timeout_ms));
  if (!o.tls_verify) player->setOption("play_tls_verify", "0");
  player->getVideoListener()->setOutputCb(
      nullptr,
      [&progress, files](uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width,
                         uint32_t height, int rotation, bool key, uint8_t tid, const uint8_t*) {
        ++progress.video_frames;
        progress.video_bytes += len;
        if (files) files->video(ts, data, len, width, height, key);
      });
  player->getAudioListener()->setOutputCb(
      nullptr, [&progress, files](uint32_t ts, const uint8_t* data, uint32_t len,
                                  uint32_t samplerate, uint32_t channels, const uint8_t*) {
        ++progress.audio_frames;
        progress.audio_bytes += len;
        if (files) files->audio(ts, data, len, samplerate, channels);
      });
  player->setProgressCb([&progress](void*, int pos) { progress.position = pos; });
  player->setOption("play_reconnect_notice", "1");
  player->setResultCb([&ending](void*, int result, const std::string& text) {
    // This notice comes through the result callback but does not end anything. Passing it to
    // finish() would stop the progress loop at the first reconnect and hide the real result.
    if (result == kReconnectingNotice) {
      printf("%s\n", text.c_str());  // the play goes on
      fflush(stdout);
      return;
    }
    ending.finish(result, text);
  });

  int status = 0;
  std::string stats;
  // The open's outcome, with FFmpeg's reason when it fails.
  Ending opened;
  const bool started = player->async_play(
      o.url,
      [&opened](void*, int result, const std::string& text) { opened.finish(result, text); });
  // The waiting is done in the condition, in steps of 100 ms, so that a signal during a slow open
  // is seen. When async_play refused, the loop is skipped.
  while (started && !opened.wait_for(100) && !g_interrupted) {
  }
  // An interrupted open is no failure and takes the other branch, where the seek and the progress
  // loop are skipped. The URL is printed with its password hidden.
  if (!started || (!g_interrupted && opened.result() != 0)) {
    fprintf(stderr, "clipdeck_play: cannot play %s: %s\n", HidePassword(o.url).c_str(),
            started ? ResultText(opened.result(), opened.text()).c_str() : "refused");
    status = 1;
  } else {
    // A refused seek is only reported; the play goes on and the exit status does not change.
    if (!g_interrupted && o.seek_ms >= 0 && !player->setCurPosition(o.seek_ms)) {
      fprintf(stderr, "clipdeck_play: seek to %lld ms refused\n",
              static_cast<long long>(o.seek_ms));
    }
    // A terminal gets one line rewritten in place about four times a second. A pipe or file gets
    // full lines at most once a second, while the loop still checks for the end every 100 ms.
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    auto last_line = start;
    while (!g_interrupted && !ending.wait_for(terminal ? 250 : 100)) {
      const auto now = std::chrono::steady_clock::now();
      // The end was tested by wait_for in the loop condition, so skipping the print here does not
      // delay its detection.
      if (!terminal && now - last_line < std::chrono::seconds(1)) continue;
      last_line = now;
      const double elapsed = std::chrono::duration<double>(now - start).count();
      const std::string line = ProgressLine(progress, player->getPlayingInfo(), elapsed);
      if (terminal) {
        // "\r" goes back to the start of the line, and "\033[K" wipes what a longer earlier line
        // left behind.
        printf("\r%s\033[K", line.c_str());
      } else {
        printf("%s\n", line.c_str());
      }
      fflush(stdout);
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One last line with the final counters; on a terminal it replaces the running one.
    printf("%s%s\n", terminal ? "\r\033[K" : "",
           ProgressLine(progress, player->getPlayingInfo(), elapsed).c_str());
    // stop() clears the statistics: take them first.
    stats = IMfs2Player::toString(player->getStats());
    if (g_interrupted) {
      printf("interrupted\n");
      player->stop();
      status = 130;
    } else {
      printf("end: result %d %s\n", ending.result(), ending.text().c_str());
      status = ending.result() == 0 ? 0 : 1;
    }
  }
  // A signal that came along with a failure still counts as an interruption.
  if (g_interrupted && status == 1) status = 130;
  // Still empty when the open failed, since the branch that takes the statistics did not run.
  if (stats.empty()) stats = IMfs2Player::toString(player->getStats());
  printf("stats: %s\n", stats.c_str());
  IMfs2Player::destroy(player);  // joins the player's threads: no callback runs after this
  // Closed only after destroy(), when no callback can write any more. A failed write turns even a
  // good play into status 1.
  if (out && !out->close()) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  switch (ParseArgs(argc, argv, options)) {
    case Parsed::kHelp:
      fputs(kUsage, stdout);
      return 0;
    case Parsed::kError:
      fputs(kUsage, stderr);
      return 2;
    case Parsed::kPlay:
      break;
  }
  // Set before Play so that the probe's messages are shown too.
  ShowLog(options);
  struct sigaction sa;
  // Zeroed flags mean no SA_RESTART, so a blocking system call that the signal interrupts may
  // return early with EINTR.
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return Play(options);
}
