// The SDK's contracts as the benchmark uses them, against the embedded service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "testing/sdk_testutil.h"

namespace lumo_test {
namespace {

using namespace zarvo::lumo;

// Common ground of the tests: each starts the process's one engine with its own service address,
// adds users to rooms and reads what the callbacks wrote into their logs. engine_ records the
// engine's outcomes, and each TestUser records its own. Requests return at once and their outcomes
// arrive on other threads, so tests wait for log lines or counters before they compare.
class EmbeddedServiceTest : public testing::Test {
 protected:
  void TearDown() override {
    // The users go first, while the engine that their rooms belong to is still running.
    users_.clear();
    ILumoEngine::Instance()->uninit();
  }

  void start(const std::string& address = "embedded://?latency_ms=1") {
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(startEngine(engine_, address), kLumoOk);
  }

  // The vector holds pointers, so a reference returned here stays valid when later users make the
  // vector grow.
  TestUser& addUser(const std::string& roomId, const std::string& userId) {
    users_.push_back(std::make_unique<TestUser>(roomId, userId));
    return *users_.back();
  }

  // In one new room "pub" publishes its camera "pub_cam" and "sub" receives
  // it; both are in pub_ and sub_.
  void publishToSubscriber(bool subscriberDropsVideo = false) {
    // Both users join before the camera is published, and the subscription comes last, once the
    // camera exists. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, because an ASSERT in here
    // would otherwise not end the test and pub_ or sub_ could still be null.
    const std::string roomId = scheduleRoom(engine_);
    pub_ = &addUser(roomId, "pub");
    sub_ = &addUser(roomId, "sub");
    ASSERT_EQ(pub_->join(), kLumoOk);
    ASSERT_EQ(sub_->join(subscriberDropsVideo), kLumoOk);
    ASSERT_EQ(pub_->publish(), kLumoOk);
    ASSERT_EQ(sub_->subscribe("pub_cam"), kLumoOk);
  }

  int counter(EngineOption option) {
    int value = 0;
    ILumoEngine::Instance()->getOption(option, &value);
    return value;
  }

