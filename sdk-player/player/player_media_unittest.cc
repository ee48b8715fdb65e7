// What the player delivers, checked against the ffmpeg program's own reading
// of the same file: file information, passed-through and decoded video,
// re-encoded video, audio in every output format, and damaged inputs.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "log_capture.h"
#include "sdkplayer/imfs2player.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"
#include "tools/ogg_opus_writer.h"

namespace playertest {
namespace {

using zarvo::lumo::VideoCodec;

// Test names may hold only letters, digits and underscores, so "corrupt slices_h264" becomes
// "corrupt_slices_h264". The cast matters because isalnum is undefined for negative char values.
std::string CaseName(std::string n) {
  for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

// Returns an empty list if the folder cannot be opened, which the caller turns into a skip.
// Sorting gives a fixed order, since readdir promises none.
std::vector<std::string> SharedDataFiles() {
  std::vector<std::string> names;
  DIR* dir = opendir(LUMO_TEST_DATA_DIR);
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    const std::string n = e->d_name;
    if (n[0] != '.' && n != "README.md") names.push_back(n);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Plays path with the output codecs given, waiting for the end report.
struct Played {
  std::vector<Delivered> video;
  std::vector<Delivered> audio;
  // The end reports received. The tests expect exactly one 0 after a good run; the list stays
  // empty if play was refused or no report came.
  std::vector<int> results;
};

// Returns an empty result if the player is missing or refuses the file, so callers must assert on
// results before using the frames. On a timeout it records a failure but still hands back what had
// arrived.
Played PlayToEnd(const std::string& path, VideoCodec vc,
                 const zarvo::lumo::AudioCodecInst& ac = zarvo::lumo::kTbPcm16,
                 int timeout_ms = 30000) {
  Played out;
  // Declared before the player so that it captures the player's lines from the start and outlives
  // it.
  clipdeck_test::LogCapture log(rtc::LS_INFO);
  PlayerRun run(true);
  if (run.player() == nullptr) return out;
  // Both output codecs are set before play, so the first frames already come in the requested
  // format.
  run.player()->getVideoListener()->setOutputCodec(vc);
  run.player()->getAudioListener()->setOutputCodec(ac);
  if (!run.player()->play(path)) return out;
  if (!run.waitEnd(timeout_ms)) {
    // Say where it stopped: the player's last log lines.
    const std::vector<std::string> lines = log.lines();
    std::string tail;
    // Keeps the last 40 lines. The test on the size prevents unsigned wrap-around: 55 lines start
    // at 15, while 12 lines start at 0.
    for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
      tail += lines[i];
    }
    ADD_FAILURE() << "no end report within " << timeout_ms << " ms; log:\n" << tail;
  }
  out.video = run.video();
  out.audio = run.audio();
  out.results = run.results();
  return out;
}

// Joins the payloads in order of delivery with nothing in between. That yields a readable stream
// for Annex B video and raw samples, but loses packet boundaries.
std::vector<uint8_t> Concatenated(const std::vector<Delivered>& frames) {
  std::vector<uint8_t> all;
  for (const Delivered& d : frames) all.insert(all.end(), d.data.begin(), d.data.end());
  return all;
}

// --- file information ---

TEST(PlayerFileInfoTest, AgreesWithFfprobeOnEveryFileOfTheTestData) {
  const std::vector<std::string> files = SharedDataFiles();
  if (files.empty() || !HaveFfmpeg()) GTEST_SKIP() << "no test data or no ffprobe";
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::string path = DataFile(name);
    const Probe probe = FfprobeFile(path);
    const IMfs2Player::PlayingInfo info = IMfs2Player::getFilePlayingInfo(path);
    EXPECT_FALSE(info.realtime);
    EXPECT_EQ(probe.has_video, info.has_video);
    EXPECT_EQ(probe.has_audio, info.has_audio);
    // The stream flags are compared even for an unreadable file, where both sides must agree;
    // sizes, rates and duration are compared only when ffprobe succeeded.
    if (!probe.ok) continue;  // neither can read it
    if (probe.has_video) {
      EXPECT_EQ(probe.width, info.width);
      EXPECT_EQ(probe.height, info.height);
    }
    if (probe.has_audio) {
      EXPECT_EQ(probe.sample_rate, info.samplerate);
      EXPECT_EQ(probe.channels, info.channel);
    }
    // Allows 1 ms for the two sides rounding the duration differently.
    EXPECT_NEAR(static_cast<double>(probe.duration_ms), static_cast<double>(info.duration), 1.0);
  }
}

TEST(PlayerFileInfoTest, LiveUrlReturnsAtOnceWithoutConnecting) {
  // A listening socket that would see any connection attempt.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero from the initialiser, so the system picks a free one; getsockname reads
  // it back for the URLs.
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  // Once the socket listens, the system completes connections without accept being called, so an
  // attempt to connect would make fd readable.
  ASSERT_EQ(0, listen(fd, 4));
  socklen_t len = sizeof(addr);
  ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len));
  const std::string port = std::to_string(ntohs(addr.sin_port));
  for (const std::string scheme : {"rtsp", "rtmp", "http"}) {
    SCOPED_TRACE(scheme);
    const std::string url =
        scheme + "://127.0.0.1:" + port + "/live/stream" + (scheme == "http" ? ".m3u8" : "");
    const IMfs2Player::PlayingInfo info = IMfs2Player::getFilePlayingInfo(url);
    EXPECT_TRUE(info.realtime);
    EXPECT_TRUE(info.has_audio);
    EXPECT_TRUE(info.has_video);
    // The duration expected for a live URL is 2^32 - 1, the largest unsigned 32-bit value, carried
    // in a wider integer.
    EXPECT_EQ(4294967295LL, info.duration);
  }
  pollfd p{fd, POLLIN, 0};
  // poll returns 0 only when the 200 ms pass without an event, so a connection made late by a
  // background thread is noticed as well.
  EXPECT_EQ(0, poll(&p, 1, 200)) << "something connected";
  close(fd);
}

