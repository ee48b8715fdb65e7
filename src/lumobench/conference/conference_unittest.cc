/*
 * Drives Conference and its Client users against an embedded service, from handing out roles
 * through joins, retries and media to the report and the removal of lost users. The fixture starts
 * a service and schedules a room, m_owner then adds conferences and joins users, and withClient
 * looks at a single user. Join outcomes, cameras and connection losses arrive on SDK threads, so
 * tests read what m_owner recorded or poll with waitUntil. A test that needs other service
 * parameters calls start again before it adds a conference, because a restart replaces both the
 * service and m_roomId.
 */
#include "lumobench/conference/conference.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "lumobench/testing/conference_testutil.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace {

// Starts the embedded service, optionally with fault parameters, and
// schedules one room.
class ConferenceTest : public testing::Test {
 protected:
  void SetUp() override { start(""); }

  void start(const std::string& params, const std::string& sdkLog = "") {
    // The old service is destroyed first, so that two embedded services never exist side by side;
    // assigning the new one directly would build it while the old one was still alive.
    m_service.reset();
    m_service = std::make_unique<EmbeddedService>(params, sdkLog);
    ASSERT_TRUE(m_service->ready()) << params;
    m_roomId = m_service->scheduleRoom();
    ASSERT_FALSE(m_roomId.empty());
  }
  // Restarts the service so that the next `count` join attempts fail.
  void failNextJoins(int count, const std::string& more = "") {
    // Attempts are numbered from 1 and the range includes both ends: after 7 attempts, a count of
    // 3 gives "join_errors=8-10". The counter is read before start, which destroys the service it
    // is read from. Call this before addConference, since m_roomId changes too.
    int next = m_service->joinAttempts() + 1;
    start("join_errors=" + std::to_string(next) + "-" + std::to_string(next + count - 1) + more);
  }

  // The owner is destroyed (stopping its rooms) before the service.
  std::unique_ptr<EmbeddedService> m_service;
  // Set by each start; a conference added before a restart would still carry the previous room's
  // id.
  std::string m_roomId;
  // Has to stay the last member: members are destroyed in reverse order of declaration, and that
  // is what stops the rooms while the service is still there.
  TestOwner m_owner;
};

// What one user should have drawn from the budgets. The cases fill it by position, so moving a
// field changes the meaning of every row without a compile error as long as the types still fit.
struct ExpectedRole {
  bool willPub;
  bool willSub;
  bool autoSubAudio;
  bool pubAudio;
  int subBudget;
};

// One set of room budgets and the roles expected from it, also filled by position. `name` becomes
// part of the test's name, so it must be unique and made of letters and digits. `users` holds one
// entry per user, in index order, and its size is checked against the room before the entries are
// used.
struct RoleCase {
  const char* name;
  int userCount;
  int pushMaxVideos;
  int pullMaxVideos;
  int pullMaxUsr;
  int pushMaxAudios;
  int autoMaxSubaudio;
  bool hasPcm;
  bool avcMode;
  std::vector<ExpectedRole> users;
};

class ConferenceRoleTest : public ConferenceTest, public testing::WithParamInterface<RoleCase> {};