  EngineRecorder engine_;
  std::vector<std::unique_ptr<TestUser>> users_;
  TestUser* pub_ = nullptr;
  TestUser* sub_ = nullptr;
};

TEST_F(EmbeddedServiceTest, BadAddressesFailInitAtOnceWithTheirCodes) {
  ILumoEngine* engine = ILumoEngine::Instance();
  EXPECT_EQ(engine->init(&engine_, "rtc://10.0.0.1", "trial_ident", "spare_value"),
            kLumoErrBadServerAddress);
  EXPECT_NE(ILumoEngine::getErrorMessage(kLumoErrBadServerAddress).find("rtc://10.0.0.1"),
            std::string::npos);
  EXPECT_EQ(engine->init(&engine_, "embedded://?loss=x", "trial_ident", "spare_value"),
            kLumoErrBadServerParameter);
  EXPECT_NE(ILumoEngine::getErrorMessage(kLumoErrBadServerParameter).find("'loss'"),
            std::string::npos);
  EXPECT_FALSE(engine->isInitialized());
  // Gives an outcome that was wrongly queued time to arrive before the log is checked to be empty.
  rtcbase::RtThread::sleepMs(20);
  EXPECT_TRUE(engine_.log.all().empty());  // no outcome follows a refused call
}

TEST_F(EmbeddedServiceTest, CredentialsAreCheckedAsynchronously) {
  struct Case {
    const char* appKey;
    const char* secret;
    int outcome;
  } cases[] = {{"trial_ident", "spare_value", kLumoOk},
               {"trial_ident", "wrong", kLumoErrAuthFailed},
               {"other", "spare_value", kLumoErrAuthFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appKey + std::string("/") + c.secret);
    // Each case has a recorder of its own, and uninit() runs before it goes out of scope, as the
    // engine holds on to its listener.
    EngineRecorder recorder;
    EXPECT_EQ(startEngine(recorder, "embedded", c.appKey, c.secret), c.outcome);
    // The outcome has to come after init() has returned, for refused credentials as well as for
    // accepted ones.
    EXPECT_FALSE(recorder.calledInsideInit);
    EXPECT_EQ(ILumoEngine::Instance()->isInitialized(), c.outcome == kLumoOk);
    ILumoEngine::Instance()->uninit();
  }
  // The service's own pair comes from the environment.
  setenv("LUMO_APPKEY", "env_key", 1);
  setenv("LUMO_SECRET", "env_secret", 1);
  EngineRecorder recorder;
  // With both variables set, the built-in pair is refused: the environment replaces it and does
  // not add a second valid pair.
  EXPECT_EQ(startEngine(recorder, "embedded", "trial_ident", "spare_value"), kLumoErrAuthFailed);
  ILumoEngine::Instance()->uninit();
  EngineRecorder second;
  EXPECT_EQ(startEngine(second, "embedded", "env_key", "env_secret"), kLumoOk);
  // The environment belongs to the process, so it is put back for the tests that run after this
  // one.
  unsetenv("LUMO_APPKEY");
  unsetenv("LUMO_SECRET");
}

TEST_F(EmbeddedServiceTest, SdkLogGetsItsLinesAndNeverTheSecret) {
  const std::string path = std::string(LUMO_BINARY_DIR) + "/sdk_log_test/run.log";
  // A file left by an earlier run would add its lines to the counts below.
  std::remove(path.c_str());
  ASSERT_EQ(ILumoEngine::setLogParams("info realtstamp", path), kLumoOk);
  EngineRecorder recorder;
  EXPECT_EQ(startEngine(recorder, "embedded", "trial_ident", "secret_pw_42"), kLumoErrAuthFailed);
  ILumoEngine::Instance()->uninit();
  // The same path at a higher level: the second run writes to the file that already holds the
  // first run's lines.
  ASSERT_EQ(ILumoEngine::setLogParams("error", path), kLumoOk);
  EngineRecorder quiet;
  EXPECT_EQ(startEngine(quiet, "embedded", "trial_ident", "secret_pw_42"), kLumoErrAuthFailed);
  ILumoEngine::setLogParams("info", "");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("init: server=embedded"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret_pw_42"), std::string::npos);
  // At level error, the second run logs its error line but no info line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') > 0, true);
  size_t infoLines = 0;
  // Lines are told apart by the level letter in front of the tag, " I [lumo]" for info and " E
  // [lumo]" for error. The search resumes one character after each hit, so it moves on and ends.
  for (size_t pos = text.find(" I [lumo]"); pos != std::string::npos;
       pos = text.find(" I [lumo]", pos + 1)) {
    ++infoLines;
  }
  size_t errorLines = 0;
  for (size_t pos = text.find(" E [lumo]"); pos != std::string::npos;
       pos = text.find(" E [lumo]", pos + 1)) {
    ++errorLines;
  }
  // One error line from each refused start. Finding both shows that setting the log path again did
  // not empty the file.
  EXPECT_EQ(errorLines, 2u);
  EXPECT_GE(infoLines, 2u);
  EXPECT_EQ(ILumoEngine::setLogParams("loud", path), kLumoErrInvalidArgument);
}

TEST_F(EmbeddedServiceTest, RoomsAreScheduledCancelledAndPreCreated) {
  start("embedded://?latency_ms=1&rooms=4242");
  int result = -1;
  const std::string first = scheduleRoom(engine_, &result);
  ASSERT_EQ(result, kLumoOk);
  const std::string second = scheduleRoom(engine_, &result);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  // Scheduled ids are the decimal form of a counter, so they hold digits and nothing else.
  EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos);

  EXPECT_EQ(addUser("4242", "u1").join(), kLumoOk);  // from rooms=
  // A room that never existed gives a different error from the cancelled one at the end of this
  // test.
  EXPECT_EQ(addUser("nosuch", "u1").join(), kLumoErrRoomNotFound);
  EXPECT_EQ(addUser(first, "u1").join(), kLumoOk);

  // 77 is the caller's own number for the request and comes back in the outcome, which is how the
  // log line is found.
  ASSERT_EQ(ILumoEngine::Instance()->cancelRoom(77, first), kLumoOk);
  EXPECT_EQ(engine_.log.waitFor("cancel:77:"), "cancel:77:0");
  // The last user added is the one who joined the first room, so this is the member whom the
  // cancel puts out.
  EXPECT_EQ(users_.back()->log.waitFor("leave:"), "leave:" + std::to_string(kLeaveRoomCancelled));
  EXPECT_FALSE(users_.back()->room->isWorking());
  // The service remembers how a room ended, so a later join gets the cancel code and not "not
  // found".
  EXPECT_EQ(addUser(first, "u2").join(), kLumoErrRoomCancelled);
}

// Requests still on their way when the engine stops are not answered to
// the listener of a later start.
TEST_F(EmbeddedServiceTest, RequestsOfAStoppedEngineAreNotAnsweredAfterARestart) {
  // 60 ms is long enough for the requests below to be still waiting when the engine stops. The
  // first room is made beforehand, so that those requests have an existing room to work on.
  start("embedded://?latency_ms=60");
  const std::string roomId = scheduleRoom(engine_);
  ASSERT_FALSE(roomId.empty());
  ILumoEngine* engine = ILumoEngine::Instance();
  unsigned int callId = 0;
  ASSERT_EQ(engine->scheduleRoom(callId, RoomInfo()), kLumoOk);
  ASSERT_EQ(engine->cancelRoom(71, roomId), kLumoOk);
  ASSERT_EQ(engine->getUsersCount(72, roomId), kLumoOk);
  ASSERT_EQ(engine->startMixRecord(73, roomId, "x", "u", ""), kLumoOk);
  ASSERT_EQ(engine->stopMixRecord(74, roomId), kLumoOk);
  engine->uninit();
  EngineRecorder restarted;
  ASSERT_EQ(startEngine(restarted, "embedded://?latency_ms=1"), kLumoOk);
  rtcbase::RtThread::sleepMs(150);  // the old requests were due after 60 ms
  // The new listener has its own start outcome and nothing else; an answer to any of the five old
  // requests would show up here as a further entry.
  EXPECT_EQ(restarted.log.all(), std::vector<std::string>{"init:0"});
}

TEST_F(EmbeddedServiceTest, FullRoomRefusesTheNextUser) {
  start();
  // The last argument limits the room to two users.
  const std::string roomId = scheduleRoom(engine_, nullptr, 2);
  EXPECT_EQ(addUser(roomId, "a").join(), kLumoOk);
  EXPECT_EQ(addUser(roomId, "b").join(), kLumoOk);
  EXPECT_EQ(addUser(roomId, "c").join(), kLumoErrRoomFull);
  users_[0]->stop();
  // Leaving takes effect on the room's strand after the signalling delay. Waiting until b hears of
  // it makes sure the place is free before c2 tries.
  EXPECT_TRUE(users_[1]->log.waitFor("userleave:a").size());
  TestUser& again = addUser(roomId, "c2");
  EXPECT_EQ(again.join(), kLumoOk);
}

TEST_F(EmbeddedServiceTest, ScheduleAndJoinErrorsFollowTheirNumbers) {
  // Numbering is per process: aim at the next requests.
  const int schedules = counter(kEngineOptionScheduleRequests);
  const int joins = counter(kEngineOptionJoinAttempts);
  // With 5 schedules and 3 joins made so far, this gives schedule_errors=7-8 and join_errors=4-4.
  // The four schedules below are then numbers 6 to 9, of which the middle two are refused, and the
  // first join is number 4.
  start("embedded://?latency_ms=1&schedule_errors=" + std::to_string(schedules + 2) + "-" +
        std::to_string(schedules + 3) + "&join_errors=" + std::to_string(joins + 1) + "-" +
        std::to_string(joins + 1));
  std::vector<int> results;
  std::string roomId;
  for (int i = 0; i < 4; ++i) {
    int result = -1;
    const std::string id = scheduleRoom(engine_, &result);
    results.push_back(result);
    // Keeps the id of the last room that was really created, since a refused request has none to
    // give.
    if (result == kLumoOk) roomId = id;
  }
  EXPECT_EQ(results,
            (std::vector<int>{kLumoOk, kLumoErrScheduleRefused, kLumoErrScheduleRefused, kLumoOk}));
  TestUser& user = addUser(roomId, "u");
  EXPECT_EQ(user.join(), kLumoErrJoinRefused);
  EXPECT_FALSE(user.room->isWorking());
  // Without this the wait for the second join could match the first one's result, which is still
  // in the log.
  user.log.clear();
  EXPECT_EQ(user.join(), kLumoOk);  // the retry is attempt joins + 2
}

TEST_F(EmbeddedServiceTest, CamerasAreAnnouncedAndFramesArriveByteForByte) {
  start();
  const std::string roomId = scheduleRoom(engine_);
  TestUser& alice = addUser(roomId, "alice");
  TestUser& bob = addUser(roomId, "bob");
  ASSERT_EQ(alice.join(), kLumoOk);
  ASSERT_EQ(bob.join(), kLumoOk);
  EXPECT_TRUE(alice.log.waitFor("userjoin:bob").size());
  ASSERT_EQ(alice.publish(), kLumoOk);
  EXPECT_EQ(alice.log.waitFor("localcam:"),
            "localcam:alice_cam:alice:name-alice:" + std::to_string(codec_h264));
  EXPECT_EQ(bob.log.waitFor("cam:"),
            "cam:alice_cam:alice:name-alice:" + std::to_string(codec_h264));
  EXPECT_TRUE(alice.log.has("capturer:start"));
  EXPECT_TRUE(alice.capturer->isReady());
  ASSERT_EQ(bob.subscribe("alice_cam"), kLumoOk);
  // A second subscriber is handed the same pictures.
  TestUser& dave = addUser(roomId, "dave");
  ASSERT_EQ(dave.join(), kLumoOk);
  ASSERT_EQ(dave.subscribe("alice_cam"), kLumoOk);
  // The call itself succeeds, because the camera is looked up later on the service's side; the
  // error comes with the subscription's outcome.
  EXPECT_EQ(bob.video->subscribe("nosuchcam"), kLumoOk);
  EXPECT_EQ(bob.log.waitFor("subscribed:nosuchcam"),
            "subscribed:nosuchcam:" + std::to_string(kLumoErrDeviceNotFound));

  alice.room->enableStats(true);
  bob.room->enableStats(true);
  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 10; ++i) {
    // Frames 0 and 5 are key frames of 9000 bytes, and the rest grow with i, so frame 3 has 1800.
    // Size and seed differ from frame to frame, so a swapped or repeated frame would not compare
    // equal.
    sent.push_back(syntheticFrame(i % 5 == 0 ? 9000 : 1500 + i * 100, i % 5 == 0, i));
    ASSERT_EQ(alice.sendFrame(sent.back(), 40 * i), kLumoOk);
  }
  for (TestUser* subscriber : {&bob, &dave}) {
    SCOPED_TRACE(subscriber->userId);
    // Both subscribers are waited for separately, as each is handed the frames through its own
    // callbacks.
    ASSERT_TRUE(
        subscriber->log.waitUntil([&] { return subscriber->frames().size() == sent.size(); }));
    const auto frames = subscriber->frames();
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(frames[i].deviceId, "alice_cam");
      EXPECT_EQ(frames[i].bytes, sent[i]) << "frame " << i;
      EXPECT_EQ(frames[i].timestampMs, 40u * i);
    }
  }
  // Statistics count the RTP bytes: sent once, received once per subscriber.
  const MediaStats sender = alice.room->getVideoStats();
  const MediaStats receiver = bob.room->getVideoStats();
  EXPECT_GT(sender.bytes_sent, 0);
  // These are equal because no loss is configured, and though two users subscribe, the sender's
  // count does not double.
  EXPECT_EQ(sender.bytes_sent, receiver.bytes_received);
  EXPECT_EQ(sender.packets_sent, receiver.packets_received);
  EXPECT_EQ(receiver.packets_lost, 0);
  EXPECT_EQ(receiver.lostpercent, 0);
  EXPECT_EQ(sender.bytes_received, 0);
  const RoomStats room = bob.room->getRoomStats();
  EXPECT_EQ(room.bytes_received, receiver.bytes_received);
  // alice, bob and dave; carol joins further down.
  EXPECT_EQ(room.users, 3);
  EXPECT_EQ(room.room_id, roomId);

