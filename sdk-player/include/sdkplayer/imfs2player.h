// The player API of libclipdeck: named, shared players that play media files
// and network streams and hand every frame to the callbacks registered on
// their audio and video listener faces.
//
//   IMfs2Player* p = IMfs2Player::create("cam1");
//   p->getVideoListener()->setOutputCb(me, onVideo);
//   p->getAudioListener()->setOutputCb(me, onAudio);
//   p->setResultCb(onEnd);
//   p->play("/data/clip.mp4");
//   ...
//   IMfs2Player::destroy(p);  // never delete a player
//
// Callbacks run on the player's threads and receive data that is valid only
// during the call.
#ifndef CLIPDECK_SDKPLAYER_IMFS2PLAYER_H_
#define CLIPDECK_SDKPLAYER_IMFS2PLAYER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "clipdeck/export.h"
#include "codec_types/codec_types.h"

// Audio output face of a player.
class IAudioDataListener {
 public:
  // ts in ms; data is interleaved 16-bit PCM or encoded audio of the output
  // codec; samplerate and channels are the output codec's.
  typedef std::function<void(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t samplerate,
                             uint32_t channels, const uint8_t* appdata)>
      Cb_Data4Audio;

  // Replaces the primary callback (an empty cb removes it).
  virtual bool setOutputCb(const uint8_t* appdata, Cb_Data4Audio cb) = 0;
  virtual const uint8_t* getAppdata4Audio() const = 0;
  // Appends a further callback; an empty cb is refused.
  virtual bool addOutputCb(const uint8_t* appdata, Cb_Data4Audio cb) = 0;
  // Removes every further callback added with appdata.
  virtual bool rmvOutputCb4Audio(const uint8_t* appdata) = 0;
  // Takes effect at the next play (default L16, 16000 Hz, mono).
  virtual bool setOutputCodec(const zarvo::lumo::AudioCodecInst& ac) = 0;

 protected:
  virtual ~IAudioDataListener() {}
};

// Video output face of a player.
class IVideoDataListener {
 public:
  // ts in ms; data is one H.264 Annex B frame, one I420 picture (Y, U, V back
  // to back) or one frame of the output codec.
  typedef std::function<void(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width,
                             uint32_t height, int rotation, bool isKeyFrame, uint8_t temporalId,
                             const uint8_t* appdata)>
      Cb_Data4Video;

  virtual bool setOutputCb(const uint8_t* appdata, Cb_Data4Video cb) = 0;
  virtual const uint8_t* getAppdata4Video() const = 0;
  virtual bool addOutputCb(const uint8_t* appdata, Cb_Data4Video cb) = 0;
  virtual bool rmvOutputCb4Video(const uint8_t* appdata) = 0;
  // Takes effect at the next play (default H.264).
  virtual bool setOutputCodec(zarvo::lumo::VideoCodec vc) = 0;
  // Decode and re-encode even when the input codec is the output codec.
  virtual bool setForceTranscode(bool force) = 0;

 protected:
  virtual ~IVideoDataListener() {}

 public:
  // Re-encoded video: the bit rate in bit/s (0, the default: derived from the
  // picture size) and the frame rate (0: the input's). Take effect at the
  // next play; false for a negative value.
  virtual bool setOutputBitrate(int bitsPerSecond) = 0;
  virtual bool setOutputFrameRate(int framesPerSecond) = 0;
};

class IMfs2Player {
 public:
  enum MediaType { mt_audio = 0, mt_video = 1 };

  struct _PlayingInfo {
    bool realtime = false;  // a live stream
    bool has_audio = false;
    zarvo::lumo::AudioCodec acodec = zarvo::lumo::codec_pcm;
    int channel = 0;
    int samplerate = 0;
    bool has_video = false;
    zarvo::lumo::VideoCodec vcodec = zarvo::lumo::codec_h264;
    int width = 0;
    int height = 0;
    int64_t duration = 0;  // ms
    int64_t curpos = 0;    // ms
  };
  typedef _PlayingInfo PlayingInfo;

  struct Stats {
    std::string name;
    bool realtime = false;
    uint64_t ms_begin = 0;     // wall-clock ms since 1970 at the last successful open
    uint32_t ms_duration = 0;  // media duration
    uint32_t ms_tranferd = 0;  // play position at the last delivered frame
    uint32_t framesum_audio = 0;
    uint32_t fps_audio = 0;
    uint32_t bps_audio = 0;  // bit/s
    uint32_t ms_duration_audio = 0;
    uint64_t readbyte_audio = 0;
    uint32_t framesum_video = 0;
    uint32_t fps_video = 0;
    uint32_t bps_video = 0;  // bit/s, of what was delivered (after re-encoding)
    uint32_t ms_duration_video = 0;
    uint64_t readbyte_video = 0;
    uint32_t ms_keyfspan_video = 0;
    uint32_t ms_cur2keyf_video = 0;
    // Re-encoded video: pictures given to the encoder that did not come
    // out (dropped by its rate control, or still inside it).
    uint32_t framesdrop_video = 0;
  };