// Roles are drawn while toClinet creates the users, so creating them in order is enough and no
// join outcome is awaited. The order matters: earlier users draw from the budgets first.
TEST_P(ConferenceRoleTest, BudgetsHandOutRolesToTheFirstUsers) {
  const RoleCase& c = GetParam();
  BM::ConfCfg cfg = defaultConfCfg();
  cfg.user_count = c.userCount;
  cfg.push_max_videos = c.pushMaxVideos;
  cfg.pull_max_videos = c.pullMaxVideos;
  cfg.pull_max_usr = c.pullMaxUsr;
  cfg.push_max_audios = c.pushMaxAudios;
  cfg.auto_max_subaudio = c.autoMaxSubaudio;
  cfg.has_pcm = c.hasPcm;
  cfg.isavcmod = c.avcMode;
  std::shared_ptr<Conference> conference = m_owner.addConference(1, cfg, m_roomId);
  // toClinet takes the number of users already there, so n = 0 creates user 1. User indexes start
  // at 1, hence the i + 1 below.
  for (int n = 0; n < c.userCount; ++n) ASSERT_TRUE(conference->toClinet(n));
  ASSERT_EQ(conference->userCount(), c.users.size());
  for (size_t i = 0; i < c.users.size(); ++i) {
    const ExpectedRole& expected = c.users[i];
    SCOPED_TRACE("user " + std::to_string(i + 1));
    ASSERT_TRUE(withClient(*conference, i + 1, [&](Client& client) {
      EXPECT_EQ(client.willPub(), expected.willPub);
      EXPECT_EQ(client.willSub(), expected.willSub);
      EXPECT_EQ(client.autoSubAudio(), expected.autoSubAudio);
      EXPECT_EQ(client.pubAudio(), expected.pubAudio);
      EXPECT_EQ(client.subBudget(), expected.subBudget);
    }));
  }
}

// pull_max_videos is shared out as evenly as possible, with the remainder going to the earlier
// users: 5 between two gives 3 and 2, 7 among three gives 3, 2 and 2, 1 between two gives 1 and 0.
// The other limits count users: in BudgetsRunOut a push_max_videos of 1 lets only user 1 publish.
// The last two cases cover limits that depend on another setting: pull_max_usr = 2 gives no
// willSub while pull_max_videos is 0, and push_max_audios = 2 gives no pubAudio without has_pcm.
INSTANTIATE_TEST_SUITE_P(
    Budgets, ConferenceRoleTest,
    testing::Values(
        // The flag defaults: both publish, 3 and 2 counted subscriptions,
        // only the first hears the room's audio automatically.
        RoleCase{"Defaults",
                 2,
                 5,
                 5,
                 0,
                 0,
                 1,
                 false,
                 false,
                 {{true, false, true, false, 3}, {true, false, false, false, 2}}},
        RoleCase{"SevenAmongThree",
                 3,
                 5,
                 7,
                 0,
                 0,
                 1,
                 false,
                 false,
                 {{true, false, true, false, 3},
                  {true, false, false, false, 2},
                  {true, false, false, false, 2}}},
        RoleCase{"MixedStreamOneSubscription",
                 2,
                 5,
                 1,
                 0,
                 0,
                 1,
                 false,
                 true,
                 {{true, false, true, false, 1}, {true, false, false, false, 0}}},
        RoleCase{"BudgetsRunOut",
                 2,
                 1,
                 4,
                 1,
                 1,
                 0,
                 true,
                 false,
                 {{true, true, false, true, 2}, {false, false, false, false, 2}}},
        RoleCase{"SubscribeToAllNeedsPullVideos",
                 2,
                 0,
                 0,
                 2,
                 0,
                 0,
                 false,
                 false,
                 {{false, false, false, false, 0}, {false, false, false, false, 0}}},
        RoleCase{"AudioNeedsPcm",
                 2,
                 0,
                 0,
                 0,
                 2,
                 0,
                 false,
                 false,
                 {{false, false, false, false, 0}, {false, false, false, false, 0}}}),
    [](const testing::TestParamInfo<RoleCase>& info) { return info.param.name; });

// Both conferences use the same room and the same user index, so only the process id keeps their
// user ids apart. For room 4711 and process 88 the ids are userid-4711-1 and userid-4711-1-88.
TEST_F(ConferenceTest, UserIdsCarryTheRoomIdAndTheProcessIdForAGivenRoom) {
  LogCapture log;
  std::shared_ptr<Conference> scheduled = m_owner.addConference(1, defaultConfCfg(), m_roomId);
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  std::string expected = "userid-" + m_roomId + "-1";
  EXPECT_TRUE(log.has(google::GLOG_INFO, "[Room] Create client :1 userid=" + expected +
                                             " username=username-" + m_roomId + "-1"));
  withClient(*scheduled, 1, [&](Client& client) { EXPECT_EQ(client.getuserid(), expected); });

  std::shared_ptr<Conference> given = m_owner.addConference(2, defaultConfCfg(), "");
  // Comes before the join because the user takes its id from the room when it is created.
  given->SetRoomId(m_roomId);
  ASSERT_EQ(m_owner.joinUser(2, 0), 0);
  std::string pid = std::to_string(getpid());
  withClient(*given, 1,
             [&](Client& client) { EXPECT_EQ(client.getuserid(), expected + "-" + pid); });
}