  // A late joiner hears of the camera; unpublishing and leaving are announced.
  TestUser& carol = addUser(roomId, "carol");
  ASSERT_EQ(carol.join(), kLumoOk);
  // carol joined after the camera was announced to the others, so this line comes from what the
  // room tells a newcomer.
  EXPECT_TRUE(carol.log.waitFor("cam:alice_cam").size());
  alice.video->unpublishLocalCamera("alice_cam");
  EXPECT_TRUE(bob.log.waitFor("uncam:alice_cam").size());
  EXPECT_TRUE(carol.log.waitFor("uncam:alice_cam").size());
  EXPECT_TRUE(alice.log.waitFor("capturer:stop").size());
  EXPECT_FALSE(alice.capturer->isReady());
  // Unpublishing stops the capturer, so a frame is refused right at the call and does not reach
  // the service.
  EXPECT_EQ(alice.sendFrame(sent[0], 0), kLumoErrCapturerNotReady);
  alice.stop();
  EXPECT_TRUE(bob.log.waitFor("userleave:alice").size());
}

// Frames of a camera nobody takes are counted sent all the same (they are
// kept from the room's thread); once someone subscribes, every frame sent
// after reaches them.
TEST_F(EmbeddedServiceTest, ACameraNobodyTakesIsCountedSentAndReachesLaterSubscribers) {
  start();
  const std::string roomId = scheduleRoom(engine_);
  TestUser& alice = addUser(roomId, "alice");
  TestUser& bob = addUser(roomId, "bob");
  ASSERT_EQ(alice.join(), kLumoOk);
  ASSERT_EQ(bob.join(), kLumoOk);
  ASSERT_EQ(alice.publish(), kLumoOk);
  alice.room->enableStats(true);
  bob.room->enableStats(true);
  // The timestamp runs on from one call of sendFrames to the next: the first five frames take 0 to
  // 160, so the first frame after the subscription has 200. The last check of the test relies on
  // this.
  int timestamp = 0;
  const auto sendFrames = [&](int count) {
    for (int i = 0; i < count; ++i, timestamp += 40) {
      ASSERT_EQ(alice.sendFrame(syntheticFrame(1500 + i * 100, i == 0, i), timestamp), kLumoOk);
    }
  };
  ASSERT_NO_FATAL_FAILURE(sendFrames(5));
  // Read without waiting, since frames that no subscriber takes are counted before sendFrame()
  // returns.
  const MediaStats unseen = alice.room->getVideoStats();
  EXPECT_GT(unseen.packets_sent, 0);
  ASSERT_EQ(bob.subscribe("alice_cam"), kLumoOk);
  ASSERT_NO_FATAL_FAILURE(sendFrames(6));
  ASSERT_TRUE(bob.log.waitUntil([&] { return bob.frames().size() == 6; }));
  const MediaStats sender = alice.room->getVideoStats();
  const MediaStats receiver = bob.room->getVideoStats();
  // The sender's total includes the five frames from before the subscription, so they are taken
  // off before the two sides are compared.
  EXPECT_EQ(sender.packets_sent - unseen.packets_sent, receiver.packets_received);
  EXPECT_EQ(bob.frames().front().timestampMs, 200u);
}

// Bit rates cover the last seconds of real traffic.
TEST_F(EmbeddedServiceTest, BitRatesFollowTheTraffic) {
  start();
  ASSERT_NO_FATAL_FAILURE(publishToSubscriber(/*subscriberDropsVideo=*/true));
  TestUser& pub = *pub_;
  TestUser& sub = *sub_;
  pub.room->enableStats(true);
  sub.room->enableStats(true);
  // 2488 bytes times 8 bits times 25 frames is 497,600 bit/s before RTP headers.
  const std::vector<uint8_t> frame = syntheticFrame(2488, false, 3);  // ~500 kbit/s at 25 fps
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(pub.sendFrame(frame, i * 40), kLumoOk);
    // Sleeps until a fixed point counted from the start, so that late wake-ups do not add up and
    // 40 frames take 1.6 s in all.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (i + 1)));
  }
  const MediaStats sent = pub.room->getVideoStats();
  const MediaStats got = sub.room->getVideoStats();
  // 40 frames at 40 ms are 1.6 s of traffic. bytes_sent includes the RTP headers, so the expected
  // rate does too. The wide tolerance allows for the window the rate is taken over and for timing
  // on a busy machine.
  const double expected = 8.0 * sent.bytes_sent / 1.6;
  EXPECT_NEAR(sent.bps_sent, expected, expected * 0.35);
  EXPECT_NEAR(got.bps_received, expected, expected * 0.35);
  EXPECT_EQ(sent.bps_received, 0);
  // Video is all this user sends, so the room's total rate has to agree with the video rate, give
  // or take the moment between the two readings.
  EXPECT_NEAR(pub.room->getRoomStats().bps_sent, sent.bps_sent, sent.bps_sent * 0.01);
}

TEST_F(EmbeddedServiceTest, StatsAreClearedUntilEnabled) {
  start();
  const std::string roomId = scheduleRoom(engine_);
  TestUser& user = addUser(roomId, "u");
  ASSERT_EQ(user.join(), kLumoOk);
  ASSERT_EQ(user.publish(), kLumoOk);
  ASSERT_EQ(user.sendFrame(syntheticFrame(3000, true, 1), 0), kLumoOk);
  // The frame has been counted, but the statistics read as zero until they are enabled.
  EXPECT_EQ(user.room->getVideoStats().bytes_sent, 0);
  user.room->enableStats(true);
  // The frame sent before enabling is included, so counting does not depend on the switch. The
  // total exceeds the frame's 3000 bytes because RTP headers are counted too.
  EXPECT_GT(user.room->getVideoStats().bytes_sent, 3000);
}

