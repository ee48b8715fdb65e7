// The conductor of a load test: starts the conferencing engine, creates the
// rooms one after another (or adopts one existing room), joins the users
// one at a time, starts the media readers after the first join, optionally
// starts mixed recording when a room is full, and ends the run (report,
// readers, rooms, main loop) on its duration, a signal, an engine failure,
// used-up retries or when every room has been left.
//
// Threads. Timer callbacks run on the SDK main thread; engine results and
// the Conferences' callbacks on SDK threads; the media readers and the
// signal watcher on threads of their own. The creation and join cycles are
// strictly one request at a time, so their counters are never written by
// two threads at once; each is atomic so that the threads see each other's
// writes. quit() may run on any of these threads; only the first call acts.
//
// Locks. m_confMutex guards the room maps and is held only to look rooms up
// or change the maps (the video reader takes the rooms of a frame under it
// and serves them without it; the audio reader offers its chunk under it,
// and Conference and Client take their own locks below it). No Conference is
// stopped or dropped while it is held: a user's SDK callback may be waiting
// for it, and the SDK waits for such callbacks when a user is torn down.
// m_importMutex guards the two readers; m_roomIdsMutex the room ids and the
// mixed-recording lists. None is held while another of them is taken.
#ifndef LUMOBENCH_BENCHMARK_H_
#define LUMOBENCH_BENCHMARK_H_

#include <zarvo/lumo/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_sink.h"
#include "lumobench/app/signal_watcher.h"
#include "lumobench/conference/conference.h"
#include "lumobench/conference/conference_owner.h"
#include "lumobench/config/settings.h"
#include "lumobench/media/audio_thread_importer.h"
#include "lumobench/media/media_input.h"
#include "lumobench/media/video_thread_importer.h"
#include "lumobench/report/run_statistics.h"
#include "lumobench/report/run_summary.h"

class Benchmark : public IEngineSink, public IConferenceOwner, public IMediaInput {
 public:
  // Attempts of a room creation (after a success) and of a join (after a
  // successful join, and when the join cycle starts).
  static constexpr int kCreateRetries = 5;
  static constexpr int kJoinRetries = 3;

  // Users and published video stream names of a room, ":"-separated.
  struct uvname {
    std::string userids;
    std::string videonames;
  };

  Benchmark();
  ~Benchmark() override;

  Benchmark(const Benchmark&) = delete;
  Benchmark& operator=(const Benchmark&) = delete;

  // Parses the settings from the command-line flags.
  bool prepare();
  // The media files the run publishes can be read: regular, readable and
  // not empty, and a record file whose first frame record is whole. Logs
  // and prints the file and the reason otherwise.
  bool checkInputFiles() const;
  // The conversion run: with a media file named, converts it into the raw
  // record file and returns true (whatever the outcome); false otherwise.
  bool convert();
  // Starts the engine and installs the signal reaction. The outcome of the
  // start-up arrives through onInitResult.
  bool init();
  // After the main loop: stops and deletes the engine.
  void uninit();
  // The process status after the run: 0 when it passed, 1 when it ran and
  // failed, 255 when it could not be set up (or never ended in order).
  int exitStatus() const;
  // The end summary's table and, last, the verdict line, on the console.
  void printVerdict() const;

  // IEngineSink, on SDK threads.
  void onInitResult(int result) override;
  void onScheduleResult(unsigned int callId, int result, const std::string& roomId) override;

  // IConferenceOwner.
  bool createRoom(unsigned int roomIndex) override;
  void CallUserJoinReuslt(unsigned int roomIndex, unsigned int userIndex, std::string uid,
                          std::string roomId, int result) override;
  bool onConferenceLeave(unsigned int roomIndex) override;
  void appendReportInfo(const char* data, int len) override;

  // IMediaInput, on the media reader threads: video goes to every room of
  // the share, audio to the first room that takes it.
  void inputVideoData(const RoomShare& share, unsigned long timestamp, unsigned int fourcc,
                      int width, int height, const unsigned char* data, unsigned long length,
                      int rotation, bool keyFrame) override;
  void inputAudioData(unsigned long timestamp, int sampleRate, int channels,
                      const unsigned char* data, unsigned long length) override;

  // Timer callbacks: room creation, join cycle, end of the duration (also
  // the reaction to SIGINT and SIGTERM).
  void timeoutCreatRoom();
  void timeoutJoinRoom();
  void timeout();

  bool goConference();
  bool goConferenceRoom(const std::string& roomId);
  void CallScheduleResult(unsigned int roomIndex, int result);
  void startImport();
  // Writes the report, stops the readers and rooms and ends the main loop.
  void quit();
  void finish();

  // The end block of the test report.
  void LocalTestReport();
  void appendStatusdata(const std::string& path, const char* data, int len);