// Whether the room is full is judged by the argument, not by the users present: this room is
// empty, yet toClinet(2) asks for a third user where two are configured and is refused.
TEST_F(ConferenceTest, FullRoomCreatesNobody) {
  LogCapture log;
  std::shared_ptr<Conference> conference = m_owner.addConference(1, defaultConfCfg(), m_roomId);
  EXPECT_FALSE(conference->toClinet(2));
  EXPECT_FALSE(conference->toClinet(5));
  EXPECT_TRUE(log.has(google::GLOG_ERROR, "[Room] all user is joined .start,usercount=2,2"));
  EXPECT_EQ(conference->userCount(), 0u);
}

TEST_F(ConferenceTest, CreateRoomGoesToTheOwnerAndAFailureKeepsNoId) {
  LogCapture log;
  std::shared_ptr<Conference> conference = m_owner.addConference(3, defaultConfCfg(), "");
  EXPECT_TRUE(conference->goCreateRoom());
  // The id handed over with an error code must not be stored, even though it is not empty. A later
  // success on the same conference still sets the id, so a failure is not final.
  conference->onCreateRoomResult("ignored", zarvo::lumo::kLumoErrScheduleRefused);
  EXPECT_EQ(conference->roomId(), "");
  EXPECT_TRUE(log.has(google::GLOG_ERROR,
                      "[Room]Failed to create room (201:" +
                          Engine::getErrorMessage(zarvo::lumo::kLumoErrScheduleRefused) + ")"));
  conference->onCreateRoomResult("4711", 0);
  EXPECT_EQ(conference->roomId(), "4711");
  EXPECT_TRUE(log.has(google::GLOG_INFO, "[Room]create room success ,roomId=4711"));
}

TEST_F(ConferenceTest, RefusedJoinIsRetriedThreeTimesThenAnswers2020) {
  BM::ConfCfg cfg = defaultConfCfg();
  // Two publishing slots make the check at the end meaningful: if each re-join drew a role again,
  // user 1 would use up both and user 2 would get none.
  cfg.push_max_videos = 2;
  // Four failures cover the first attempt and the three retries that kRejoinLimit allows.
  failNextJoins(4);
  LogCapture log;
  std::shared_ptr<Conference> conference = m_owner.addConference(1, cfg, m_roomId);
  int refused = zarvo::lumo::kLumoErrJoinRefused;
  EXPECT_EQ(m_owner.joinUser(1, 0), refused);
  std::string warning = "[Clinet ]" + m_roomId + ":1 join " + m_roomId + " failed (" +
                        std::to_string(refused) + " : " + Engine::getErrorMessage(refused) + ")";
  EXPECT_TRUE(log.has(google::GLOG_WARNING, warning)) << warning;
  // User 1 exists by now, so the same call re-joins it instead of creating another user.
  for (int retry = 0; retry < 3; ++retry) EXPECT_EQ(m_owner.joinUser(1, 0), refused);

  // Noted before the fourth retry, to show afterwards that an exhausted reJoin answers by itself
  // without asking the service.
  int attempts = m_service->joinAttempts();
  withClient(*conference, 1, [&](Client& client) {
    EXPECT_EQ(client.reJoin(), Client::kRejoinExhausted);
    EXPECT_FALSE(client.joined());
    // Frames before a successful join are refused.
    std::vector<unsigned char> frame = fakeH264Frame(500);
    EXPECT_FALSE(client.inputVideoFrame(0, zarvo::lumo::kFourccH264, 640, 480, frame.data(),
                                        frame.size(), 0, true));
    EXPECT_FALSE(client.inputAudioFrame(0, 16000, 1, frame.data(), 320));
    EXPECT_FALSE(client.importStart());
  });
  EXPECT_EQ(m_service->joinAttempts(), attempts);
  EXPECT_TRUE(log.has(google::GLOG_INFO, "[Clinet ]Client roomid:id:uid:" + m_roomId +
                                             ",1,userid-" + m_roomId +
                                             "-1 rejoin 3 times,but still failed ,do not try "
                                             "again. "));
  EXPECT_TRUE(log.has(google::GLOG_WARNING, "  not join."));
  // Re-joins took nothing from the budgets: the second user still gets
  // the second publishing slot.
  ASSERT_TRUE(conference->toClinet(1));
  // toClinet(1) above created user 2, which takes the slot that user 1's retries left alone.
  withClient(*conference, 2, [](Client& client) { EXPECT_TRUE(client.willPub()); });
  for (const auto& outcome : m_owner.outcomes()) EXPECT_EQ(outcome.userIndex, 1u);
}