  // (user data, result code (0 at a normal end), text)
  typedef std::function<void(void* userdata, int result, const std::string& text)> Cb_PlayResult;
  typedef Cb_PlayResult Cb_AsyncOpenResult;
  // (user data, position in ms)
  typedef std::function<void(void* userdata, int position)> Cb_ProgressStatus;
  typedef std::function<void(const std::string& file, int result, const PlayingInfo& info)>
      Cb_AsyncGetPlayingInfoResult;

  virtual std::string name() const = 0;
  // "play_loop": plays of a file (-1: 2048); "play_reconnect": reconnects of a
  // live input (-1: 2048), counted as consecutive failed re-opens, with a
  // back-off of 0.5 s doubling to 8 s; "play_reconnect_notice" "1": the
  // result callback also gets 1017 ("reconnecting: attempt N of M") before
  // each attempt, while the play goes on. Read at each play.
  //
  // Results: 0 the end of a file; 1009 nothing playable (no stream, or an
  // end without a frame); 1014 the open timed out; 1015 stopped while
  // opening; 1016 a live input stopped sending and was not reconnected;
  // FFmpeg's negative codes otherwise.
  virtual bool setOption(const std::string& key, const std::string& value) = 0;
  virtual std::string getOption(const std::string& key) = 0;
  // Opens and starts playing; live inputs are opened on the player's thread.
  virtual bool play(const std::string& urlorfile) = 0;
  // Opens on the player's thread; result fires once with the outcome.
  virtual bool async_play(const std::string& urlorfile, Cb_AsyncOpenResult result) = 0;
  virtual void pause() = 0;
  // Drops the frames of one medium until resumed.
  virtual void pause(MediaType mt) = 0;
  virtual void resume() = 0;
  virtual void resume(MediaType mt) = 0;
  virtual bool is_pause(MediaType mt) const = 0;
  virtual void stop() = 0;
  virtual bool isplaying() const = 0;
  virtual bool ispausing() const = 0;
  // getPlayingInfo and getStats return the player's own copy of the record,
  // refreshed by each call of the same function on the same player and valid
  // as long as the player.
  virtual const PlayingInfo& getPlayingInfo() const = 0;
  virtual int64_t getCurPosition() const = 0;    // ms
  virtual bool setCurPosition(int64_t pos) = 0;  // ms; files only
  virtual void setResultCb(Cb_PlayResult cb) = 0;
  virtual void setProgressCb(Cb_ProgressStatus cb) = 0;
  virtual IAudioDataListener* getAudioListener() = 0;
  virtual IVideoDataListener* getVideoListener() = 0;
  virtual const Stats& getStats() const = 0;

  // The player registered under name, shared: every create needs a destroy.
  // Null for an empty name or when the player cannot start.
  CLIPDECK_EXPORT static IMfs2Player* create(const std::string& name);
  // The last destroy of a name stops the player, joins its threads and frees
  // it before it returns. Called from inside one of the player's own
  // callbacks, it returns at once: no callback of the player starts any more
  // and the shutdown follows as soon as the running one has returned.
  CLIPDECK_EXPORT static void destroy(IMfs2Player* ainst);
  // What the container tells about a file, without playing it. Live URLs
  // return at once (realtime, audio and video assumed).
  CLIPDECK_EXPORT static PlayingInfo getFilePlayingInfo(const std::string& file);
  // What getFilePlayingInfo tells, and what its codec enumerations cannot:
  // FFmpeg's names of the codecs (a codec without an enumeration value is
  // codec_video_unknown or codec_audio_unknown there) and the rotation of
  // the picture.
  struct FileDetails {
    PlayingInfo info;
    std::string video_codec;  // "h264", "hevc", "av1"...; "" without video
    std::string audio_codec;  // "aac", "mp3", "flac"...; "" without audio
    int rotation = 0;         // degrees clockwise that show the picture upright
  };
  CLIPDECK_EXPORT static FileDetails getFileDetails(const std::string& file);
  // toString of the info, then " video:NAME", " rotation:DEG", " audio:NAME".
  CLIPDECK_EXPORT static std::string toString(const FileDetails& details);
  // The same on a task thread; returns after cb has run there.
  CLIPDECK_EXPORT static bool asyncGetFilePlayingInfo(const std::string& file,
                                                      Cb_AsyncGetPlayingInfoResult cb);
  CLIPDECK_EXPORT static std::string toString(const PlayingInfo& info);
  CLIPDECK_EXPORT static std::string toString(const Stats& stats);

 protected:
  virtual ~IMfs2Player() {}
};

#endif  // CLIPDECK_SDKPLAYER_IMFS2PLAYER_H_
