/*
 * Exercises Client against an embedded service, mostly through the Conference and the TestOwner
 * that hold it. The fixture starts the service and schedules a room; a test then creates the
 * conference, joins users and starts their media input as it needs. Joined users are looked up by
 * an index from 1, while joinUser counts from 0. Much of what is checked arrives through
 * callbacks, hence the waits, and many checks compare exact log texts, so rewording a message in
 * Client breaks tests here.
 */
#include "lumobench/conference/client.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "lumobench/conference/conference.h"
#include "lumobench/testing/conference_testutil.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace {

// A room whose users start their media input only when the test says so.
class ClientTest : public testing::Test {
 protected:
  // Starts a service with default parameters. A test that needs others calls start() again, before
  // it creates its conference, and gets a new service and a new room.
  void SetUp() override { start(""); }

  void start(const std::string& params, const std::string& sdkLog = "") {
    m_service.reset();  // one engine per process
    m_service = std::make_unique<EmbeddedService>(params, sdkLog);
    ASSERT_TRUE(m_service->ready());
    m_roomId = m_service->scheduleRoom();
    ASSERT_FALSE(m_roomId.empty());
  }
  // The conference is always number 1, which is the first argument of joinUser and leaveNotices in
  // the tests.
  std::shared_ptr<Conference> room(const BM::ConfCfg& cfg) {
    return m_owner.addConference(1, cfg, m_roomId);
  }
  // Runs `f` on user `index` of the room.
  void on(unsigned int index, const std::function<void(Client&)>& f) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with whatever
    // values it had.
    ASSERT_TRUE(withClient(*m_owner.conference(1), index, f)) << "no user " << index;
  }
  // A missing user counts as not published, so this can be polled without failing the test.
  bool published(unsigned int index) {
    bool done = false;
    withClient(*m_owner.conference(1), index,
               [&](Client& client) { done = !client.video()->streamIds().empty(); });
    return done;
  }
  // Starts the media input of user 1 and waits until its camera is published.
  void publishUser1(Conference& conference) {
    std::string userId;
    std::string videoName;
    conference.startMediaInput(1, userId, videoName);
    ASSERT_TRUE(waitUntil([&] { return published(1); }));
  }

  std::unique_ptr<EmbeddedService> m_service;
  std::string m_roomId;
  // Declared after the service and so destroyed before it: the conferences and their users go
  // while the engine still exists.
  TestOwner m_owner{false};
};

TEST_F(ClientTest, MediaInputBeforeTheJoinSucceedsIsRefused) {
  // The latency keeps the join pending long enough to reach a user who exists but isn't joined
  // yet.
  start("latency_ms=300");
  LogCapture log;
  std::shared_ptr<Conference> conference = room(defaultConfCfg());
  ASSERT_TRUE(conference->toClinet(0));
  std::vector<unsigned char> frame = fakeH264Frame(500);
  on(1, [&](Client& client) {
    EXPECT_FALSE(client.joined());
    EXPECT_FALSE(client.inputVideoFrame(0, zarvo::lumo::kFourccH264, 640, 480, frame.data(),
                                        frame.size(), 0, true));
    // The content is of no matter: the missing join is checked before the data is looked at, so
    // the first 320 bytes of the video frame will serve.
    EXPECT_FALSE(client.inputAudioFrame(0, 16000, 1, frame.data(), 320));
    EXPECT_FALSE(client.importStart());
  });
  EXPECT_TRUE(log.has(google::GLOG_WARNING,
                      "[Clinet ] " + m_roomId + ":1,uid=userid-" + m_roomId + "-1  not join."));
  // From here on the join result has come in, so the same user must now be joined and have a join
  // time.
  ASSERT_TRUE(m_owner.waitForOutcomes(1));
  EXPECT_TRUE(
      log.has(google::GLOG_INFO, "[Clinet ] " + m_roomId + ":1 join " + m_roomId + " success"));
  on(1, [&](Client& client) {
    EXPECT_TRUE(client.joined());
    EXPECT_FALSE(client.joinTime().empty());
  });
}