TEST_F(ConferenceTest, RetryAfterARefusalJoinsAndIsReported) {
  failNextJoins(1);
  std::shared_ptr<Conference> conference = m_owner.addConference(1, defaultConfCfg(), m_roomId);
  EXPECT_EQ(m_owner.joinUser(1, 0), zarvo::lumo::kLumoErrJoinRefused);
  // A refusal is recorded as an outcome but adds nothing to the report; only a successful join
  // writes a line.
  EXPECT_EQ(m_owner.report(), "");
  EXPECT_EQ(m_owner.joinUser(1, 0), 0);
  // The label "id:uid:time" runs straight into the values, so "time1" is the end of the label
  // followed by user index 1. regex_match has to cover the whole text, which also proves that the
  // report holds exactly one line.
  std::regex line("\\[clinet\\] join success ==>id:uid:time1,userid-" + m_roomId +
                  "-1,\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d:\\d{3}\r\n");
  EXPECT_TRUE(std::regex_match(m_owner.report(), line)) << m_owner.report();
  std::vector<TestOwner::JoinOutcome> outcomes = m_owner.outcomes();
  // Entry 0 is the refusal and entry 1 the successful retry.
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[1].roomIndex, 1u);
  EXPECT_EQ(outcomes[1].uid, "userid-" + m_roomId + "-1");
  EXPECT_EQ(outcomes[1].roomId, m_roomId);
  withClient(*conference, 1, [](Client& client) { EXPECT_TRUE(client.joined()); });
}