// --- video ---

// Start positions of the NAL units of an Annex B buffer, with their types.
std::vector<std::pair<size_t, int>> NalUnits(const std::vector<uint8_t>& b) {
  std::vector<std::pair<size_t, int>> units;
  // Stops while a byte still follows the start code, so the type can be read. Adding to i instead
  // of subtracting from the size keeps buffers shorter than four bytes from wrapping.
  for (size_t i = 0; i + 3 < b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      // The low five bits of the header hold the H.264 type: 0x65 & 0x1f is 5, an IDR slice. A
      // four-byte start code matches from its second byte, so the position is the same for both
      // forms.
      units.emplace_back(i + 3, b[i + 3] & 0x1f);
      // Together with the loop's own step this moves on to the header byte, past the start code
      // just found.
      i += 2;
    }
  }
  return units;
}

TEST(PlayerVideoTest, H264WithoutBFramesIsPassedThroughAsAnnexB) {
  const std::string path = DataFile("h264-cbp-aac-560x320.mp4");
  if (path.empty() || !HaveFfmpeg()) GTEST_SKIP() << "no test data or no ffmpeg";
  const Played played = PlayToEnd(path, zarvo::lumo::codec_h264);
  ASSERT_EQ(std::vector<int>{0}, played.results);
  const Probe probe = FfprobeFile(path);
  // Passing through gives one delivered frame for each packet in the file, so a dropped, split or
  // merged frame changes the count.
  EXPECT_EQ(probe.video_packets, static_cast<int>(played.video.size()));

  int idr_frames = 0;
  for (size_t i = 0; i < played.video.size(); ++i) {
    const Delivered& f = played.video[i];
    EXPECT_EQ(560u, f.width);
    EXPECT_EQ(320u, f.height);
    const auto units = NalUnits(f.data);
    ASSERT_FALSE(units.empty()) << "frame " << i << " is not Annex B";
    // Three-byte and four-byte start codes both begin with two zero bytes; the OR is zero only if
    // both are.
    EXPECT_EQ(0u, f.data[0] | f.data[1]) << "frame " << i << " starts with a start code";
    bool sps = false, pps = false;
    // The flags start afresh for each frame, so parameter sets sent with an earlier frame do not
    // count. SPS (7) and PPS (8) must come before the first IDR slice (5), and the break counts a
    // picture of several slices once.
    for (const auto& [pos, type] : units) {
      if (type == 7) sps = true;
      if (type == 8) pps = true;
      if (type == 5) {
        ++idr_frames;
        EXPECT_TRUE(sps && pps) << "IDR of frame " << i << " without SPS and PPS in front";
        EXPECT_TRUE(f.key);
        break;
      }
    }
  }
  // Makes sure the IDR checks inside the loop ran at least once.
  EXPECT_GE(idr_frames, 1);
  // ffmpeg decodes what was delivered to exactly the pictures of the source.
  const std::string es = WriteTemp("passthrough.h264", Concatenated(played.video));
  ASSERT_FALSE(es.empty());
  const std::vector<uint8_t> got = FfmpegYuv420p(es);
  const std::vector<uint8_t> expected = FfmpegYuv420p(path);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.size(), got.size());
  // Comparing with == inside EXPECT_TRUE keeps the picture bytes out of the failure text; the size
  // check before it tells missing pictures from differing ones.
  EXPECT_TRUE(expected == got);
}

