// Plays a file through libclipdeck.so using only the published description
// of the player API: the classes below are declared here, not taken from the
// library's headers, so a difference in layout, slot order or symbol names
// shows up as a failure.
//
//   player_abi_check FILE   -> 0 when the file played to its end, 77 when
//                              FILE does not exist (skipped)
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace zarvo {
namespace lumo {
// The enumerators after codec_pcm take their numbers from their position, ending with codec_pcmu =
// 6. Inserting or moving one changes the values exchanged with the library.
enum AudioCodec {
  codec_pcm = 0,
  codec_aac,
  codec_vorbise,
  codec_opus,
  codec_isac,
  codec_pcma,
  codec_pcmu
};
enum VideoCodec { codec_vp8 = 0, codec_h264 = 1, codec_vp9 = 2, codec_h265 = 3, codec_i420 = 4 };
// Passed to setOutputCodec by reference, so the library reads it by offset. With a 4-byte int,
// plname takes bytes 4 to 35, plfreq starts at 36 and the struct is 52 bytes long.
struct AudioCodecInst {
  int pltype;
  char plname[32];
  int plfreq;
  int pacsize;
  int channels;
  int rate;
};
}  // namespace lumo
}  // namespace zarvo

// Calls go through vtable slots, which follow the order of declaration, so a method must not be
// moved, inserted or removed, even one that is not called here.
class IAudioDataListener {
 public:
  typedef std::function<void(uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t,
                             const uint8_t*)>
      Cb_Data4Audio;
  virtual bool setOutputCb(const uint8_t* appdata, Cb_Data4Audio cb) = 0;
  virtual const uint8_t* getAppdata4Audio() const = 0;
  virtual bool addOutputCb(const uint8_t* appdata, Cb_Data4Audio cb) = 0;
  virtual bool rmvOutputCb4Audio(const uint8_t* appdata) = 0;
  virtual bool setOutputCodec(const zarvo::lumo::AudioCodecInst& ac) = 0;
  virtual ~IAudioDataListener() {}
};

class IVideoDataListener {
 public:
  typedef std::function<void(uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, int, bool,
                             uint8_t, const uint8_t*)>
      Cb_Data4Video;
  virtual bool setOutputCb(const uint8_t* appdata, Cb_Data4Video cb) = 0;
  virtual const uint8_t* getAppdata4Video() const = 0;
  virtual bool addOutputCb(const uint8_t* appdata, Cb_Data4Video cb) = 0;
  virtual bool rmvOutputCb4Video(const uint8_t* appdata) = 0;
  virtual bool setOutputCodec(zarvo::lumo::VideoCodec vc) = 0;
  virtual bool setForceTranscode(bool force) = 0;
  virtual ~IVideoDataListener() {}
};

// The virtual methods are found by slot order, the static ones by symbol name when the program is
// linked. The overloads of pause and resume have a slot each.
class IMfs2Player {
 public:
  enum MediaType { mt_audio = 0, mt_video = 1 };
  // getFilePlayingInfo returns this by value into storage sized by this declaration, so the fields
  // must match the library's in type and order.
  struct _PlayingInfo {
    bool realtime = false;
    bool has_audio = false;
    zarvo::lumo::AudioCodec acodec = zarvo::lumo::codec_pcm;
    int channel = 0;
    int samplerate = 0;
    bool has_video = false;
    zarvo::lumo::VideoCodec vcodec = zarvo::lumo::codec_h264;
    int width = 0;
    int height = 0;
    int64_t duration = 0;
    int64_t curpos = 0;
  };
  // Typedef names do not show in C++ symbols: toString is looked up under _PlayingInfo, so the
  // struct's own name is part of the interface.
  typedef _PlayingInfo PlayingInfo;
  // getStats returns a reference to an object laid out by the library, so a field that differs
  // here shifts the ones after it. The name field also requires the same std::string layout on
  // both sides.
  struct Stats {
    std::string name;
    bool realtime = false;
    uint64_t ms_begin = 0;
    uint32_t ms_duration = 0;
    uint32_t ms_tranferd = 0;
    uint32_t framesum_audio = 0;
    uint32_t fps_audio = 0;
    uint32_t bps_audio = 0;
    uint32_t ms_duration_audio = 0;
    uint64_t readbyte_audio = 0;
    uint32_t framesum_video = 0;
    uint32_t fps_video = 0;
    uint32_t bps_video = 0;
    uint32_t ms_duration_video = 0;
    uint64_t readbyte_video = 0;
    uint32_t ms_keyfspan_video = 0;
    uint32_t ms_cur2keyf_video = 0;
  };
  typedef std::function<void(void*, int, const std::string&)> Cb_PlayResult;
  typedef Cb_PlayResult Cb_AsyncOpenResult;
  typedef std::function<void(void*, int)> Cb_ProgressStatus;
  typedef std::function<void(const std::string&, int, const PlayingInfo&)>
      Cb_AsyncGetPlayingInfoResult;