TEST_F(ConferenceTest, ReportBlockShowsEveryUserWithItsStatistics) {
  std::shared_ptr<Conference> conference = m_owner.addConference(1, defaultConfCfg(), m_roomId);
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  ASSERT_EQ(m_owner.joinUser(1, 1), 0);
  // Both publish; the second subscribes to the first's camera.
  ASSERT_TRUE(waitUntil([&] {
    // Subscribing happens in a camera callback on the SDK thread, some time after the join has
    // been answered, so it has to be polled for.
    bool subscribed = false;
    withClient(*conference, 2, [&](Client& client) { subscribed = !client.subscribed().empty(); });
    return subscribed;
  }));
  std::vector<unsigned char> frame = fakeH264Frame(3000);
  // A new frame is fed on every poll, so the test does not depend on one particular frame getting
  // through to the subscriber.
  bool received = waitUntil([&] {
    m_owner.feedVideo(frame, 0, 640, 480, zarvo::lumo::kFourccH264);
    zarvo::lumo::MediaStats stats;
    withClient(*conference, 2, [&](Client& client) { stats = client.room()->getVideoStats(); });
    return stats.bytes_received > 0;
  });
  ASSERT_TRUE(received);

  // Opened only now, so that the two statistics lines counted below, one per user, come from this
  // single report call.
  LogCapture log;
  std::string info = conference->getConferstrInfo();
  std::string time = "\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d:\\d{3}";
  // Builds the pattern for one user's block. The caller passes the patterns for the video bytes
  // sent and received, because these differ between users; audio must be exactly 0 since the
  // default role publishes none. `[^\r]*` skips the middle of the "seen" line without running into
  // the next line.
  auto user = [&](int i, const std::string& videoSend, const std::string& videoReceive) {
    std::string id = m_roomId + "-" + std::to_string(i);
    return "\\|--\\[client:" + std::to_string(i) + "\\] userid = userid-" + id +
           " username = username-" + id + " join time = " + time +
           "\r\n\\|----\\[audio\\] recive:0B,send:0B,latency:0\r\n"
           "\\|----\\[video\\] recive:" +
           videoReceive + "B,send:" + videoSend + "B,nack:\\d+,latency:\\d+\r\n" +
           "\\|----\\[seen\\] frames:\\d+,key:\\d+,fps:[\\d.]+,freezes:\\d+,[^\r]*,join:\\d+ms,"
           "latency p50:[\\d.]+ms,p95:[\\d.]+ms,p99:[\\d.]+ms\r\n"
           // The embedded service drops nothing and asks for no key frame.
           "\\|----\\[packets\\] send dropped:0 of [1-9]\\d*,receive dropped:0,pli sent:0\r\n";
  };
  // Only what the wait above established must be non-zero: what user 1 sent and what user 2
  // received. The opposite direction may still be 0 when the report is taken.
  std::regex block("\\[conference:1\\] user size = 2\r\n" + user(1, "[1-9]\\d*", "\\d+") +
                   user(2, "\\d+", "[1-9]\\d*"));
  EXPECT_TRUE(std::regex_match(info, block)) << info;
  EXPECT_EQ(log.count(google::GLOG_INFO, " room statistics: bps_received="), 2);
  EXPECT_EQ(log.count(google::GLOG_INFO, " room statistics: audio recive="), 2);
}

TEST_F(ConferenceTest, AudioGoesToTheFirstUserThatPublishesIt) {
  BM::ConfCfg cfg = defaultConfCfg();
  cfg.has_pcm = true;
  // One audio slot among three users, so user 1 is the only publisher.
  cfg.push_max_audios = 1;
  cfg.user_count = 3;
  std::shared_ptr<Conference> conference = m_owner.addConference(1, cfg, m_roomId);
  for (int n = 0; n < 3; ++n) ASSERT_EQ(m_owner.joinUser(1, n), 0);
  std::vector<unsigned char> chunk(320, 0);
  zarvo::lumo::FakeAudioCapturer* capturer = zarvo::lumo::FakeAudioCapturer::Instance();
  // The capturer is shared by the whole process and may have counted packets before, so only the
  // increase is compared.
  long long before = capturer->encodedPackets();
  // With 16-bit mono samples, 320 bytes at 16000 Hz are 160 samples or 10 ms, which matches the
  // timestamp step. Ten chunks make 100 ms of sound, of which at least four encoded packets are
  // expected.
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(conference->inputAudioFrame(i * 10, 16000, 1, chunk.data(), 320));
  EXPECT_TRUE(waitUntil([&] { return capturer->encodedPackets() >= before + 4; }));
  // The conference answers true whether or not a user took the chunk, so each user is asked
  // directly to find out who does.
  for (unsigned int i = 1; i <= 3; ++i) {
    withClient(*conference, i, [&](Client& client) {
      EXPECT_EQ(client.inputAudioFrame(0, 16000, 1, chunk.data(), 320), i == 1) << i;
    });
  }
  // Destroys the process-wide capturer so that it does not outlive this test; `capturer` must not
  // be used after this.
  Conference::stopFackAudioInstance();
}