TEST_F(EmbeddedServiceTest, DroppedVideoIsCountedButNotHandedOn) {
  start();
  ASSERT_NO_FATAL_FAILURE(publishToSubscriber(/*subscriberDropsVideo=*/true));
  TestUser& pub = *pub_;
  TestUser& sub = *sub_;
  sub.room->enableStats(true);
  pub.room->enableStats(true);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(pub.sendFrame(syntheticFrame(2500, i == 0, i), i * 40), kLumoOk);
  // This subscriber gets no pictures to wait for, so the test waits for the byte counters to
  // agree.
  ASSERT_TRUE(sub.log.waitUntil([&] {
    return sub.room->getVideoStats().bytes_received == pub.room->getVideoStats().bytes_sent;
  }));
  EXPECT_TRUE(sub.frames().empty());
  // A subscriber that takes the pictures, next to the one that drops them,
  // gets them whole; both are counted alike.
  TestUser& viewer = addUser(pub.roomId, "viewer");
  ASSERT_EQ(viewer.join(), kLumoOk);
  viewer.room->enableStats(true);
  ASSERT_EQ(viewer.subscribe("pub_cam"), kLumoOk);
  // The viewer joins after five frames, so its count is compared with what the publisher sends
  // from here on.
  const int64_t before = pub.room->getVideoStats().bytes_sent;
  for (int i = 5; i < 10; ++i)
    ASSERT_EQ(pub.sendFrame(syntheticFrame(2500, i == 5, i), i * 40), kLumoOk);
  ASSERT_TRUE(viewer.log.waitUntil([&] { return viewer.frames().size() == 5; }));
  for (const auto& frame : viewer.frames()) {
    // The expected frame is rebuilt from the timestamp: 200 ms stands for i = 5, which was the key
    // frame of this second run.
    EXPECT_EQ(frame.bytes, syntheticFrame(2500, frame.timestampMs == 200, frame.timestampMs / 40));
  }
  ASSERT_TRUE(sub.log.waitUntil([&] {
    return sub.room->getVideoStats().bytes_received == pub.room->getVideoStats().bytes_sent;
  }));
  EXPECT_EQ(viewer.room->getVideoStats().bytes_received,
            pub.room->getVideoStats().bytes_sent - before);
  // A second subscriber that takes the pictures must not cause them to be handed to the one that
  // drops them.
  EXPECT_TRUE(sub.frames().empty());
}

TEST_F(EmbeddedServiceTest, AudioIsEncodedOnceAndSentByEveryOpenMicrophone) {
  start();
  const std::string roomId = scheduleRoom(engine_);
  TestUser& talker1 = addUser(roomId, "t1");
  TestUser& talker2 = addUser(roomId, "t2");
  TestUser& listener = addUser(roomId, "l");
  TestUser& deaf = addUser(roomId, "d");
  ASSERT_EQ(talker1.join(), kLumoOk);
  ASSERT_EQ(talker2.join(), kLumoOk);
  ASSERT_EQ(listener.join(false, /*autoAudio=*/true), kLumoOk);
  ASSERT_EQ(deaf.join(), kLumoOk);
  for (TestUser* user : {&talker1, &talker2, &listener, &deaf}) user->room->enableStats(true);
  FakeAudioCapturer* mic = FakeAudioCapturer::Instance();
  EXPECT_FALSE(mic->isReady());
  std::vector<int16_t> pcm(480);  // 10 ms at 48 kHz mono
  // The microphone exists but is not capturing yet, so a chunk is refused. 960 is the size in
  // bytes of 480 samples of 16 bits.
  EXPECT_EQ(mic->inputCapturedFrame(0, 48000, 1, reinterpret_cast<uint8_t*>(pcm.data()), 960),
            kLumoErrCapturerNotReady);
  mic->setCapturing(true);
  ASSERT_EQ(talker1.openMicrophone(), kLumoOk);
  ASSERT_EQ(talker2.openMicrophone(), kLumoOk);
  // The capturer is a single object for the process, so its packets are counted from here and not
  // from zero.
  const long long before = mic->encodedPackets();
  for (int chunk = 0; chunk < 20; ++chunk) {  // 200 ms of a 440 Hz tone
    for (size_t i = 0; i < pcm.size(); ++i) {
      // The sample index runs on across chunks, chunk * 480 + i, so the tone has no jump at the
      // chunk borders.
      pcm[i] = static_cast<int16_t>(8000 * std::sin((chunk * 480 + i) * 2 * M_PI * 440 / 48000));
    }
    ASSERT_EQ(
        mic->inputCapturedFrame(chunk * 10, 48000, 1, reinterpret_cast<uint8_t*>(pcm.data()), 960),
        kLumoOk);
  }
  // Two chunks of 10 ms make one packet of 20 ms, so 20 chunks give 10 packets, although two
  // microphones are open.
  EXPECT_EQ(mic->encodedPackets() - before, 10);  // once, whatever the number of senders
  // Ten packets from each of the two talkers: the packet is encoded once, but each open microphone
  // sends it as its own.
  ASSERT_TRUE(listener.log.waitUntil(
      [&] { return listener.room->getAudioStats().packets_received == 20; }));
  const MediaStats heard = listener.room->getAudioStats();
  const MediaStats sent1 = talker1.room->getAudioStats();
  const MediaStats sent2 = talker2.room->getAudioStats();
  EXPECT_EQ(sent1.packets_sent, 10);
  EXPECT_EQ(sent2.packets_sent, 10);
  EXPECT_EQ(heard.bytes_received, sent1.bytes_sent + sent2.bytes_sent);
  // Talkers do not hear the room (no option 5), nor does the user without it.
  EXPECT_EQ(deaf.room->getAudioStats().bytes_received, 0);
  EXPECT_EQ(sent1.bytes_received, 0);
  // A talker that subscribes hears the other talker only.
  talker1.audio->subscribe();
  // The subscription takes the signalling delay and a step on the room's strand before it counts,
  // so the packet below waits for it.
  rtcbase::RtThread::sleepMs(20);
  // Two chunks make exactly one packet. Two talkers send it, and talker1 must count one and not
  // two, as its own does not come back to it.
  for (int chunk = 0; chunk < 2; ++chunk) {
    mic->inputCapturedFrame(0, 48000, 1, reinterpret_cast<uint8_t*>(pcm.data()), 960);
  }
  ASSERT_TRUE(
      talker1.log.waitUntil([&] { return talker1.room->getAudioStats().packets_received == 1; }));
  // The capturer outlives the engine of this test, so it is destroyed here and does not go on
  // capturing in the next one.
  FakeAudioCapturer::Destroy(mic);
  EXPECT_FALSE(mic->isReady());
}

