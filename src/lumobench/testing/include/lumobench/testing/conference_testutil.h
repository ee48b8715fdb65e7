// Test helpers for the conference simulation: an owner that drives
// Conferences the way the Benchmark does (the embedded service itself is in
// testsupport/embedded_service.h).
#ifndef LUMOBENCH_CONFERENCE_TESTUTIL_H_
#define LUMOBENCH_CONFERENCE_TESTUTIL_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumobench/conference/client.h"
#include "lumobench/conference/conference.h"
#include "lumobench/conference/conference_owner.h"
#include "lumobench/config/settings.h"
#include "testsupport/embedded_service.h"

// Runs `inspect` on the room's user with that index as the Client every
// user of a room is. False when there is no such user.
bool withClient(Conference& conference, unsigned int userIndex,
                const std::function<void(Client&)>& inspect);

// Drives Conferences like the Benchmark: keeps them in a map under a mutex,
// answers a successful join with startMediaInput under that mutex, fans
// frames out under it, forgets a room when told it is empty, and stops
// every room without holding the mutex.
class TestOwner : public IConferenceOwner {
 public:
  struct JoinOutcome {
    unsigned int roomIndex;
    unsigned int userIndex;
    std::string uid;
    std::string roomId;
    int result;
  };

  explicit TestOwner(bool startMediaOnJoin = true) : m_startMediaOnJoin(startMediaOnJoin) {}
  ~TestOwner() override;

  // The configuration is copied and kept for the owner's life.
  std::shared_ptr<Conference> addConference(unsigned int roomIndex, const BM::ConfCfg& cfg,
                                            const std::string& roomId);
  std::shared_ptr<Conference> conference(unsigned int roomIndex);
  size_t conferenceCount();

  // Creates user n + 1 of the room and waits for its join outcome. Returns
  // the outcome, or -1 when none came in time.
  int joinUser(unsigned int roomIndex, int n,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `count` join outcomes have arrived in total.
  bool waitForOutcomes(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::vector<JoinOutcome> outcomes();
  int leaveNotices(unsigned int roomIndex);
  std::string report();
  // What startMediaInput answered for the last successful join.
  std::pair<std::string, std::string> lastMediaInput();

  void feedVideo(const std::vector<unsigned char>& frame, unsigned long timestamp, int width,
                 int height, unsigned int fourcc);
  void feedAudio(const std::vector<unsigned char>& chunk, unsigned long timestamp);
  // Stops every room and drops them, like the end of a run.
  void stopAll();

  bool createRoom(unsigned int roomIndex) override;
  void CallUserJoinReuslt(unsigned int roomIndex, unsigned int userIndex, std::string uid,
                          std::string roomId, int result) override;
  bool onConferenceLeave(unsigned int roomIndex) override;
  void appendReportInfo(const char* data, int len) override;

 private:
  bool m_startMediaOnJoin;
  std::vector<std::unique_ptr<BM::ConfCfg>> m_configs;  // only added to
  std::mutex m_confMutex;  // guards m_conferences, like the Benchmark's
  std::map<unsigned int, std::shared_ptr<Conference>> m_conferences;

  std::mutex m_mutex;  // guards the records below
  std::condition_variable m_changed;
  std::vector<JoinOutcome> m_outcomes;
  std::map<unsigned int, int> m_leaveNotices;
  std::vector<unsigned int> m_createRequests;
  std::string m_report;
  std::pair<std::string, std::string> m_lastMediaInput;
};

// A room configuration with the flag defaults.
BM::ConfCfg defaultConfCfg();

#endif  // LUMOBENCH_CONFERENCE_TESTUTIL_H_