// Without has_pcm no user gets the audio role. The conference still answers true, so a caller
// cannot tell from it that the chunk went nowhere; the user's own false shows it.
TEST_F(ConferenceTest, AudioWithoutPublisherIsTakenByNobody) {
  std::shared_ptr<Conference> conference = m_owner.addConference(1, defaultConfCfg(), m_roomId);
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  std::vector<unsigned char> chunk(320, 0);
  EXPECT_TRUE(conference->inputAudioFrame(0, 16000, 1, chunk.data(), chunk.size()));
  withClient(*conference, 1, [&](Client& client) {
    EXPECT_FALSE(client.inputAudioFrame(0, 16000, 1, chunk.data(), chunk.size()));
  });
}

TEST_F(ConferenceTest, GivenUpUsersAreRemovedAndTheLastOneTellsTheOwnerOnce) {
  TempDir dir;
  start("drop_after_ms=400", dir.file("sdk.log"));
  LogCapture log;
  std::shared_ptr<Conference> conference = m_owner.addConference(1, defaultConfCfg(), m_roomId);
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  ASSERT_EQ(m_owner.joinUser(1, 1), 0);
  std::weak_ptr<Conference> watched = conference;
  // Gives up the test's own reference, since otherwise `watched` could not expire once the owner
  // lets go of the conference.
  conference.reset();
  ASSERT_TRUE(waitUntil([&] { return m_owner.leaveNotices(1) > 0; }));
  // Let any further notice arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(m_owner.leaveNotices(1), 1);
  EXPECT_EQ(m_owner.conferenceCount(), 0u);
  // The owner drops its reference from inside a conference call, and the conference keeps itself
  // alive until that call returns. Expiry therefore shows that the call has ended and that nothing
  // else still holds the room.
  EXPECT_TRUE(watched.expired());
  for (int i = 1; i <= 2; ++i) {
    std::string id = std::to_string(i);
    EXPECT_TRUE(log.has(google::GLOG_ERROR, "[Clinet ] " + m_roomId + ":" + id +
                                                " disconnected from mcu, quiting uid=userid-" +
                                                m_roomId + "-" + id));
    EXPECT_TRUE(log.has(google::GLOG_ERROR, "[Room] Client " + id + " is leaving."));
  }
  // Each user was torn down from inside its own callback, which the SDK
  // does not wait for.
  EXPECT_EQ(readFile(dir.file("sdk.log")).find("detached while a call-back is still running"),
            std::string::npos);
}

class MixedStreamTest : public ConferenceTest, public testing::WithParamInterface<bool> {};