// The packets of a microphone nobody else hears are counted sent as they are
// made (the room's thread is not woken for them); a member that comes to
// hear the room gets every packet sent after, and once it has left the
// count goes on.
TEST_F(EmbeddedServiceTest, AMicrophoneNobodyHearsIsCountedSentAndReachesLaterHearers) {
  start();
  const std::string roomId = scheduleRoom(engine_);
  TestUser& talker = addUser(roomId, "t");
  TestUser& deaf = addUser(roomId, "d");
  // The talker hears the room, yet this does not make its own microphone a heard one, since no
  // user hears itself.
  ASSERT_EQ(talker.join(false, /*autoAudio=*/true), kLumoOk);  // hears the room, not itself
  ASSERT_EQ(deaf.join(), kLumoOk);
  talker.room->enableStats(true);
  FakeAudioCapturer* mic = FakeAudioCapturer::Instance();
  mic->setCapturing(true);
  ASSERT_EQ(talker.openMicrophone(), kLumoOk);
  std::vector<int16_t> pcm(480);  // 10 ms at 48 kHz mono
  int chunk = 0;
  const auto sendPackets = [&](int packets) {
    // chunk lives outside the lambda, so the tone and the timestamps carry on over the three
    // calls: the first takes chunks 0 to 19, the second 20 to 39.
    for (int end = chunk + 2 * packets; chunk < end; ++chunk) {
      for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(8000 * std::sin((chunk * 480 + i) * 2 * M_PI * 440 / 48000));
      }
      ASSERT_EQ(mic->inputCapturedFrame(chunk * 10, 48000, 1,
                                        reinterpret_cast<uint8_t*>(pcm.data()), 960),
                kLumoOk);
    }
  };
  ASSERT_NO_FATAL_FAILURE(sendPackets(10));
  // Read at once: an unheard packet is counted within sendAudio(), so there is no strand to wait
  // for.
  const MediaStats unheard = talker.room->getAudioStats();
  EXPECT_EQ(unheard.packets_sent, 10);
  // More than ten bare 12-byte RTP headers, which shows that the payload is counted as well.
  EXPECT_GT(unheard.bytes_sent, 10 * 12);

  TestUser& listener = addUser(roomId, "l");
  ASSERT_EQ(listener.join(false, /*autoAudio=*/true), kLumoOk);
  listener.room->enableStats(true);
  ASSERT_NO_FATAL_FAILURE(sendPackets(10));
  // Heard packets go through the room's strand, so here the test has to wait before it reads
  // either side's counters.
  ASSERT_TRUE(listener.log.waitUntil(
      [&] { return listener.room->getAudioStats().packets_received == 10; }));
  const MediaStats heard = talker.room->getAudioStats();
  EXPECT_EQ(heard.packets_sent, 20);
  // The listener came after the first ten packets, so it has received just the difference between
  // the two totals.
  EXPECT_EQ(listener.room->getAudioStats().bytes_received, heard.bytes_sent - unheard.bytes_sent);
  EXPECT_EQ(heard.bytes_received, 0);

  listener.stop();
  // Once the talker is told of the departure the room is unheard again, and the last five packets
  // can be read without waiting.
  ASSERT_FALSE(talker.log.waitFor("userleave:l").empty());
  ASSERT_NO_FATAL_FAILURE(sendPackets(5));
  EXPECT_EQ(talker.room->getAudioStats().packets_sent, 25);
  EXPECT_EQ(talker.room->getAudioStats().bytes_received, 0);
  FakeAudioCapturer::Destroy(mic);
}

TEST_F(EmbeddedServiceTest, LossIsNackedAndResentOnce) {
  start("embedded://?latency_ms=1&loss=20");
  ASSERT_NO_FATAL_FAILURE(publishToSubscriber());
  TestUser& pub = *pub_;
  TestUser& sub = *sub_;
  // A second subscriber loses other packets: the frames both get are whole.
  TestUser& other = addUser(pub.roomId, "other");
  ASSERT_EQ(other.join(), kLumoOk);
  ASSERT_EQ(other.subscribe("pub_cam"), kLumoOk);
  pub.room->enableStats(true);
  sub.room->enableStats(true);
  other.room->enableStats(true);
  const int kFrames = 100;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(pub.sendFrame(syntheticFrame(3000, i == 0, i), i * 40), kLumoOk);
    if (i % 16 == 15) rtcbase::RtThread::sleepMs(5);  // stay inside the room's media queue
  }
  const MediaStats sent = pub.room->getVideoStats();
  // A packet ends up either received or lost for good. When both counts add up to what was sent,
  // no resend is outstanding and the counters can be compared.
  ASSERT_TRUE(sub.log.waitUntil([&] {
    const MediaStats got = sub.room->getVideoStats();
    return got.packets_received + got.packets_lost == sent.packets_sent;
  }));
  rtcbase::RtThread::sleepMs(20);
  const MediaStats got = sub.room->getVideoStats();
  const MediaStats sender = pub.room->getVideoStats();
  EXPECT_GT(got.nack_sent, 0);
  // The publisher counts the NACKs of both subscribers together, so their two counts are added.
  EXPECT_EQ(got.nack_sent + other.room->getVideoStats().nack_sent, sender.nack_received);
  EXPECT_GT(got.packets_lost, 0);  // 20% of the resends are lost again
  // Loss applies to the resend again. Of 1000 packets about 200 are missed and NACKed, and about
  // 40 of those are lost for good.
  EXPECT_LT(got.packets_lost, got.nack_sent);
  // lostpercent is a whole number, so the expected value uses integer division; lost_percent below
  // keeps the fraction.
  EXPECT_EQ(got.lostpercent, got.packets_lost * 100 / sent.packets_sent);
  EXPECT_LT(got.bytes_received, sent.bytes_sent);
  // Every packet missed was NACKed once; complete frames are those handed on.
  EXPECT_EQ(got.received.packets_missed, got.nack_sent);
  EXPECT_EQ(got.received.packets_nacked, got.nack_sent);
  ASSERT_EQ(got.received_streams.size(), 1u);
  EXPECT_EQ(got.received_streams[0].device_id, "pub_cam");
  EXPECT_EQ(got.received_streams[0].packets_lost, got.packets_lost);
  // Missed counts first losses, whether repaired or not, so it lies near the configured 20%. The
  // loss is random, hence the margin.
  EXPECT_NEAR(got.received.missed_percent, 20, 6);
  EXPECT_DOUBLE_EQ(got.received.lost_percent,
                   100.0 * got.packets_lost / got.received_streams[0].packets_expected);
  EXPECT_EQ(got.received_streams[0].packets_expected, sent.packets_sent);
  EXPECT_EQ(got.received.frames_received, static_cast<int64_t>(sub.frames().size()));
  // Frames with a packet lost for good are not handed on; the others are whole.
  ASSERT_TRUE(other.log.waitUntil([&] {
    const MediaStats got = other.room->getVideoStats();
    return got.packets_received + got.packets_lost == sent.packets_sent;
  }));
  rtcbase::RtThread::sleepMs(20);
  for (TestUser* subscriber : {&sub, &other}) {
    SCOPED_TRACE(subscriber->userId);
    const auto frames = subscriber->frames();
    EXPECT_LT(frames.size(), static_cast<size_t>(kFrames));
    // About 4% of the packets are lost for good (0.2 * 0.2). If a frame took three packets,
    // roughly 88 of 100 would arrive whole, well above this bound of half.
    EXPECT_GT(frames.size(), static_cast<size_t>(kFrames / 2));
    for (const auto& frame : frames) {
      // The frames that did arrive are rebuilt from their timestamps, because with gaps in the
      // list the position no longer gives the seed.
      EXPECT_EQ(frame.bytes, syntheticFrame(3000, frame.timestampMs == 0, frame.timestampMs / 40));
    }
  }
}