TEST_F(ClientTest, ImportStartPublishesTheCameraOnce) {
  BM::ConfCfg cfg = defaultConfCfg();
  cfg.videoquality = BM::kLow;
  std::shared_ptr<Conference> conference = room(cfg);
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  LogCapture log;
  std::string userId;
  std::string videoName;
  conference->startMediaInput(1, userId, videoName);
  EXPECT_EQ(userId, "userid-" + m_roomId + "-1");
  EXPECT_EQ(videoName, m_roomId + "-videocam-1");
  std::string shortPrefix = "[Clinet ]" + m_roomId + ":1";
  EXPECT_TRUE(
      log.has(google::GLOG_INFO, "[Clinet ] " + m_roomId + ":1,uid=" + userId + " publish now"));
  EXPECT_TRUE(log.has(google::GLOG_INFO, shortPrefix + ",uid=" + userId +
                                             " publishing video,description={\"video_name\":\"" +
                                             videoName + "\"}"));
  on(1, [&](Client& client) {
    EXPECT_TRUE(client.importing());
    // A second call returns true but publishes nothing more; the warning expected below is its
    // only trace.
    EXPECT_TRUE(client.importStart());
    // Built for the largest capture size whatever the quality.
    ASSERT_NE(client.i420Importer(), nullptr);
    EXPECT_EQ(client.i420Importer()->width(), 1920u);
    EXPECT_EQ(client.i420Importer()->height(), 1080u);
  });
  EXPECT_TRUE(log.has(google::GLOG_WARNING, "[Clinet ]  is import started."));
  // The local camera id arrives through onLocalCamera, possibly after startMediaInput has
  // returned, so it is waited for.
  ASSERT_TRUE(waitUntil([&] {
    std::string local;
    on(1, [&](Client& client) { local = client.localDeviceId(); });
    return !local.empty();
  }));
}

// `name` becomes the last part of the test name; `width` and `height` are what the other users
// should be told for `quality`.
struct QualityCase {
  const char* name;
  BM::VideoQuality quality;
  int width;
  int height;
};

class ClientQualityTest : public ClientTest, public testing::WithParamInterface<QualityCase> {};

// What the others hear of the published camera: the capture size of the
// quality at 20 frames per second, while the importer stays built for the
// largest size.
TEST_P(ClientQualityTest, PublishedCameraAnnouncesTheCaptureSizeOfTheQuality) {
  BM::ConfCfg cfg = defaultConfCfg();
  cfg.videoquality = GetParam().quality;
  std::shared_ptr<Conference> conference = room(cfg);
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  // The second user is there to watch: the check is on what reaches another user, not on what the
  // publisher holds.
  ASSERT_EQ(m_owner.joinUser(1, 1), 0);
  std::string userId;
  std::string videoName;
  conference->startMediaInput(1, userId, videoName);
  std::deque<VideoInfo> seen;
  // The list is filled by the service, so it stays empty until the camera has been announced to
  // user 2.
  ASSERT_TRUE(waitUntil([&] {
    on(2, [&](Client& client) { seen = client.video()->remoteCameras(); });
    return !seen.empty();
  }));
  EXPECT_EQ(seen[0].userId, "userid-" + m_roomId + "-1");
  EXPECT_EQ(seen[0].codec, zarvo::lumo::codec_h264);
  EXPECT_EQ(seen[0].capability.width, GetParam().width);
  EXPECT_EQ(seen[0].capability.height, GetParam().height);
  EXPECT_EQ(seen[0].capability.maxFPS, 20);
  on(1, [](Client& client) {
    ASSERT_NE(client.i420Importer(), nullptr);
    EXPECT_EQ(client.i420Importer()->width(), 1920u);
    EXPECT_EQ(client.i420Importer()->height(), 1080u);
  });
}