TEST_P(MixedStreamTest, OnlyMixedStreamModeSubscribesToTheMixer) {
  bool avcMode = GetParam();
  TempDir records;
  start("record_dir=" + records.path());
  LogCapture log;
  BM::ConfCfg cfg = defaultConfCfg();
  // Two subscriptions shared by two users leave one each, so in either mode exactly one device is
  // expected per user.
  cfg.pull_max_videos = 2;
  cfg.isavcmod = avcMode;
  std::shared_ptr<Conference> conference = m_owner.addConference(1, cfg, m_roomId);
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  ASSERT_EQ(m_owner.joinUser(1, 1), 0);
  // User 2 joined last, so the name recorded last is that of its camera stream; the mixer is
  // started with it.
  std::string videoName = m_owner.lastMediaInput().second;
  ASSERT_EQ(videoName, m_roomId + "-videocam-2");

  // Each user sees the other's camera; then the mixer's.
  auto cameras = [&](unsigned int user) {
    // Copied under the client lock, so the callers can go through the list while SDK callbacks go
    // on changing the original.
    std::deque<VideoInfo> seen;
    withClient(*conference, user, [&](Client& client) { seen = client.video()->remoteCameras(); });
    return seen;
  };
  // The mixer starts only after both users have seen each other. This fixes the order in which
  // cameras are added, which the checks below rely on when they take entry 0 as the peer and entry
  // 1 as the mixer.
  ASSERT_TRUE(waitUntil([&] { return cameras(1).size() == 1 && cameras(2).size() == 1; }));
  std::string userIds = "userid-" + m_roomId + "-2";
  std::string file;
  m_service->engine().startMixrecord(1, m_roomId, videoName, userIds, file);
  ASSERT_TRUE(waitUntil([&] { return cameras(1).size() == 2 && cameras(2).size() == 2; }));

  for (unsigned int user = 1; user <= 2; ++user) {
    std::deque<VideoInfo> seen = cameras(user);
    const VideoInfo& peer = seen[0];
    const VideoInfo& mixer = seen[1];
    EXPECT_EQ(mixer.userName, Client::kMixerUserName);
    std::set<std::string> subscribed;
    withClient(*conference, user, [&](Client& client) { subscribed = client.subscribed(); });
    // In mixed-stream mode the peer's camera, though seen first, must not use up the single
    // subscription; otherwise none would be left for the mixer.
    EXPECT_EQ(subscribed, std::set<std::string>{avcMode ? mixer.deviceId : peer.deviceId})
        << "user " << user;
  }
  if (avcMode) {
    EXPECT_TRUE(
        log.has(google::GLOG_INFO, "[Clinet ]  avc mode" + m_roomId + ":1 3 subscribe video "));
  }
  std::string room = m_roomId;
  m_service->engine().stopMixrecord(2, room);
}

INSTANTIATE_TEST_SUITE_P(Modes, MixedStreamTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "MixedStream" : "AllStreams";
                         });

// The Benchmark asks for the next user without holding its conference map
// mutex, so a join outcome may arrive while toClinet is still adding the
// user. The outcome must still find the user and start its media.
TEST_F(ConferenceTest, JoinAnsweredAtOnceStillStartsTheUsersMedia) {
  // Without latency the join answer comes as early as possible, which gives it the best chance to
  // overtake toClinet.
  start("latency_ms=0");
  BM::ConfCfg cfg = defaultConfCfg();
  // Each user added is another chance to hit that overlap, so the room is larger than the default
  // two.
  cfg.user_count = 16;
  std::shared_ptr<Conference> conference = m_owner.addConference(1, cfg, m_roomId);
  // Frames flow meanwhile, as they do once the first user has joined.
  std::vector<unsigned char> frame = fakeH264Frame(1000);
  // Stops and joins the feeding thread on every way out of the test, including the early return of
  // a failed ASSERT; destroying a std::thread that is still joinable would end the process.
  // Declared after `frame`, it is destroyed first, so the thread never reads a freed buffer. The
  // thread must be started right after the declaration, since join fails on one that was never
  // started.
  struct Reader {
    std::atomic<bool> feeding{true};
    std::thread thread;
    ~Reader() {
      feeding = false;
      thread.join();
    }
  } reader;
  reader.thread = std::thread([&] {
    while (reader.feeding) m_owner.feedVideo(frame, 0, 640, 480, zarvo::lumo::kFourccH264);
  });
  // Users are added one at a time, each awaited before the next. The count passed to
  // waitForOutcomes is cumulative, so n + 1 means that this user's answer is in as well.
  for (int n = 0; n < cfg.user_count; ++n) {
    SCOPED_TRACE("user " + std::to_string(n + 1));
    ASSERT_TRUE(conference->toClinet(n));
    ASSERT_TRUE(m_owner.waitForOutcomes(n + 1));
    EXPECT_EQ(m_owner.outcomes().back().result, 0);
    // The user whose media was started last must be the one that has just joined. If its outcome
    // had failed to find it in the room, an earlier user's id, or none for the first, would still
    // stand here.
    EXPECT_EQ(m_owner.lastMediaInput().first, m_owner.outcomes().back().uid);
    withClient(*conference, n + 1, [](Client& client) { EXPECT_TRUE(client.importing()); });
  }
}

}  // namespace