// Audio packets are NACKed and resent once like video ones.
TEST_F(EmbeddedServiceTest, AudioLossIsNackedAndResentOnce) {
  start("embedded://?latency_ms=1&loss=30");
  const std::string roomId = scheduleRoom(engine_);
  TestUser& talker = addUser(roomId, "t");
  TestUser& listener = addUser(roomId, "l");
  ASSERT_EQ(talker.join(), kLumoOk);
  ASSERT_EQ(listener.join(false, /*autoAudio=*/true), kLumoOk);
  talker.room->enableStats(true);
  listener.room->enableStats(true);
  FakeAudioCapturer* mic = FakeAudioCapturer::Instance();
  mic->setCapturing(true);
  ASSERT_EQ(talker.openMicrophone(), kLumoOk);
  std::vector<int16_t> pcm(960);  // 20 ms at 48 kHz mono: one packet each
  for (int packet = 0; packet < 100; ++packet) {
    for (size_t i = 0; i < pcm.size(); ++i) {
      pcm[i] = static_cast<int16_t>(6000 * std::sin((packet * 960 + i) * 2 * M_PI * 300 / 48000));
    }
    ASSERT_EQ(mic->inputCapturedFrame(packet * 20, 48000, 1, reinterpret_cast<uint8_t*>(pcm.data()),
                                      pcm.size() * 2),
              kLumoOk);
  }
  // The total serves as the reference below, so it has to be final first: a heard microphone's
  // packets are counted on the room's strand, after the capturer's call has returned.
  ASSERT_TRUE(talker.log.waitUntil(
      [&] { return talker.room->getAudioStats().packets_sent == 100; }));  // sent on the strand
  const MediaStats sent = talker.room->getAudioStats();
  ASSERT_TRUE(listener.log.waitUntil([&] {
    const MediaStats got = listener.room->getAudioStats();
    return got.packets_received + got.packets_lost == sent.packets_sent;
  }));
  const MediaStats got = listener.room->getAudioStats();
  EXPECT_GT(got.nack_sent, 0);
  EXPECT_EQ(got.nack_sent, talker.room->getAudioStats().nack_received);
  // On average 30 of the 100 packets are missed and 9 of them are lost again. That leaves enough
  // room for both this check and the next to hold with random loss.
  EXPECT_GT(got.packets_lost, 0);  // 30% of the resends are lost again
  EXPECT_LT(got.packets_lost, got.nack_sent);
  EXPECT_EQ(got.lostpercent, got.packets_lost * 100 / sent.packets_sent);
  FakeAudioCapturer::Destroy(mic);
}

// Every outcome of the service arrives one signalling delay after its request.
TEST_F(EmbeddedServiceTest, SignallingLatencyDelaysEveryOutcome) {
  const auto kLatency = std::chrono::milliseconds(80);
  // Just the lower bounds are checked below, as a busy machine can make an outcome later but
  // nothing may make it earlier than the latency.
  auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::steady_clock::now() - t;
  };
  auto began = std::chrono::steady_clock::now();
  // The helper waits for the outcome of the start, so the time measured includes the whole
  // signalling delay.
  start("embedded://?latency_ms=80");
  EXPECT_GE(since(began), kLatency) << "init";
  began = std::chrono::steady_clock::now();
  const std::string roomId = scheduleRoom(engine_);
  ASSERT_FALSE(roomId.empty());
  EXPECT_GE(since(began), kLatency) << "scheduleRoom";
  TestUser& user = addUser(roomId, "u");
  began = std::chrono::steady_clock::now();
  ASSERT_EQ(user.join(), kLumoOk);
  EXPECT_GE(since(began), kLatency) << "join";
  began = std::chrono::steady_clock::now();
  ASSERT_EQ(user.publish(), kLumoOk);
  EXPECT_GE(since(began), kLatency) << "publishLocalCamera";
}

// A camera whose capturer is destroyed before its publication reached the
// room is never published: nobody hears of it.
TEST_F(EmbeddedServiceTest, CapturerDestroyedWhilePublishingLeavesNoCamera) {
  start("embedded://?latency_ms=100");
  const std::string roomId = scheduleRoom(engine_);
  TestUser& pub = addUser(roomId, "pub");
  TestUser& other = addUser(roomId, "other");
  ASSERT_EQ(pub.join(), kLumoOk);
  ASSERT_EQ(other.join(), kLumoOk);
  FakeVideoCapturer* capturer = FakeVideoCapturer::Create(nullptr, kFourccH264, false);
  Camera camera;
  camera.id = "cam";
  // The call is accepted, because the capturer still exists at this point; the failure can come
  // only with the delayed outcome.
  ASSERT_EQ(pub.video->publishLocalCamera(camera, capturer), kLumoOk);
  FakeVideoCapturer::Destroy(capturer);  // the publication is still 100 ms away
  // The stream id after the last colon is empty, since no stream came into being.
  EXPECT_EQ(pub.log.waitFor("published:"),
            "published:" + std::to_string(kLumoErrCapturerNotReady) + ":");
  // An announcement would reach the other member separately from the publisher's result, so it is
  // given time to arrive before its absence is checked.
  rtcbase::RtThread::sleepMs(100);
  EXPECT_FALSE(other.log.has("cam:"));
}

TEST_F(EmbeddedServiceTest, UnwritableRecordFolderFailsTheRecording) {
  // /dev/null is a device and not a folder, so nothing can be created below it, whatever rights
  // the test runs with.
  start("embedded://?latency_ms=1&record_dir=/dev/null/record");
  const std::string roomId = scheduleRoom(engine_);
  TestUser& a = addUser(roomId, "a");
  ASSERT_EQ(a.join(), kLumoOk);
  ASSERT_EQ(a.publish(), kLumoOk);
  ILumoEngine::Instance()->startMixRecord(8, roomId, roomId + "-a", "a", "");
  EXPECT_EQ(engine_.log.waitFor("mixstart:8:"), "mixstart:8:" + std::to_string(kLumoErrRecordFile));
  // The failed start must not leave a half-open recording behind: stopping finds none.
  ILumoEngine::Instance()->stopMixRecord(9, roomId);
  EXPECT_EQ(engine_.log.waitFor("mixstop:9:"), "mixstop:9:" + std::to_string(kLumoErrNoRecording));
}