// Describes a source in one of two ways: data_file names a shared file, or it is null and
// made_name and make_args say what ffmpeg should generate.
struct VideoFile {
  const char* name;
  const char* data_file;
  const char* made_name;
  const char* make_args;
};

std::string PathOf(const VideoFile& f) {
  return f.data_file ? DataFile(f.data_file) : MakeMedia(f.made_name, f.make_args);
}

// Two B-frames between references make decode order differ from display order, so this clip also
// tests reordering. Both parameter lists use it.
const VideoFile kMpeg4 = {"mpeg4", nullptr, "player_mpeg4.avi",
                          "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v mpeg4 "
                          "-q:v 3 -bf 2 -g 25"};

const VideoFile kDecodedFiles[] = {
    {"h264_baseline", "h264-cbp-aac-560x320.mp4", nullptr, nullptr},
    {"h264_bframes", "h264-high-bframes-aac-560x320.mov", nullptr, nullptr},
    {"vp8", "vp8-vorbis-560x320.webm", nullptr, nullptr},
    {"vp9", "vp9-128x128.webm", nullptr, nullptr},
    kMpeg4,
};

class PlayerI420Test : public ::testing::TestWithParam<VideoFile> {};

// Compares byte for byte, so output that merely looks alike fails. Walking both sequences by the
// same index also checks the order: two swapped pictures would differ from ffmpeg's at their
// places.
TEST_P(PlayerI420Test, EveryPictureIsFfmpegsYuv420pDecodeInDisplayOrder) {
  const std::string path = PathOf(GetParam());
  if (path.empty() || !HaveFfmpeg()) GTEST_SKIP() << "no test data or no ffmpeg";
  const Played played = PlayToEnd(path, zarvo::lumo::codec_i420);
  ASSERT_EQ(std::vector<int>{0}, played.results);
  const std::vector<uint8_t> expected = FfmpegYuv420p(path);
  ASSERT_FALSE(played.video.empty());
  // I420 has one full-size plane and two quarter-size ones, so 560x320 takes 560 * 320 * 3 / 2 =
  // 268800 bytes. The next check rules out zero before it is used as a divisor.
  const size_t picture = played.video[0].width * played.video[0].height * 3 / 2;
  ASSERT_GT(picture, 0u);
  ASSERT_EQ(expected.size() / picture, played.video.size()) << "pictures delivered";
  for (size_t i = 0; i < played.video.size(); ++i) {
    const Delivered& f = played.video[i];
    ASSERT_EQ(picture, f.len) << "picture " << i;
    // The count check before the loop keeps i * picture inside ffmpeg's output; a failure here
    // names the first differing picture.
    ASSERT_TRUE(std::equal(f.data.begin(), f.data.end(), expected.begin() + i * picture))
        << "picture " << i << " differs";
    // Equal timestamps are accepted here; only a step back fails.
    if (i > 0) {
      EXPECT_GE(f.ts, played.video[i - 1].ts) << "picture " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerI420Test, ::testing::ValuesIn(kDecodedFiles),
                         [](const auto& info) { return CaseName(info.param.name); });

// The baseline file is left out because H.264 without B-frames is passed through for this output,
// while these sources have to be encoded anew.
const VideoFile kTranscodedFiles[] = {
    {"h264_bframes", "h264-high-bframes-aac-560x320.mov", nullptr, nullptr},
    {"vp8", "vp8-vorbis-560x320.webm", nullptr, nullptr},
    {"vp9", "vp9-128x128.webm", nullptr, nullptr},
    kMpeg4,
};

class PlayerTranscodeTest : public ::testing::TestWithParam<VideoFile> {};

// Re-encoded H.264 is lossy: ffmpeg's decode of it is compared with ffmpeg's
// decode of the source picture for picture (seen: 38 to 50 dB on average for the
// shared files); a broken path (wrong planes, sizes, order or stale
// pictures) stays far below 32 dB.
TEST_P(PlayerTranscodeTest, ReencodedH264DecodesCloseToTheSource) {
  const std::string path = PathOf(GetParam());
  if (path.empty() || !HaveFfmpeg()) GTEST_SKIP() << "no test data or no ffmpeg";
  const Played played = PlayToEnd(path, zarvo::lumo::codec_h264);
  ASSERT_EQ(std::vector<int>{0}, played.results);
  const std::vector<uint8_t> source = FfmpegYuv420p(path);
  const Probe probe = FfprobeFile(path);
  // The cast makes the product size_t from the first factor on. The size comes from ffprobe, so it
  // does not depend on what the player reported.
  const size_t picture = static_cast<size_t>(probe.width) * probe.height * 3 / 2;
  ASSERT_GT(picture, 0u);
  const size_t source_frames = source.size() / picture;
  // Integer form of at least 95 percent: of 75 source pictures, 72 pass (7200 against 7125) and 71
  // fail (7100).
  EXPECT_GE(played.video.size() * 100, source_frames * 95) << "nearly every frame arrives";
  ASSERT_FALSE(played.video.empty());
  EXPECT_TRUE(played.video[0].key);

  // The case name is part of the file name, so the cases do not overwrite one another's streams.
  const std::string es =
      WriteTemp(std::string("transcoded_") + GetParam().name + ".h264", Concatenated(played.video));
  const std::vector<uint8_t> got = FfmpegYuv420p(es);
  const size_t got_frames = got.size() / picture;
  EXPECT_GE(got_frames * 100, source_frames * 95);
  // Each delivered picture is compared with the source picture of its time
  // (times counted from the first picture on both sides, so a constant
  // offset between decode and display times does not matter); one picture
  // either side is allowed for rounding, and the closer one counts.
  const std::vector<int64_t> source_ms = FfmpegFrameTimesMs(path);
  ASSERT_EQ(source_frames, source_ms.size());
  // The loop below takes a picture from the decoded stream and its time from the delivered frame
  // with the same index, so both counts have to match exactly.
  ASSERT_EQ(played.video.size(), got_frames) << "one picture per delivered frame";
  double sum = 0;
  double worst = 99;
  for (size_t i = 0; i < got_frames; ++i) {
    // If the source starts at 80 ms and the delivered timestamps run 1000, 1040, the second
    // picture is looked up at 80 + 40 = 120 ms. The lookup then takes the source picture closest
    // to that time.
    const int64_t t =
        source_ms[0] + (static_cast<int64_t>(played.video[i].ts) - played.video[0].ts);
    const size_t k =
        static_cast<size_t>(std::min_element(source_ms.begin(), source_ms.end(),
                                             [t](int64_t a, int64_t b) {
                                               return std::llabs(a - t) < std::llabs(b - t);
                                             }) -
                            source_ms.begin());
    // The candidates k - 1 to k + 1 are clipped at both ends: for k = 0 the search starts at 0, as
    // the unsigned index would wrap, and the upper end stops at the last source picture.
    double best = 0;
    for (size_t c = k > 0 ? k - 1 : 0; c <= std::min(k + 1, source_frames - 1); ++c) {
      best = std::max(best, Psnr(got.data() + i * picture, source.data() + c * picture, picture));
    }
    sum += best;
    worst = std::min(worst, best);
  }
  const size_t n = got_frames;
  ASSERT_GT(n, 0u);
  // Only the average decides; the worst picture is printed to help tell one bad picture from a
  // general loss.
  EXPECT_GE(sum / n, 32.0) << "worst picture " << worst << " dB";
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerTranscodeTest, ::testing::ValuesIn(kTranscodedFiles),
                         [](const auto& info) { return CaseName(info.param.name); });

// --- audio ---

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  // Half the byte count, rounded down, so an odd last byte is dropped. memcpy keeps the machine's
  // byte order, which fits s16le on a little-endian host.
  std::vector<int16_t> s(bytes.size() / 2);
  memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// Joins before converting, so a sample split across two chunks would still come out whole.
std::vector<int16_t> DeliveredSamples(const std::vector<Delivered>& frames) {
  return Samples(Concatenated(frames));
}

// Signal-to-noise ratio in dB of got against want, after shifting got by the
// lag (in frames of channels samples, within max_lag) that fits best; the
// lag is found on a window of window samples of want.
double AlignedSnr(const std::vector<int16_t>& want, const std::vector<int16_t>& got, int channels,
                  int max_lag, int* lag_out = nullptr, size_t window = 8000) {
  // The lag counts whole frames: with two channels and a lag of 3, want[10] is compared with
  // got[16], so left stays with left. Positions shifted outside got are skipped and add neither
  // signal nor error.
  auto snr_at = [&](int lag, size_t begin, size_t end) {
    double sig = 0, err = 0;
    for (size_t i = begin; i < end && i < want.size(); ++i) {
      const long j = static_cast<long>(i) + static_cast<long>(lag) * channels;
      if (j < 0 || j >= static_cast<long>(got.size())) continue;
      sig += static_cast<double>(want[i]) * want[i];
      const double d = static_cast<double>(want[i]) - got[j];
      err += d * d;
    }
    // Zero error would divide by zero, so it is reported as 99 dB; that covers identical samples
    // and also a range with nothing to compare.
    return err == 0 ? 99.0 : 10 * std::log10(sig / err);
  };
  // A window away from the start, where both sides have settled.
  const size_t begin = std::min(want.size() / 4, static_cast<size_t>(max_lag) * channels * 2);
  int best_lag = 0;
  double best = -99;
  // Tries each lag on the window alone, which keeps the search cheap. Of equally good lags the
  // first, most negative one is kept.
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    const double v = snr_at(lag, begin, begin + window);
    if (v > best) {
      best = v;
      best_lag = lag;
    }
  }
  if (lag_out) *lag_out = best_lag;
  // The ratio returned covers the whole signal at that one lag, so a gap or repeated chunk after
  // the window still lowers it.
  const double all = snr_at(best_lag, 0, want.size());
  return all;
}

// The two channels carry different tones, 440 and 1000 Hz, so swapped or wrongly mixed channels
// change the samples.
const char kStereoArgs[] =
    "-f lavfi -i sine=f=440:r=44100:d=3 -f lavfi -i sine=f=1000:r=44100:d=3 "
    "-filter_complex amerge=inputs=2 -c:a aac -b:a 128k";
// Three tones feed six channels, each tone twice, so a downmix with wrong weights changes their
// balance.
const char kSurroundArgs[] =
    "-f lavfi -i sine=f=300:r=48000:d=3 -f lavfi -i sine=f=500:r=48000:d=3 -f lavfi -i "
    "sine=f=700:r=48000:d=3 -filter_complex "
    "\"[0][1][2][0][1][2]amerge=inputs=6,aformat=channel_layouts=5.1\" -c:a aac -b:a 256k";

// As with the video files, a null data_file means the clip is generated. The he_aac entry has no
// arguments either: its test recognises it by name and calls a separate maker.
struct AudioFile {
  const char* name;
  const char* data_file;
  const char* made_name;
  const char* make_args;
};

const AudioFile kAudioFiles[] = {
    {"stereo_aac", nullptr, "player_stereo.m4a", kStereoArgs},
    {"surround_5_1_aac", nullptr, "player_surround.m4a", kSurroundArgs},
    {"mono_aac_with_video", "h264-cbp-aac-560x320.mp4", nullptr, nullptr},
    {"stereo_opus", "opus-stereo-48k.opus", nullptr, nullptr},
    {"he_aac", nullptr, "player_he_aac.m4a", nullptr},
};

class PlayerDefaultAudioTest : public ::testing::TestWithParam<AudioFile> {};

// The player's decode mixed down to mono and resampled to 16 kHz follows
// ffmpeg's own: both use libswresample with its default matrix and filter,
// so the samples come out equal (seen: identical); 60 dB leaves room for the
// rounding of the last bit only, far above what a wrong matrix, rate,
// channel order, gap or repeated chunk gives (below 20 dB).
TEST_P(PlayerDefaultAudioTest, L16At16kMonoFollowsFfmpegsDecode) {
  const AudioFile& f = GetParam();
  // The order matters: a shared file comes first, then the name he_aac, whose make_args are null
  // and must not reach MakeMedia.
  const std::string path = f.data_file                       ? DataFile(f.data_file)
                           : std::string(f.name) == "he_aac" ? MakeHeAacMedia(f.made_name)
                                                             : MakeMedia(f.made_name, f.make_args);
  if (path.empty() || !HaveFfmpeg()) GTEST_SKIP() << "no test data or no ffmpeg";
  PlayerRun run(true);
  ASSERT_NE(nullptr, run.player());
  ASSERT_TRUE(run.player()->play(path));
  // Long files: the first 4 s are enough.
  ASSERT_TRUE(run.waitEnd(6000) || run.audio().size() >= 400);
  const std::vector<Delivered> audio = run.audio();
  ASSERT_FALSE(audio.empty());
  for (const Delivered& a : audio) {
    // For audio, the recorded width holds the sample rate and height the number of channels.
    ASSERT_EQ(16000u, a.width);
    ASSERT_EQ(1u, a.height);
  }
  std::vector<int16_t> want = FfmpegS16(path, 16000, 1);
  const std::vector<int16_t> got = DeliveredSamples(audio);
  // Without an end report the file is longer than the wait, so ffmpeg's decode is cut to the
  // length that arrived. A finished file is compared at full length, which exposes a missing tail.
  if (run.results().empty()) want.resize(std::min(want.size(), got.size()));
  // Allows a difference of 480 samples, or 30 ms at 16 kHz.
  EXPECT_NEAR(static_cast<double>(want.size()), static_cast<double>(got.size()), 16000 * 0.03);
  int lag = 0;
  // The search for the lag reaches 200 samples either way, 12.5 ms at 16 kHz.
  EXPECT_GE(AlignedSnr(want, got, 1, 200, &lag), 60.0) << "lag " << lag;
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerDefaultAudioTest, ::testing::ValuesIn(kAudioFiles),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(PlayerAudioOutputTest, OtherCodecsArriveInTheirFormatAndDecodeWithFfmpeg) {
  const std::string path = MakeMedia("player_stereo.m4a", kStereoArgs);
  if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make test media";
  // The numbers have to fit together: 480 samples at 48000 Hz are 10 ms, and 48000 * 2 channels *
  // 16 bits gives 1536000 bit/s.
  const zarvo::lumo::AudioCodecInst l16_48k_stereo = {108, "L16", 48000, 480, 2, 1536000};
  struct Case {
    const char* name;
    zarvo::lumo::AudioCodecInst codec;
    uint32_t rate;
    uint32_t channels;
    double min_snr;  // against ffmpeg's decode at rate and channels
  } cases[] = {
      // 8-bit companding keeps about 38 dB of a tone (seen: 37.5).
      {"pcmu", zarvo::lumo::kTbPcmu, 8000, 1, 30.0},
      {"l16 48k stereo", l16_48k_stereo, 48000, 2, 60.0},
      // A lossy codec at 64 kbit/s keeps a tone's waveform well (seen: 37.4).
      {"opus", zarvo::lumo::kTbOpus, 48000, 2, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source has no video, so the video codec passed here makes no difference.
    const Played played = PlayToEnd(path, zarvo::lumo::codec_h264, c.codec, 15000);
    ASSERT_EQ(std::vector<int>{0}, played.results);
    ASSERT_FALSE(played.audio.empty());
    for (const Delivered& a : played.audio) {
      ASSERT_EQ(c.rate, a.width);
      ASSERT_EQ(c.channels, a.height);
    }
    std::string encoded;
    std::string input_format;
    // Raw Opus packets carry no length, so joining them would lose their borders; they go into an
    // Ogg file packet by packet. The other formats are plain samples and can simply be joined.
    if (c.codec.pltype == zarvo::lumo::kTbOpus.pltype) {
      encoded = TempPath("output.opus.ogg");
      std::unique_ptr<OggOpusWriter> ogg = OggOpusWriter::Open(encoded, 2);
      ASSERT_TRUE(ogg);
      for (const Delivered& a : played.audio) ASSERT_TRUE(ogg->write_packet(a.data.data(), a.len));
      // The file must be closed before ffmpeg reads it, so that its last pages are written.
      ASSERT_TRUE(ogg->close());
    } else {
      encoded = WriteTemp(std::string("output_") + CaseName(c.name), Concatenated(played.audio));
      // Files of bare samples have no header, so ffmpeg has to be told format, rate and channels,
      // and these must agree with the case's codec.
      input_format = c.codec.pltype == zarvo::lumo::kTbPcmu.pltype ? "-f mulaw -ar 8000 -ac 1"
                                                                   : "-f s16le -ar 48000 -ac 2";
    }
    bool ok = false;
    const std::vector<int16_t> decoded = Samples(CommandOutput(
        "ffmpeg -hide_banner -loglevel error -nostdin " + input_format + " -i " + Quote(encoded) +
            " -ar " + std::to_string(c.rate) + " -ac " + std::to_string(c.channels) + " -f s16le -",
        &ok));
    ASSERT_TRUE(ok) << "ffmpeg cannot decode the output";
    const std::vector<int16_t> want = FfmpegS16(path, c.rate, c.channels);
    // The allowance is 50 ms over all channels: 400 samples for 8 kHz mono, 4800 for 48 kHz
    // stereo. Encoder delay and padding can change the length a little.
    EXPECT_NEAR(static_cast<double>(want.size()), static_cast<double>(decoded.size()),
                c.rate * c.channels * 0.05);
    int lag = 0;
    // The lag limit is 20 ms in frames, 160 at 8 kHz and 960 at 48 kHz, so a codec's delay is
    // lined up before measuring.
    EXPECT_GE(AlignedSnr(want, decoded, c.channels, c.rate / 50, &lag), c.min_snr) << "lag " << lag;
  }
}

// --- damaged and unusual inputs ---

// Copies an MPEG-TS file with two bytes inverted in every third packet from
// a third of the file on, only in packets that carry payload alone (no PES
// header, so timestamps stay): the slices break, the container holds.
std::string Corrupted(const std::string& src, const std::string& name) {
  bool ok = false;
  std::vector<uint8_t> bytes = CommandOutput("cat " + Quote(src), &ok);
  if (!ok) return "";
  constexpr size_t kPacket = 188;
  const size_t packets = bytes.size() / kPacket;
  // With 300 packets this visits 100, 103, 106 and so on. A visited packet that fails the test
  // below is skipped without a substitute, so fewer than a third of them may change.
  for (size_t p = packets / 3; p < packets; p += 3) {
    uint8_t* ts = bytes.data() + p * kPacket;
    // Bit 0x40 of the second byte marks a packet where a new PES packet or table begins. Leaving
    // those alone keeps the stream tables and timestamps readable.
    const bool payload_start = (ts[1] & 0x40) != 0;
    // The two bits under 0x30 say what follows the header; 0x10 means payload with no adaptation
    // field, so clock references are not touched.
    const bool payload_only = (ts[3] & 0x30) == 0x10;
    if (ts[0] != 0x47 || payload_start || !payload_only) continue;
    // Both offsets lie well behind the four-byte packet header. XOR with a non-zero value always
    // changes the byte, whatever it held. The stream number is not looked at, so audio packets can
    // be hit too.
    ts[100] ^= 0xff;
    ts[140] ^= 0x5a;
  }
  return WriteTemp(name, bytes);
}

// Keeps the leading share of the file, rounded down to whole bytes: 0.6 of 1001 bytes leaves 600.
// An empty path means that the source could not be read.
std::string Truncated(const std::string& src, const std::string& name, double keep) {
  bool ok = false;
  std::vector<uint8_t> bytes = CommandOutput("cat " + Quote(src), &ok);
  if (!ok) return "";
  bytes.resize(static_cast<size_t>(bytes.size() * keep));
  return WriteTemp(name, bytes);
}

// Turns a case name into a file, with an empty path meaning skip. The names must match the strings
// in the instantiation below, since an unknown one also ends as a skip. The transport stream is
// made first for all cases, so they all skip if it cannot be made.
std::string DamagedInput(const std::string& which) {
  const std::string ts =
      MakeMedia("player_src.ts",
                "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=r=48000:d=3 "
                "-c:v libx264 -bf 0 -g 25 -c:a aac");
  if (ts.empty()) return "";
  if (which == "truncated") {
    // faststart puts the index in front of the media data, so cutting the file at 60 percent loses
    // media but leaves the index to open it with. With the index at the end there would be nothing
    // to play.
    const std::string mp4 = MakeMedia(
        "player_faststart.mp4",
        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=r=48000:d=3 "
        "-c:v libx264 -c:a aac -movflags +faststart");
    return mp4.empty() ? "" : Truncated(mp4, "player_truncated.mp4", 0.6);
  }
  if (which == "corrupt slices") return Corrupted(ts, "player_corrupt.ts");
  if (which == "non-monotonic dts") {
    // The same stream twice: timestamps jump back where the copies meet.
    const std::string twice = TempPath("player_twice.ts");
    // Transport stream packets stand on their own, so two copies joined by cat still form a
    // readable stream.
    return RunCommand("cat " + Quote(ts) + " " + Quote(ts) + " > " + Quote(twice)) ? twice : "";
  }
  if (which == "yuv444p") {
    // 4:4:4 chroma planes are as large as the luma plane, so decoded pictures must be converted
    // before they can go out as I420.
    return MakeMedia("player_yuv444.mkv",
                     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 "
                     "-pix_fmt yuv444p");
  }
  if (which == "audio only") return MakeMedia("player_stereo.m4a", kStereoArgs);
  return "";
}

class PlayerDamagedInputTest
    : public ::testing::TestWithParam<std::tuple<const char*, VideoCodec>> {};

// The value of the end report is left open, since damaged input may end in an error; what counts
// is that there is exactly one report and that some media came out before it.
TEST_P(PlayerDamagedInputTest, PlaysToOneEndReport) {
  const std::string which = std::get<0>(GetParam());
  const std::string path = DamagedInput(which);
  if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make test media";
  PlayerRun run;
  ASSERT_NE(nullptr, run.player());
  run.player()->getVideoListener()->setOutputCodec(std::get<1>(GetParam()));
  ASSERT_TRUE(run.player()->play(path));
  ASSERT_TRUE(run.waitEnd(20000)) << "no end report";
  // Gives a second end report time to arrive before the reports are counted.
  PlayerRun::waitFor_ms(200);
  EXPECT_EQ(1u, run.results().size());
  // Either medium is enough, because the audio-only case has no video to deliver.
  EXPECT_FALSE(run.video().empty() && run.audio().empty()) << "nothing delivered";
  // Timestamps that go back in the input go back in the output too.
  if (which == "non-monotonic dts") return;
  const std::vector<Delivered> video = run.video();
  for (size_t i = 1; i < video.size(); ++i) {
    EXPECT_GE(video[i].ts, video[i - 1].ts) << "video timestamps go back at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PlayerDamagedInputTest,
    ::testing::Combine(::testing::Values("truncated", "corrupt slices", "non-monotonic dts",
                                         "yuv444p", "audio only"),
                       ::testing::Values(zarvo::lumo::codec_h264, zarvo::lumo::codec_i420)),
    [](const auto& info) {
      // The codec suffix keeps the names unique, as each input appears once for each of the two
      // output codecs.
      return CaseName(std::string(std::get<0>(info.param)) +
                      (std::get<1>(info.param) == zarvo::lumo::codec_i420 ? "_i420" : "_h264"));
    });

// Inputs that once crashed or hung the player (kept from fuzzing).
TEST(PlayerRegressionInputTest, KeptInputsAreRefusedOrPlayToOneEndReport) {
  const std::string dir = std::string(LUMO_SOURCE_DIR) + "/sdk-player/testdata";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) GTEST_SKIP() << "no kept inputs";
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.' && std::string(e->d_name) != "README.md") files.push_back(e->d_name);
  }
  closedir(d);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    PlayerRun run;
    ASSERT_NE(nullptr, run.player());
    // Refusing a file counts as a pass. Each file gets a fresh player, so one input cannot affect
    // the next.
    if (!run.player()->play(dir + "/" + name)) continue;  // refused with a reason
    // EXPECT rather than ASSERT lets the remaining files run after one fails; the trace gives the
    // name of the file.
    EXPECT_TRUE(run.waitEnd(20000)) << "no end report";
  }
}

}  // namespace
}  // namespace playertest