INSTANTIATE_TEST_SUITE_P(Qualities, ClientQualityTest,
                         testing::Values(QualityCase{"VeryHigh", BM::kVeryHigh, 1920, 1080},
                                         QualityCase{"High", BM::kHigh, 1280, 720},
                                         QualityCase{"Middle", BM::kMiddle, 640, 480},
                                         QualityCase{"Low", BM::kLow, 320, 240}),
                         [](const testing::TestParamInfo<QualityCase>& info) {
                           // gtest accepts letters and digits here and needs each name to be
                           // unique. The last case runs as
                           // Qualities/ClientQualityTest.PublishedCameraAnnouncesTheCaptureSizeOfTheQuality/Low.
                           return info.param.name;
                         });

TEST_F(ClientTest, OnlyH264FramesReachTheReadyCapturer) {
  std::shared_ptr<Conference> conference = room(defaultConfCfg());
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  ASSERT_NO_FATAL_FAILURE(publishUser1(*conference));
  // Reads the byte count from the room, behind the importer and capturer, so it shows what was
  // really sent.
  auto sent = [&] {
    zarvo::lumo::MediaStats stats;
    on(1, [&](Client& client) { stats = client.room()->getVideoStats(); });
    return stats.bytes_sent;
  };
  std::vector<unsigned char> frame = fakeH264Frame(1500);
  LogCapture log;
  const unsigned int kOtherFourcc = 0x32595559;  // "YUY2"
  for (int i = 0; i < 5; ++i) {
    // True is expected although the frame is dropped, because the result doesn't tell whether a
    // frame was used. The byte count has to show it.
    EXPECT_TRUE(conference->inputVideoFrame(i * 40, kOtherFourcc, 640, 480, frame.data(),
                                            frame.size(), 0, true));
  }
  // Empty frames are dropped too.
  EXPECT_TRUE(
      conference->inputVideoFrame(0, zarvo::lumo::kFourccH264, 640, 480, frame.data(), 0, 0, true));
  EXPECT_EQ(sent(), 0);
  EXPECT_FALSE(log.has(google::GLOG_INFO, "inputVideoFrame"));
  EXPECT_TRUE(conference->inputVideoFrame(200, zarvo::lumo::kFourccH264, 640, 480, frame.data(),
                                          frame.size(), 0, true));
  // The single accepted frame accounts for at least its 1500 bytes, after five frames of the wrong
  // type and an empty one added nothing.
  EXPECT_TRUE(waitUntil([&] { return sent() >= static_cast<int64_t>(frame.size()); }));
}

// The room hands frames to the users it had when frames began and to
// every user who joined since.
TEST_F(ClientTest, FramesReachAUserWhoJoinsWhileFramesFlow) {
  std::shared_ptr<Conference> conference = room(defaultConfCfg());
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  ASSERT_NO_FATAL_FAILURE(publishUser1(*conference));
  std::vector<unsigned char> frame = fakeH264Frame(800);
  auto feed = [&] {
    EXPECT_TRUE(conference->inputVideoFrame(0, zarvo::lumo::kFourccH264, 640, 480, frame.data(),
                                            frame.size(), 0, true));
  };
  auto sent = [&](unsigned int index) {
    // Stays -1 if the user isn't found, which differs from 0 for a user who has sent nothing.
    int64_t bytes = -1;
    on(index, [&](Client& client) { bytes = client.statsReading(false).video.bytes_sent; });
    return bytes;
  };
  feed();
  EXPECT_GT(sent(1), 0);

  ASSERT_EQ(m_owner.joinUser(1, 1), 0);
  std::string userId;
  std::string videoName;
  conference->startMediaInput(2, userId, videoName);
  ASSERT_TRUE(waitUntil([&] { return published(2); }));
  // Taken after user 2 has published, so the next frame alone must raise both counts: user 2's
  // from zero and user 1's from this value.
  const int64_t before = sent(1);
  feed();
  EXPECT_GT(sent(2), 0);
  EXPECT_GT(sent(1), before);
}