  virtual std::string name() const = 0;
  virtual bool setOption(const std::string& key, const std::string& value) = 0;
  virtual std::string getOption(const std::string& key) = 0;
  virtual bool play(const std::string& urlorfile) = 0;
  virtual bool async_play(const std::string& urlorfile, Cb_AsyncOpenResult result) = 0;
  virtual void pause() = 0;
  virtual void pause(MediaType mt) = 0;
  virtual void resume() = 0;
  virtual void resume(MediaType mt) = 0;
  virtual bool is_pause(MediaType mt) const = 0;
  virtual void stop() = 0;
  virtual bool isplaying() const = 0;
  virtual bool ispausing() const = 0;
  virtual const PlayingInfo& getPlayingInfo() const = 0;
  virtual int64_t getCurPosition() const = 0;
  virtual bool setCurPosition(int64_t pos) = 0;
  virtual void setResultCb(Cb_PlayResult cb) = 0;
  virtual void setProgressCb(Cb_ProgressStatus cb) = 0;
  virtual IAudioDataListener* getAudioListener() = 0;
  virtual IVideoDataListener* getVideoListener() = 0;
  virtual const Stats& getStats() const = 0;
  virtual ~IMfs2Player() {}

  static IMfs2Player* create(const std::string& name);
  static void destroy(IMfs2Player* ainst);
  static PlayingInfo getFilePlayingInfo(const std::string& file);
  static bool asyncGetFilePlayingInfo(const std::string& file, Cb_AsyncGetPlayingInfoResult cb);
  static std::string toString(const PlayingInfo& info);
  static std::string toString(const Stats& stats);
};

namespace {

int fail(const char* what) {
  fprintf(stderr, "player_abi_check: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: player_abi_check FILE");
  const std::string file = argv[1];
  // A file that exists but cannot be read is skipped too.
  if (access(file.c_str(), R_OK) != 0) {
    printf("player_abi_check: %s absent, skipped\n", file.c_str());
    return 77;
  }
  IMfs2Player::PlayingInfo info = IMfs2Player::getFilePlayingInfo(file);
  // The file must have video; audio is optional. Width and height are used again by the video
  // callback as the expected frame size.
  if (!info.has_video || info.width <= 0 || info.duration <= 0) return fail("file info");
  printf("%s\n", IMfs2Player::toString(info).c_str());

  IMfs2Player* p = IMfs2Player::create("abi-check");
  if (!p) return fail("create");
  if (p->name() != "abi-check") return fail("name");
  if (!p->setOption("play_loop", "1") || p->getOption("play_loop") != "1") return fail("options");

  // The callbacks below capture these by reference and may run on the player's threads, so the
  // mutex guards them, and the player has to be destroyed before they go out of scope.
  std::mutex mutex;
  std::condition_variable cv;
  int results = 0;
  int result = -1;
  uint32_t video = 0, audio = 0, last_ts = 0;
  bool ordered = true;
  // The address serves as the app data that the video callback must get back; the value is not
  // looked at.
  static const uint8_t kApp = 0;
  p->setResultCb([&](void*, int r, const std::string&) {
    std::lock_guard<std::mutex> lock(mutex);
    ++results;
    result = r;
    cv.notify_all();
  });
  p->getVideoListener()->setOutputCb(
      &kApp, [&](uint32_t ts, const uint8_t* data, uint32_t len, uint32_t w, uint32_t h, int, bool,
                 uint8_t, const uint8_t* app) {
        std::lock_guard<std::mutex> lock(mutex);
        // The flag ordered records wrong arguments as well as wrong order. Playback goes on after
        // a mismatch, and main reports it at the end.
        if (app != &kApp || !data || len == 0 || w != static_cast<uint32_t>(info.width) ||
            h != static_cast<uint32_t>(info.height)) {
          ordered = false;
        }
        // Timestamps may repeat but not fall: 0, 40, 40 passes, while 40, 0 does not.
        if (video > 0 && ts < last_ts) ordered = false;
        last_ts = ts;
        ++video;
      });
  p->getAudioListener()->setOutputCb(&kApp, [&](uint32_t, const uint8_t* data, uint32_t len,
                                                uint32_t rate, uint32_t channels, const uint8_t*) {
    std::lock_guard<std::mutex> lock(mutex);
    // 16000 Hz mono is expected whatever rate and channel count the file info gave.
    if (!data || len == 0 || rate != 16000 || channels != 1) ordered = false;
    ++audio;
  });
  if (p->getVideoListener()->getAppdata4Video() != &kApp) return fail("video app data");
  if (!p->play(file)) return fail("play");
  if (!p->isplaying()) return fail("isplaying");
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Wakes on the first result or after 60 seconds. A timeout is not handled here: if results is
    // still 0 later, the check for exactly one result fails.
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return results > 0; });
  }
  // This is a reference obtained from the player, so it is printed before destroy.
  const IMfs2Player::Stats& stats = p->getStats();
  printf("%s video:%u audio:%u\n", IMfs2Player::toString(stats).c_str(), video, audio);
  IMfs2Player::destroy(p);
  std::lock_guard<std::mutex> lock(mutex);
  // Checked after destroy, so a second end report sent during shutdown would be counted and fail
  // the run.
  if (results != 1 || result != 0) return fail("end report");
  if (video == 0 || (info.has_audio && audio == 0)) return fail("no frames");
  if (!ordered) return fail("frame arguments");
  printf("player_abi_check: ok\n");
  return 0;
}
