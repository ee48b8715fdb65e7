// What a Conference asks of each of its users, and how it makes them. The
// Conference knows its users only through this interface; Client (client.h)
// implements it and client.cc defines the two functions below, so that the
// room does not depend on the user's SDK wrappers and the user reaches its
// room only through IClientOwner.
#ifndef LUMOBENCH_CONFERENCE_USER_H_
#define LUMOBENCH_CONFERENCE_USER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "lumobench/conference/client_owner.h"
#include "lumobench/conference/user_cfg.h"
#include "lumobench/config/settings.h"
#include "lumobench/stats/stats_sample.h"

class IConferenceUser {
 public:
  virtual ~IConferenceUser() = default;

  // Creates the user's SDK objects and starts the join; the outcome reaches
  // the owner through IClientOwner::CallBackClientJoinStatus.
  virtual bool goJoin() = 0;
  // Tries the join again: 0 while retries are left, else an error code.
  virtual int reJoin() = 0;
  // Starts publishing what the role asks for.
  virtual bool importStart() = 0;
  // Leaves the room (closing it for everyone when `close`).
  virtual bool stopClient(bool close) = 0;

  // One imported video frame or audio chunk; see Client for the meanings.
  virtual bool inputVideoFrame(unsigned long timestamp, unsigned int fourcc, int width, int height,
                               const unsigned char* data, unsigned long length, int rotation,
                               bool keyFrame) = 0;
  virtual bool inputAudioFrame(unsigned long timestamp, int sampleRate, int channels,
                               const unsigned char* data, unsigned long length) = 0;

  // The room walks all its users for each video frame: it asks for a
  // user's first lines (prefetchObject, no call through the object) and
  // then, once they are in, for the lines its frame will touch.
  void prefetchObject() const {
    __builtin_prefetch(this);
    __builtin_prefetch(reinterpret_cast<const char*>(this) + 64);
  }
  virtual void prefetchForFrame() const = 0;

  virtual unsigned int index() const = 0;
  virtual std::string getuserid() const = 0;
  virtual std::string getpubvideoStreamname() const = 0;
  // The user's block of the test report, with fresh statistics.
  virtual std::string getStateInfo() = 0;
  // The user's statistics for the periodic series.
  virtual UserStatsReading statsReading(bool reported) = 0;
  // The published camera's device id; empty when it publishes none.
  virtual std::string localDeviceId() const = 0;
  // For each subscribed camera, the video fed to the publishers when it was
  // subscribed.
  virtual std::map<std::string, int64_t> subscriptionFeeds() const = 0;
  // The fed video when this user's first frame went out; -1 before it.
  virtual int64_t videoFeedStart() const = 0;
};

// What a new user of a room is given.
struct ConferenceUserSpec {
  unsigned int index = 0;
  std::string roomId;
  unsigned int statfreq = 0;
  BM::VideoQuality quality{};
  BM::UserCfg user;
  bool willPub = false;
  bool willSub = false;
  bool autoSubAudio = false;
  int subCount = 0;
  bool usedtls = false;
  bool dropData = false;
  bool avcMode = false;
  int minBitrateKbps = 0;
  int maxBitrateKbps = 0;
};

// A new user of the room `owner`, not yet joined.
std::unique_ptr<IConferenceUser> makeConferenceUser(IClientOwner& owner,
                                                    const ConferenceUserSpec& spec);
// Releases what the users of every room share (the process-wide fake audio
// capturer), once they are all stopped.
void releaseSharedUserMedia();

#endif  // LUMOBENCH_CONFERENCE_USER_H_
