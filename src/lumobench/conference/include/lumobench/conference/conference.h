// One room of the load test: decides each user's role from the room's
// budgets, owns the Clients, fans imported frames out to them, relays their
// join outcomes to its owner and removes users the service has given up.
//
// Owner. A Conference talks to its owner through IConferenceOwner
// (conference_owner.h), which the Benchmark implements; it knows its users
// only as IConferenceUser (conference_user.h), and they talk to it through
// IClientOwner (client_owner.h). The owner keeps the
// Conference in a std::shared_ptr (make_shared): when the last user leaves,
// onConferenceLeave may drop the owner's reference from inside a Conference
// call, and the Conference keeps itself alive until that call returns.
//
// Threads. toClinet, getConferstrInfo and stopConfernece come from the
// owner's thread (timers); startMediaInput from the owner, usually inside
// CallUserJoinReuslt; the frame inputs from the media reader threads;
// onClientLeave and CallBackClientJoinStatus from SDK threads, inside a
// user's callbacks. m_clientLock (recursive) guards the users.
//
// Tear-down. Stopping a user detaches its SDK listeners, and the SDK waits
// (for a bounded time only) for a callback of that user that is still
// running. So no user is torn down by a thread that holds a lock such a
// callback may wait for:
//  - stopConfernece and the destructor first mark the Conference stopping;
//    from then on every entry reachable from a callback (onClientLeave,
//    startMediaInput, CallBackClientJoinStatus) and the frame inputs give
//    up instead of waiting for m_clientLock;
//  - a user the service gave up is taken out of m_clientLock's map under
//    the lock and destroyed after it is released.
// The owner must follow the same rule: callbacks reach it through
// CallUserJoinReuslt, onConferenceLeave and appendReportInfo, so it must
// not hold a lock that these take (e.g. its conference-map mutex) while it
// calls stopConfernece or drops a Conference: take the Conferences out of
// its map under the mutex, then stop and release them without it.
//
// Adding. A new user is built and starts its join without m_clientLock;
// its join outcome or loss of connection can arrive before toClinet has
// added it, so those callbacks first wait (polling, giving up on a stop)
// until toClinet is done adding.
#ifndef LUMOBENCH_CONFERENCE_H_
#define LUMOBENCH_CONFERENCE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lumobench/conference/client_owner.h"
#include "lumobench/conference/conference_owner.h"
#include "lumobench/conference/conference_user.h"
#include "lumobench/config/settings.h"

class Conference : public std::enable_shared_from_this<Conference>, public IClientOwner {
 public:
  // The two trailing flags have no effect.
  Conference(unsigned int roomIndex, IConferenceOwner& owner, unsigned int statfreq,
             const BM::ConfCfg& cfg, bool, bool);
  // Destroys every user (each leaves the room).
  ~Conference();

  Conference(const Conference&) = delete;
  Conference& operator=(const Conference&) = delete;

  // A room given by id: user ids and names get the process id appended.
  void SetRoomId(std::string roomId);
  bool goCreateRoom();
  void onCreateRoomResult(const std::string& roomId, int result);

  // Creates and starts the join of user userCount + 1, or re-joins it when
  // it exists. False when the room is full (or being stopped).
  bool toClinet(int userCount);
  // Starts the media input of the user with that index and of every user
  // after it; the outputs end holding the id and published stream name of
  // the last of them.
  void startMediaInput(unsigned int userIndex, std::string& userId, std::string& videoName);

  // Asks for the lines a frame's walk starts with (the lock, the user
  // list), for a caller that walks many rooms; reads nothing.
  void prefetchForFrame() const {
    __builtin_prefetch(&m_clientLock);
    __builtin_prefetch(&m_clientList);
    __builtin_prefetch(&m_stopping);
  }
  bool inputVideoFrame(unsigned long timestamp, unsigned int fourcc, int width, int height,
                       const unsigned char* data, unsigned long length, int rotation,
                       bool keyFrame);
  // Offered to the users in order until one takes it; true either way.
  bool inputAudioFrame(unsigned long timestamp, int sampleRate, int channels,
                       const unsigned char* data, unsigned long length);