// A reconnection is only logged: the user stays joined.
TEST_F(ClientTest, ReconnectionIsLoggedAndTheUserStays) {
  start("reconnect_after_ms=20");
  LogCapture log;
  // The returned pointer can be ignored, as the owner keeps the conference and finds it again by
  // number.
  room(defaultConfCfg());
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  std::string prefix = "[Clinet ] " + m_roomId + ":1";
  EXPECT_TRUE(
      log.waitFor(google::GLOG_WARNING,
                  prefix + " disconnected from mcu, reconnecting uid=userid-" + m_roomId + "-1"));
  // Written by the default branch of onStatus, so a status other than reconnecting and given up
  // must have followed.
  EXPECT_TRUE(log.waitFor(google::GLOG_INFO, prefix + " status=2"));
  on(1, [](Client& client) { EXPECT_TRUE(client.joined()); });
  // The owner is told to remove a user when the connection is given up, which must not happen
  // here.
  EXPECT_EQ(m_owner.leaveNotices(1), 0);
}

// A publication the SDK refuses at once leaves the media input unstarted,
// so that the next importStart tries again.
TEST_F(ClientTest, RefusedPublicationIsLoggedAndTriedAgain) {
  room(defaultConfCfg());
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  LogCapture log;
  on(1, [&](Client& client) {
    // Out of the room behind the user's back: the video module is gone.
    client.room()->uninit(false);
    // Leaving through the room and not through stopClient keeps the client's m_joined true.
    // importStart therefore passes its first check and fails where it should for this test, at the
    // publication.
    EXPECT_FALSE(client.importStart());
    EXPECT_FALSE(client.importing());
    EXPECT_EQ(client.getpubvideoStreamname(), "");
    EXPECT_EQ(client.i420Importer(), nullptr);
    // Had the first call marked the input as started, this one would return true with a warning.
    // It goes through the publication again instead, hence the counts of 2 below.
    EXPECT_FALSE(client.importStart());
  });
  int code = zarvo::lumo::kLumoErrNotJoined;
  std::string error = "[Clinet ]" + m_roomId + ":1 publish video error (" + std::to_string(code) +
                      " : " + Engine::getErrorMessage(code) + ")";
  EXPECT_EQ(log.count(google::GLOG_ERROR, error), 2) << error;
  EXPECT_EQ(log.count(google::GLOG_INFO, " publish now"), 2);
}

TEST_F(ClientTest, UserWithoutAnyRoleSaysSo) {
  BM::ConfCfg cfg = defaultConfCfg();
  // With nothing to push or pull, the user has neither a camera nor a subscription. importStart
  // still succeeds and just logs the fact.
  cfg.push_max_videos = 0;
  cfg.pull_max_videos = 0;
  room(cfg);
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  LogCapture log;
  on(1, [&](Client& client) { EXPECT_TRUE(client.importStart()); });
  EXPECT_TRUE(log.has(google::GLOG_INFO,
                      "[clinet] -------------do not state..id:uid = 1,userid-" + m_roomId + "-1"));
}

// The limits are given in kbit/s, the expected range in bit/s: 300 and 900 become 300000 and
// 900000.
struct BitrateCase {
  const char* name;
  int minKbps;
  int maxKbps;
  BitrateRange firstFrame;  // applied by a 1280x720 frame
};

class ClientBitrateTest : public ClientTest, public testing::WithParamInterface<BitrateCase> {};