TEST_F(EmbeddedServiceTest, MediaDelayShowsInLatency) {
  start("embedded://?latency_ms=1&delay_ms=60");
  ASSERT_NO_FATAL_FAILURE(publishToSubscriber());
  TestUser& pub = *pub_;
  TestUser& sub = *sub_;
  sub.room->enableStats(true);
  // Taken before the frame is sent, so the time measured covers the whole way to the subscriber's
  // callback.
  const auto sentAt = std::chrono::steady_clock::now();
  ASSERT_EQ(pub.sendFrame(syntheticFrame(500, true, 1), 0), kLumoOk);
  ASSERT_TRUE(sub.log.waitUntil([&] { return sub.frames().size() == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - sentAt, std::chrono::milliseconds(60));
  // The statistics must show the delay as well. The upper limit on the next line catches a latency
  // worked out from mismatched clocks or units.
  EXPECT_GE(sub.room->getVideoStats().latency, 60);
  EXPECT_LT(sub.room->getVideoStats().latency, 1000);
}

// Frames sent in real time at 25 fps: every one is counted complete, with
// the service's media delay as its latency.
TEST_F(EmbeddedServiceTest, FrameLatencyPercentilesShowTheMediaDelay) {
  start("embedded://?latency_ms=1&delay_ms=80");
  ASSERT_NO_FATAL_FAILURE(publishToSubscriber(/*subscriberDropsVideo=*/true));
  TestUser& pub = *pub_;
  TestUser& sub = *sub_;
  sub.room->enableStats(true);
  pub.room->enableStats(true);
  const int kFrames = 50;
  for (int i = 0; i < kFrames; ++i) {
    // Key frames are i = 0 and i = 25, which gives the two expected below.
    ASSERT_EQ(pub.sendFrame(syntheticFrame(2000, i % 25 == 0, i), i * 40), kLumoOk);
    rtcbase::RtThread::sleepMs(40);
  }
  // This subscriber drops its video, so completion is read from the frame counter and not from
  // frames handed on.
  ASSERT_TRUE(sub.log.waitUntil(
      [&] { return sub.room->getVideoStats().received.frames_received == kFrames; }));
  const ReceivedVideoStats got = sub.room->getVideoStats().received;
  EXPECT_EQ(got.key_frames_received, 2);
  EXPECT_EQ(got.frame_latency.count(), kFrames);
  EXPECT_NEAR(got.latencyPercentileMs(50), 80, 5);
  // Even the fastest frames must show the delay; the one millisecond below 80 leaves room for
  // rounding.
  EXPECT_GE(got.latencyPercentileMs(1), 79);
  EXPECT_GE(got.first_frame_ms, 80);
  EXPECT_EQ(got.freezes, 0);
  EXPECT_EQ(got.packets_missed, 0);
  EXPECT_LT(got.jitter_ms, 40);
  EXPECT_GE(sub.room->getRoomStats().join_ms, 0);
  EXPECT_GE(pub.room->getRoomStats().join_ms, 0);
}

// A publisher that stops for 2 s: its subscribers see one freeze of 2 s.
TEST_F(EmbeddedServiceTest, APausedPublisherIsOneFreeze) {
  start("embedded://?latency_ms=1");
  ASSERT_NO_FATAL_FAILURE(publishToSubscriber(/*subscriberDropsVideo=*/true));
  TestUser& pub = *pub_;
  TestUser& sub = *sub_;
  sub.room->enableStats(true);
  uint32_t frame = 0;
  auto sendFor = [&](int frames) {
    for (int i = 0; i < frames; ++i, ++frame) {
      // The timestamp comes from a frame counter that runs on over both calls, so it advances by
      // just 40 ms across the pause. The freeze can therefore be seen only in when the frames
      // arrive.
      ASSERT_EQ(pub.sendFrame(syntheticFrame(1000, frame == 0, frame), frame * 40), kLumoOk);
      rtcbase::RtThread::sleepMs(40);
    }
  };
  sendFor(25);
  // sendFor() has already slept 40 ms after its last frame, so 1960 ms more make the gap 2000 ms.
  rtcbase::RtThread::sleepMs(2000 - 40);
  sendFor(25);
  ASSERT_TRUE(
      sub.log.waitUntil([&] { return sub.room->getVideoStats().received.frames_received == 50; }));
  const ReceivedVideoStats got = sub.room->getVideoStats().received;
  EXPECT_EQ(got.freezes, 1);
  EXPECT_NEAR(got.freeze_ms, 2000, 150);
  // 50 frames have 49 gaps. One of them is the pause and the other 48 last 40 ms each, so the
  // expected ratio is 2000 / (1920 + 2000), about 0.51.
  EXPECT_NEAR(got.freezeRatio(), 2000.0 / (48 * 40 + 2000), 0.05);
}

TEST_F(EmbeddedServiceTest, ReconnectAndDropAreReportedPerUser) {
  start("embedded://?latency_ms=1&reconnect_after_ms=30&drop_after_ms=120");
  const std::string roomId = scheduleRoom(engine_);
  TestUser& a = addUser(roomId, "a");
  TestUser& b = addUser(roomId, "b");
  ASSERT_EQ(a.join(), kLumoOk);
  ASSERT_EQ(a.publish(), kLumoOk);
  ASSERT_EQ(b.join(), kLumoOk);
  EXPECT_EQ(a.log.waitFor("status:1"), "status:1");
  EXPECT_EQ(a.log.waitFor("status:2"), "status:2");
  EXPECT_EQ(a.log.waitFor("status:3"), "status:3");
  // Status 3 is the drop: after it the room no longer works for this user, though it did not call
  // leave.
  EXPECT_FALSE(a.room->isWorking());
  EXPECT_EQ(b.log.waitFor("camstatus:"), "camstatus:0:a_cam");
  // b joined after a, so its own drop comes later and it is still there to see a's camera fail and
  // a go.
  EXPECT_TRUE(b.log.waitFor("userleave:a").size());
  EXPECT_EQ(b.log.waitFor("status:3"), "status:3");
  // The log keeps all the lines, so a second reconnect or drop of the same user would be counted
  // here.
  EXPECT_EQ(a.log.count("status:1"), 1);
  EXPECT_EQ(a.log.count("status:3"), 1);
}

TEST_F(EmbeddedServiceTest, KeepAliveTimeoutReportsASilentCamera) {
  start();
  const std::string roomId = scheduleRoom(engine_);
  TestUser& pub = addUser(roomId, "pub");
  TestUser& sub = addUser(roomId, "sub");
  ASSERT_EQ(pub.join(), kLumoOk);
  // The handle is taken before join(), because the timeout is set before the user enters the room.
  sub.room = IRoom::obtain(roomId, "sub");
  ASSERT_EQ(sub.room->setOption(kRoomOptionKeepAliveTimeoutMs, "300"), kLumoOk);
  // A value that is not a number and an option number that is not known give the same error.
  EXPECT_EQ(sub.room->setOption(kRoomOptionKeepAliveTimeoutMs, "soon"), kLumoErrInvalidOption);
  EXPECT_EQ(sub.room->setOption(99, "1"), kLumoErrInvalidOption);
  ASSERT_EQ(sub.join(), kLumoOk);
  ASSERT_EQ(pub.publish(), kLumoOk);
  ASSERT_EQ(sub.subscribe("pub_cam"), kLumoOk);
  // The publisher sends no frame at all, so the camera is silent from the start. 3000 is how long
  // the test waits, ten times the timeout set above.
  EXPECT_EQ(sub.log.waitFor("keepalive:", 3000), "keepalive:pub_cam");
}

TEST_F(EmbeddedServiceTest, MixedRecordingPublishesAndRecordsTheFirstStream) {
  const std::string dir =
      std::string(LUMO_BINARY_DIR) + "/sdk_record_test/" + std::to_string(getpid());
  start("embedded://?latency_ms=1&record_dir=" + dir);
  const std::string roomId = scheduleRoom(engine_);
  ILumoEngine* engine = ILumoEngine::Instance();
  TestUser& a = addUser(roomId, "a");
  TestUser& b = addUser(roomId, "b");
  ASSERT_EQ(a.join(), kLumoOk);
  ASSERT_EQ(b.join(), kLumoOk);
  ASSERT_EQ(a.publish(), kLumoOk);
  // Streams are named room id, dash, user id, and lists are joined with colons. b publishes
  // nothing, so a's stream is the only one there is to record.
  const std::string names = roomId + "-a:" + roomId + "-b";

  // The numbers 1 to 7 are call ids. The requests before number 5 fail for one reason each, and
  // none of them may leave the room recording, or number 5 would be refused.
  engine->stopMixRecord(1, roomId);
  EXPECT_EQ(engine_.log.waitFor("mixstop:1:"), "mixstop:1:" + std::to_string(kLumoErrNoRecording));
  engine->startMixRecord(2, roomId, names, "a:b", "/nonexistent/template.json");
  EXPECT_EQ(engine_.log.waitFor("mixstart:2:"),
            "mixstart:2:" + std::to_string(kLumoErrTemplateFile));
  engine->startMixRecord(3, roomId, "nosuch-name", "a", "");
  EXPECT_EQ(engine_.log.waitFor("mixstart:3:"),
            "mixstart:3:" + std::to_string(kLumoErrStreamNotFound));
  engine->startMixRecord(4, "nosuchroom", names, "a:b", "");
  EXPECT_EQ(engine_.log.waitFor("mixstart:4:"),
            "mixstart:4:" + std::to_string(kLumoErrRoomNotFound));

  engine->startMixRecord(5, roomId, names, "a:b", "");
  EXPECT_EQ(engine_.log.waitFor("mixstart:5:"), "mixstart:5:0");
  // The mix appears to the room as one more user with a camera of its own, so b can subscribe to
  // it like any other.
  const std::string mixer = std::string(kMixerUserName) + "_mixcam";
  EXPECT_EQ(b.log.waitFor("cam:" + mixer), "cam:" + mixer + ":" + kMixerUserName + ":" +
                                               kMixerUserName + ":" + std::to_string(codec_h264));
  EXPECT_TRUE(b.log.has(std::string("userjoin:") + kMixerUserName));
  ASSERT_EQ(b.subscribe(mixer), kLumoOk);
  engine->startMixRecord(6, roomId, names, "a:b", "");
  // The refusal must leave the running recording alone; the frames sent below still have to reach
  // it.
  EXPECT_EQ(engine_.log.waitFor("mixstart:6:"),
            "mixstart:6:" + std::to_string(kLumoErrAlreadyRecording));

  std::vector<uint8_t> all;
  for (int i = 0; i < 5; ++i) {
    const std::vector<uint8_t> frame = syntheticFrame(2000 + i, i == 0, i);
    // The recording is expected to be the plain concatenation of the frames, so they are collected
    // in the order they are sent.
    all.insert(all.end(), frame.begin(), frame.end());
    ASSERT_EQ(a.sendFrame(frame, i * 40), kLumoOk);
  }
  // Waits until the mix has delivered the last frame, so that the stop cannot cut off frames still
  // on their way.
  ASSERT_TRUE(b.log.waitUntil([&] { return b.frames().size() == 5; }));
  EXPECT_EQ(b.frames()[4].deviceId, mixer);
  engine->stopMixRecord(7, roomId);
  EXPECT_EQ(engine_.log.waitFor("mixstop:7:"), "mixstop:7:0");
  EXPECT_TRUE(b.log.waitFor("uncam:" + mixer).size());
  // The file name ends in the call id of the request that started the recording, 5, and not in
  // that of the stop. It is read after the stop was reported.
  std::ifstream in(dir + "/" + roomId + "_5.h264", std::ios::binary);
  const std::vector<uint8_t> recorded((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(recorded, all);
}

TEST_F(EmbeddedServiceTest, HandlesAreOneUntilReleasedAndNeedAnEngine) {
  EXPECT_EQ(IRoom::obtain("r", "u"), nullptr);  // no engine
  start();
  IRoom* first = IRoom::obtain("r", "u");
  ASSERT_NE(first, nullptr);
  // The pair of room and user names the handle, so asking again gives the same one, while another
  // user in the same room gets a different one.
  EXPECT_EQ(IRoom::obtain("r", "u"), first);
  EXPECT_NE(IRoom::obtain("r", "v"), first);
  EXPECT_EQ(IRoom::obtain("", "u"), nullptr);
  EXPECT_EQ(IMVideo::getVideo(first), IMVideo::getVideo(IRoom::obtain("r", "u")));
  EXPECT_EQ(first->leave(0), kLumoErrNotJoined);
  // One release is enough, however often the handle was asked for.
  first->release();
  IRoom::obtain("r", "v")->release();
  IRoom* second = IRoom::obtain("r", "u");
  // Checked only for being there: a new handle may be placed at the address of the released one,
  // so comparing the two would prove nothing.
  EXPECT_NE(second, nullptr);
  second->release();
}

TEST_F(EmbeddedServiceTest, PublishingNeedsAJoinAndRefusesRawFrames) {
  start();
  const std::string roomId = scheduleRoom(engine_);
  TestUser& user = addUser(roomId, "u");
  // The handle is taken by hand because join() is left out on purpose: a user who has not joined
  // must not be able to publish.
  user.room = IRoom::obtain(roomId, "u");
  user.video = IMVideo::getVideo(user.room);
  FakeVideoCapturer* capturer = FakeVideoCapturer::Create(nullptr, kFourccI420, false);
  Camera camera;
  camera.id = "c";
  EXPECT_EQ(user.video->publishLocalCamera(camera, capturer), kLumoErrNotJoined);
  EXPECT_FALSE(capturer->isReady());
  // An I420 picture has a full luma plane and two quarter-size chroma planes, 320 * 240 * 3 / 2 =
  // 115,200 bytes. The buffer is of the right size, so the refusal is due to the format.
  std::vector<uint8_t> i420(320 * 240 * 3 / 2);
  EXPECT_EQ(
      capturer->inputCapturedFrame(0, kFourccI420, 320, 240, i420.data(), i420.size(), 0, true),
      kLumoErrFormatNotSupported);
  FakeVideoCapturer::Destroy(capturer);
  user.room->release();
  // The handle was released by hand, so the pointer is cleared before the same TestUser goes on to
  // a regular join().
  user.room = nullptr;
  ASSERT_EQ(user.join(), kLumoOk);
  ASSERT_EQ(user.publish(), kLumoOk);
  Camera again;
  again.id = "cam";
  // publish() has already tied this capturer to a camera, so a second camera with a new id cannot
  // use it.
  EXPECT_EQ(user.video->publishLocalCamera(again, user.capturer), kLumoErrAlreadyPublished);
  // "published:0:" is 12 characters long, and what follows it is the stream id.
  std::string streamId = user.log.waitFor("published:0:").substr(12);
  EXPECT_EQ(user.video->setVideoBitrate(streamId, 500000, 800000), kLumoOk);
  // The first rate may not exceed the second: 900,000 against 800,000 is refused, although the
  // stream exists.
  EXPECT_EQ(user.video->setVideoBitrate(streamId, 900000, 800000), kLumoErrInvalidArgument);
  EXPECT_EQ(user.video->setVideoBitrate("nosuch", 1, 2), kLumoErrDeviceNotFound);
}

}  // namespace
}  // namespace lumo_test