  // A user's connection was given up: the user is removed and destroyed.
  // True when it was removed here.
  bool onClientLeave(unsigned int userIndex) override;
  void CallBackClientJoinStatus(unsigned int userIndex, std::string userId, int result) override;

  // The room's block of the test report.
  std::string getConferstrInfo();
  // Appends every user's statistics for the periodic series (see
  // Client::statsReading). Nothing while the room is being stopped.
  void sampleUsers(bool reported, std::vector<UserStatsReading>& out);
  // Takes every user out of the room; the one with the highest index closes
  // it for everyone.
  void stopConfernece();
  static void stopFackAudioInstance();

  unsigned int roomIndex() const { return m_roomIndex; }
  std::string roomId() const;
  size_t userCount() const;
  // Runs `inspect` on the user with that index under the client lock. False
  // when there is no such user.
  bool withUser(unsigned int userIndex, const std::function<void(IConferenceUser&)>& inspect);

 private:
  // The video bytes `subscriber`'s subscriptions should have carried, from
  // the readings of its room's users; -1 when it subscribed to none of them.
  static double expectedVideoBytes(const IConferenceUser& subscriber,
                                   const std::map<std::string, const IConferenceUser*>& publishers,
                                   const std::map<unsigned int, const UserStatsReading*>& readings);
  using ClientLock = std::unique_lock<std::recursive_mutex>;
  // The client lock, unless the Conference is being stopped: then an
  // unowned lock, without waiting.
  ClientLock lockUnlessStopping();
  // Waits until no toClinet is adding a user, so that a user's first
  // callbacks, which may overtake its adding, find it in m_clients. False
  // (without waiting) once the Conference is being stopped.
  bool waitForUserAdding();
  // Waits until no earlier user of that index is still being destroyed: it
  // shares the SDK's room handle (same room and user id), which its
  // release would end under the new user. False once the Conference is
  // being stopped or after a bounded wait.
  bool waitForDeparture(unsigned int userIndex);
  // What toClinet finds for a user index, looked up under the client lock,
  // which also covers taking a user out and marking it departing.
  enum class Slot { kRejoined, kDeparting, kFree };
  Slot lookUpSlot(unsigned int userIndex);
  // Role of the next new user, drawn from the budgets.
  struct Role {
    bool pubAudio = false;
    bool willPub = false;
    bool willSub = false;
    bool autoSubAudio = false;
    int subCount = 0;
  };
  Role drawRole();

  unsigned int m_roomIndex;
  IConferenceOwner& m_owner;
  unsigned int m_statfreq;
  const BM::ConfCfg* m_cfg;

  mutable std::mutex m_idMutex;  // guards m_roomId and m_pid
  std::string m_roomId;
  int64_t m_pid = 0;

  // Held by toClinet from looking up the user until it is in m_clients
  // (never while m_clientLock is held).
  std::mutex m_addingLock;
  std::map<unsigned int, std::unique_ptr<IConferenceUser>> m_clients;
  mutable std::recursive_mutex m_clientLock;  // guards m_clients, m_clientList, m_leftUsers
  // m_clients in index order as a flat list, for the video frames that
  // walk it many times a second; emptied by every change and built again
  // by the next frame.
  std::vector<IConferenceUser*> m_clientList;
  // The report blocks of users the service dropped, as they were when they
  // left, so that the report still shows them.
  std::map<unsigned int, std::string> m_leftUsers;
  std::atomic<bool> m_stopping{false};

  // Indexes of users taken out of m_clients and not yet destroyed. A leaf
  // lock: nothing else is taken while m_departLock is held.
  std::mutex m_departLock;
  std::condition_variable m_departed;
  std::multiset<unsigned int> m_departing;

  // Touched only by toClinet.
  int m_videoBudget;
  int m_subUserBudget;
  int m_audioBudget;
  int m_autoSubAudioBudget;
  int m_ausersubvideo = 0;
  int m_ausersubvideomore = 0;
};

#endif  // LUMOBENCH_CONFERENCE_H_