// The service is started a second time so that the SDK writes its own log, which shows how often a
// range was requested and not just which one holds.
TEST_P(ClientBitrateTest, RangeIsAppliedOnceFromTheFirstFrameAfterPublication) {
  TempDir dir;
  std::string sdkLog = dir.file("sdk.log");
  start("", sdkLog);
  BM::ConfCfg cfg = defaultConfCfg();
  cfg.min_bitrate = GetParam().minKbps;
  cfg.max_bitrate = GetParam().maxKbps;
  std::shared_ptr<Conference> conference = room(cfg);
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  std::vector<unsigned char> frame = fakeH264Frame(800);
  auto feed = [&](int width, int height) {
    EXPECT_TRUE(conference->inputVideoFrame(0, zarvo::lumo::kFourccH264, width, height,
                                            frame.data(), frame.size(), 0, true));
  };
  auto applied = [&] {
    BitrateRange range;
    on(1, [&](Client& client) { range = client.video()->appliedBitrate(); });
    return range;
  };
  // The user is joined but has no published stream, so applying the range fails and has to be
  // tried again. If the client took one of these frames as the successful one, the range after
  // publication would stay 0-0.
  for (int i = 0; i < 5; ++i) feed(1280, 720);
  EXPECT_EQ(applied(), (BitrateRange{0, 0}));

  ASSERT_NO_FATAL_FAILURE(publishUser1(*conference));
  feed(1280, 720);
  EXPECT_EQ(applied(), GetParam().firstFrame);
  // One larger and one smaller frame: neither may change the range, even where it was derived from
  // the size of the first.
  feed(1920, 1080);
  feed(320, 240);
  EXPECT_EQ(applied(), GetParam().firstFrame);
  // The SDK was asked once, for the published stream.
  std::string log = readFile(sdkLog);
  std::string range = " bit rate " + std::to_string(GetParam().firstFrame.minBps) + "-" +
                      std::to_string(GetParam().firstFrame.maxBps) + " bit/s";
  // The first bit rate entry must be the expected one, and the search from just behind it must
  // find no second. The check against npos is needed as well, since two failed searches would
  // compare equal.
  size_t first = log.find(" bit rate ");
  EXPECT_NE(log.find(range), std::string::npos) << log;
  EXPECT_EQ(log.find(range), first);
  EXPECT_EQ(log.find(" bit rate ", first + 1), std::string::npos);
}

// Zero for both limits leaves the choice to the frame size, which for 1280x720 gives
// 1000000-2000000 bit/s.
INSTANTIATE_TEST_SUITE_P(Ranges, ClientBitrateTest,
                         testing::Values(BitrateCase{"FromFrameSize", 0, 0, {1000000, 2000000}},
                                         BitrateCase{"Configured", 300, 900, {300000, 900000}}),
                         [](const testing::TestParamInfo<BitrateCase>& info) {
                           return info.param.name;
                         });

TEST_F(ClientTest, RemoteCamerasAreSubscribedWithinTheBudget) {
  BM::ConfCfg cfg = defaultConfCfg();
  cfg.user_count = 4;
  cfg.pull_max_videos = 8;  // two counted subscriptions each
  std::shared_ptr<Conference> conference = room(cfg);
  LogCapture log;
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(m_owner.joinUser(1, n), 0);
    std::string userId;
    std::string videoName;
    conference->startMediaInput(n + 1, userId, videoName);
    // Waiting for each camera before the next user joins fixes the order in which user 1 sees
    // them, and with it which two get the budget.
    ASSERT_TRUE(waitUntil([&] { return published(n + 1); }));
  }
  std::deque<VideoInfo> seen;
  ASSERT_TRUE(waitUntil([&] {
    on(1, [&](Client& client) { seen = client.video()->remoteCameras(); });
    // Users 2, 3 and 4 publish, so user 1 sees three cameras with a budget of two: those of users
    // 2 and 3 are taken and the last is left out.
    return seen.size() == 3;
  }));
  std::set<std::string> subscribed;
  on(1, [&](Client& client) {
    subscribed = client.subscribed();
    EXPECT_EQ(client.subBudget(), 0);
  });
  EXPECT_EQ(subscribed, (std::set<std::string>{seen[0].deviceId, seen[1].deviceId}));
  EXPECT_EQ(seen[0].userId, "userid-" + m_roomId + "-2");
  EXPECT_EQ(seen[1].userId, "userid-" + m_roomId + "-3");
  std::string prefix = "[Clinet ] " + m_roomId + ":1";
  // The logged index is the budget before it is lowered, so it counts down from 2 to 1.
  EXPECT_TRUE(
      log.has(google::GLOG_INFO, prefix + " 2 subscribe video " + seen[0].deviceId + ",index=2"));
  EXPECT_TRUE(
      log.has(google::GLOG_INFO, prefix + " 2 subscribe video " + seen[1].deviceId + ",index=1"));
  EXPECT_TRUE(log.waitFor(google::GLOG_INFO, prefix + " subscribe " + seen[0].deviceId + " ok"));

  // What the others publish reaches the subscriber.
  std::vector<unsigned char> frame = fakeH264Frame(2500);
  // Feeds a new frame on each round, so the wait doesn't depend on the first one arriving after
  // the subscription is complete.
  ASSERT_TRUE(waitUntil([&] {
    conference->inputVideoFrame(0, zarvo::lumo::kFourccH264, 640, 480, frame.data(), frame.size(),
                                0, true);
    zarvo::lumo::MediaStats stats;
    on(1, [&](Client& client) { stats = client.room()->getVideoStats(); });
    return stats.bytes_received > 0;
  }));

  // A camera that goes away leaves the subscriptions; the budget is not
  // given back.
  on(2, [](Client& client) { client.stopClient(false); });
  // The removal reaches user 1 through onCameraRemoved, some time after user 2 has stopped.
  ASSERT_TRUE(waitUntil([&] {
    on(1, [&](Client& client) { subscribed = client.subscribed(); });
    return subscribed.size() == 1;
  }));
  EXPECT_EQ(*subscribed.begin(), seen[1].deviceId);
  EXPECT_TRUE(log.has(google::GLOG_INFO, prefix + " camera removed, id=" + seen[0].deviceId));
  on(1, [](Client& client) { EXPECT_EQ(client.subBudget(), 0); });
}