  const BM::Settings& settings() const { return m_settings; }
  // When the first room was started (ms since the epoch, after any
  // --start_at wait); 0 before that.
  int64_t startedAtMs() const { return m_startedAtMs; }
  // What this process runs of the test: its rooms, and the users it joins
  // to each (with --roomid, its share of that room's users).
  int roomCount() const;
  int usersPerRoom() const;
  int64_t usersTarget() const;

 private:
  std::shared_ptr<Conference> findConference(unsigned int roomIndex);
  // Rooms keep the index they have in the whole test, so that the shards'
  // reports name each room once; the cycles count this shard's rooms and
  // users by position (from 0).
  unsigned int roomIndexAt(int position) const;
  int roomPosition(unsigned int roomIndex) const;
  int userIndexAt(int position) const;
  int userPosition(unsigned int userIndex) const;
  // The rest of the engine's start once any --start_at time has come.
  void beginRun();
  void appendReport(const std::string& text);
  // The end summary from the report's readings: kept for the verdict and
  // written beside the report.
  void writeSummary();
  SummaryInputs summaryInputs(std::vector<UserStatsReading> users);
  zarvo::lumo::RoomInfo roomRequest(unsigned int roomIndex) const;
  void startJoinCycle();
  void cancelTimer(std::atomic<unsigned long>& id);
  std::vector<std::string> roomIds();
  // Every user's statistics, for the statistics over time.
  std::vector<UserStatsReading> readUserStats(bool reported);
  // Bookkeeping of a room's users for mixed recording; returns the room's
  // lists so far.
  uvname addMixUser(const std::string& roomId, const std::string& userId,
                    const std::string& videoName);

  BM::Settings m_settings;
  std::unique_ptr<Engine> m_engine;
  std::atomic<unsigned int> m_callid{0};

  std::mutex m_confMutex;  // guards the room maps below
  std::map<unsigned int, std::shared_ptr<Conference>> m_conferences;
  std::map<unsigned int, std::shared_ptr<Conference>> m_scheduled;
  // Stopped at the end of the run; kept until uninit, since the user whose
  // callback ended the run may still be inside it.
  std::vector<std::shared_ptr<Conference>> m_stopped;
  // Rooms whose every user was dropped: kept for the report, which still
  // shows them and their users.
  std::map<unsigned int, std::shared_ptr<Conference>> m_leftRooms;
  // The rooms in m_conferences as a flat list for the video reader, which
  // walks them for every frame; null after a change until the next frame
  // builds it again. An old list is released outside m_confMutex, since it
  // may hold the last reference to a room.
  using RoomList = std::vector<std::pair<unsigned int, std::shared_ptr<Conference>>>;
  std::shared_ptr<const RoomList> m_roomList;

  std::atomic<unsigned long> m_durationTimer{0};
  std::atomic<unsigned long> m_startTimer{0};  // the wait for --start_at
  std::atomic<int64_t> m_startedAtMs{0};
  std::chrono::steady_clock::time_point m_startedSteady{};  // set with m_startedAtMs
  std::atomic<bool> m_setupFailed{false};                   // the engine could not start
  // Written once by quit, read by main after the main loop.
  std::optional<RunSummary> m_summary;
  std::atomic<bool> m_startInput{true};
  std::atomic<int> m_retryCount{kCreateRetries};
  std::atomic<unsigned long> m_createRoomTimer{0};
  // Rooms created so far during creation; during joining the 0-based index
  // of the room being filled.
  std::atomic<int> m_startroom{0};
  std::atomic<unsigned long> m_joinTimer{0};
  std::atomic<int> m_startUser{0};  // users handled in the room being filled
  std::atomic<bool> m_creatingRoom{false};
  std::atomic<bool> m_joiningUser{false};
  std::atomic<bool> m_quitting{false};
  std::atomic<bool> m_allJoined{false};
  std::atomic<bool> m_joinCycleStarted{false};  // every room exists (or one was given)

  std::mutex m_importMutex;  // guards the two readers
  std::unique_ptr<audioThreadImporter> m_audioImporter;
  std::unique_ptr<videoThreadImporter> m_videoImporter;

  std::mutex m_roomIdsMutex;  // guards m_roomIds and m_mixUsers
  std::vector<std::string> m_roomIds;
  std::map<std::string, uvname> m_mixUsers;

  // Created by init, started when the engine is ready, stopped by quit.
  std::unique_ptr<RunStatistics> m_statistics;

  SignalWatcher m_signals;
};

// The one Benchmark of the process, null when there is none.
extern Benchmark* g_bech;
// Set at the first successful join of the process and never reset.
extern std::atomic<bool> g_has_successuser;

#endif  // LUMOBENCH_BENCHMARK_H_
