// One simulated user of one room: joins through its room wrapper, publishes
// the media fed by the SDK's fake capturers, subscribes to remote cameras as
// its role allows, and reports its join outcome and the loss of its
// connection to its Conference.
//
// Threads. goJoin, reJoin, importStart, stopClient, the frame inputs and
// the statistics are called by the Conference, one at a time (under its
// client lock, except goJoin, which runs before the client is shared). The
// IRoomSink and IVideoSink callbacks arrive on the room's SDK thread; the
// state they write that others read is atomic or guarded by m_stateMutex,
// a leaf lock under which nothing else is called.
#ifndef LUMOBENCH_CLIENT_H_
#define LUMOBENCH_CLIENT_H_

#include <zarvo/lumo/capturer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "audio/audio.h"
#include "i420importer/i420_importer.h"
#include "lumobench/conference/client_owner.h"
#include "lumobench/conference/conference_user.h"
#include "lumobench/conference/user_cfg.h"
#include "lumobench/config/settings.h"
#include "lumobench/media/decode_check.h"
#include "lumobench/stats/stats_sample.h"
#include "pcmimporter/pcm_importer.h"
#include "room/room.h"
#include "room/room_sink.h"
#include "video/video.h"
#include "video/video_sink.h"

class Client : public IConferenceUser,
               public IRoomSink,
               public IVideoSink,
               public zarvo::lumo::FakeVideoCapturer::Listener {
 public:
  // The user name of the service's mixer, whose camera carries the mixed
  // stream.
  static constexpr const char* kMixerUserName = "lumo_media_mixer";
  // Join retries a user gets after its first attempt.
  static constexpr int kRejoinLimit = 3;
  // What reJoin answers once the retries are used up.
  static constexpr int kRejoinExhausted = 2020;

  Client(IClientOwner& owner, unsigned int index, std::string roomId, unsigned int statfreq,
         BM::VideoQuality quality, const BM::UserCfg& cfg, bool willPub, bool willSub,
         bool autoSubAudio, int subCount, bool usedtls, bool dropData, bool avcMode,
         int minBitrateKbps, int maxBitrateKbps);
  ~Client() override;

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Creates the room, audio and video wrappers and starts the join; the
  // outcome arrives through onJoinResult.
  bool goJoin() override;
  // Tries the join again: 0 while retries are left, else 2020 and nothing
  // is attempted.
  int reJoin() override;
  // Starts publishing what the role asks for. False when not joined or
  // when the video publication is refused (a later call tries again).
  bool importStart() override;
  // Leaves the room (closing it for everyone when `close`) and stops the
  // media input.
  bool stopClient(bool close) override;
  bool importStop();

  // False (and nothing is touched) until the join has succeeded.
  bool inputVideoFrame(unsigned long timestamp, unsigned int fourcc, int width, int height,
                       const unsigned char* data, unsigned long length, int rotation,
                       bool keyFrame) override;
  // True when the chunk reached the fake audio capturer.
  bool inputAudioFrame(unsigned long timestamp, int sampleRate, int channels,
                       const unsigned char* data, unsigned long length) override;

  std::string getuserid() const override { return m_userId; }
  std::string getpubvideoStreamname() const override { return m_pubStreamName; }

  // The user's block of the test report, with fresh statistics.
  std::string getStateInfo() override;
  // Reads the SDK statistics into the fields below and logs them.
  void getStatate();
  // The user's SDK statistics for the periodic series, without logging:
  // fresh ones, or (`reported`) those the last getStatate read.
  UserStatsReading statsReading(bool reported) override;

  // Destroys the process-wide fake audio capturer, if a user took it.
  static void releaseFakeAudio();

  // State for the report and for tests.
  unsigned int index() const override { return m_id; }
  bool joined() const { return m_joined; }
  bool importing() const { return m_importing; }
  bool willPub() const { return m_willPub; }
  bool willSub() const { return m_willSub; }
  bool autoSubAudio() const { return m_autoSubAudio; }
  bool pubAudio() const { return m_pubAudio; }
  int subBudget() const;
  std::set<std::string> subscribed() const;
  // What the subscriptions should carry: for each subscribed camera, the
  // video fed to the publishers (published_video::fedBytes) when it was
  // subscribed.
  std::map<std::string, int64_t> subscriptionFeeds() const override;
  // The fed video when this user's first frame went out; -1 before it.
  int64_t videoFeedStart() const override { return m_videoFeedStart; }
  std::string localDeviceId() const override;
  std::string joinTime() const;
  std::shared_ptr<Video> video() const { return m_video; }
  std::shared_ptr<Room> room() const { return m_room; }
  // The video reader walks many users per frame: once a user's lines are in
  // (prefetchObject), it asks for its capturer's a few users ahead, so that
  // the misses overlap.
  void prefetchForFrame() const override {
    if (m_pubVideo && m_willPub && m_i420Importer) m_i420Importer->prefetchCapturer();
  }
  const I420Importer* i420Importer() const { return m_i420Importer ? &*m_i420Importer : nullptr; }

  // IRoomSink
  void onJoinResult(int result) override;
  void onStatus(zarvo::lumo::ConnectionStatus status) override;
  // IVideoSink
  void onCamera(const std::string& userName, const std::string& userId,
                const std::string& deviceName, const std::string& deviceId) override;
  void onLocalCamera(const std::string& userName, const std::string& userId,
                     const std::string& deviceName, const std::string& deviceId) override;
  void onCameraRemoved(const std::string& deviceId) override;
  void onSubResult(int result, const std::string& deviceId) override;
  void onFrame(const std::string& deviceId, const zarvo::lumo::EncodedVideoFrame& frame) override;
  void onPublishFailed(int result) override;
  // FakeVideoCapturer::Listener
  bool OnStart() override { return true; }
  void OnStop() override {}

 private:
  // The report's line of what the user saw, from the last getStatate.
  std::string seenLine() const;
  // The user will subscribe to cameras of others.
  bool subscribesVideo() const;
  // The room drops received pictures unless this user decodes them.
  bool dropsData() const { return m_dropData && !m_decodeCheck; }
  // "[Clinet ] <room id>:<index>" and "[Clinet ]<room id>:<index>".
  std::string prefix() const;
  std::string shortPrefix() const;
  void startAudio();
  bool startVideo();
  void subscribe(const std::string& deviceId);

  IClientOwner& m_owner;  // the Conference
  unsigned int m_id;
  // What every video frame reads, together at the start: the reader walks
  // all users for each frame.
  bool m_pubVideo;
  bool m_willPub;
  std::atomic<bool> m_joined{false};
  // m_video's bit-rate range is applied: frames no longer ask it.
  std::atomic<bool> m_bitrateApplied{false};
  std::shared_ptr<Video> m_video;
  std::optional<I420Importer> m_i420Importer;

  std::string m_roomId;
  BM::VideoQuality m_quality;
  bool m_pubAudio;
  bool m_subVideo;
  std::string m_userId;
  std::string m_userName;
  bool m_willSub;
  bool m_autoSubAudio;
  bool m_usedtls;
  bool m_dropData;
  bool m_IsAvcMod;
  int m_min_bitrate;
  int m_max_bitrate;
  int m_rejoinLeft = kRejoinLimit;
  bool m_importing = false;
  std::string m_pubStreamName;
  std::chrono::steady_clock::time_point m_joinRequested{};
  std::atomic<int64_t> m_videoFeedStart{-1};

  std::shared_ptr<Room> m_room;
  std::shared_ptr<Audio> m_audio;
  zarvo::lumo::FakeAudioCapturer* m_audioCapturer = nullptr;  // process-wide, not owned
  zarvo::lumo::FakeVideoCapturer* m_videoCapturer = nullptr;  // owned: Destroy in importStop
  std::unique_ptr<PcmImporter> m_pcmImporter;

  mutable std::mutex m_stateMutex;  // guards the callback state below
  int m_subBudget;
  std::set<std::string> m_subscribed;
  std::map<std::string, int64_t> m_subscriptionFeeds;
  std::string m_localDeviceId;
  std::string m_joinTime;
  std::string m_joinedRoomId;

  // Statistics, refreshed by getStatate.
  int64_t m_audioBytesReceived = 0;
  int64_t m_audioBytesSent = 0;
  int64_t m_videoBytesReceived = 0;
  int64_t m_videoBytesSent = 0;
  int32_t m_videoNack = 0;
  int32_t m_audioLatency = 0;
  int32_t m_videoLatency = 0;
  zarvo::lumo::MediaStats m_reportedAudio;
  zarvo::lumo::MediaStats m_reportedVideo;
  int64_t m_reportedFeedBytes = 0;  // published_video::fedBytes at getStatate
  int32_t m_reportedJoinMs = -1;
  // The decode check, when this user has one (made before its first join,
  // fed by the room's SDK thread).
  std::unique_ptr<DecodeCheck> m_decodeCheck;

  // The audio capturer last taken by any user.
  static std::atomic<zarvo::lumo::FakeAudioCapturer*> m_fakeAudio;
};

#endif  // LUMOBENCH_CLIENT_H_