TEST_F(ClientTest, SubscribeToAllAndBudgetSubscribeTheSameCameraTwice) {
  BM::ConfCfg cfg = defaultConfCfg();
  // Makes user 1 subscribe to every camera, on top of the counted subscriptions it has anyway.
  cfg.pull_max_usr = 1;
  std::shared_ptr<Conference> conference = room(cfg);
  LogCapture log;
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(m_owner.joinUser(1, n), 0);
    std::string userId;
    std::string videoName;
    conference->startMediaInput(n + 1, userId, videoName);
  }
  std::string prefix = "[Clinet ] " + m_roomId + ":1";
  // onCamera logs the counted subscription after the other one, so once this line is there the
  // next check needs no wait.
  ASSERT_TRUE(log.waitFor(google::GLOG_INFO, prefix + " 2 subscribe video "));
  EXPECT_TRUE(log.has(google::GLOG_INFO, prefix + " 1 subscribe video "));
  on(1, [](Client& client) {
    EXPECT_TRUE(client.willSub());
    // Two subscriptions leave one entry, because the set is keyed by the camera's device id.
    EXPECT_EQ(client.subscribed().size(), 1u);
    // Only the counted subscription lowers the budget, so one camera costs one place and leaves
    // two.
    EXPECT_EQ(client.subBudget(), 2);
  });
}

TEST_F(ClientTest, StopClientLeavesAndPrintsItsSteps) {
  std::shared_ptr<Conference> conference = room(defaultConfCfg());
  ASSERT_EQ(m_owner.joinUser(1, 0), 0);
  ASSERT_NO_FATAL_FAILURE(publishUser1(*conference));
  LogCapture log;
  // Text still buffered from earlier steps would otherwise end up in the captured output.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  on(1, [](Client& client) { EXPECT_TRUE(client.stopClient(false)); });
  // Pushes the last lines out of the buffer before the capture ends.
  std::fflush(stdout);
  std::string console = testing::internal::GetCapturedStdout();
  // puts adds the line feed after each "\r". The line with 4444 begins with two spaces: one ends
  // the text before it, the other is its own.
  EXPECT_EQ(console,
            " Client::stopClient()\r\n Client::stopClient() end\r\n Client::importStop()\r\n"
            " Client::importStop()11111\r\n Client::importStop()22222 \r\n"
            " Client::importStop()3333\r\n  Client::importStop()4444\r\n"
            " Client::importStop()5555\r\n Client::importStop()6666\r\n");
  EXPECT_TRUE(log.has(google::GLOG_INFO, "[Clinet ] " + m_roomId + ":1 stop"));
  on(1, [](Client& client) {
    EXPECT_EQ(client.getpubvideoStreamname(), "");
    EXPECT_FALSE(client.room()->hasHandle());
  });
}

}  // namespace
