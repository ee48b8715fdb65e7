// Our encoders against FFmpeg's decoders, and FFmpeg's encoders against our
// decoders, on clips made by the ffmpeg program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>

#include "media_testutil.h"
#include "mediautil/videodecoder.h"
#include "mediautil/videoencoder.h"
#include "rtc_base/thread.h"

namespace {

using mediatest::Picture;
using zarvo::lumo::VideoCodec;

// Floor in dB for the average over a whole clip, not for each picture; the encoder and decoder
// quality suites both use it.
constexpr double kMinPsnr = 32.0;

struct QualityCase {
  const char* name;
  VideoCodec codec;
  int width;
  int height;
};

std::string CaseName(const ::testing::TestParamInfo<QualityCase>& info) { return info.param.name; }

// Both quality suites run this table. The name ends up in the gtest case name and in the temp file
// name, so it has to stay unique and hold only letters, digits and underscores.
const QualityCase kQualityCases[] = {
    {"VP8_640x480", zarvo::lumo::codec_vp8, 640, 480},
    {"VP8_1280x720", zarvo::lumo::codec_vp8, 1280, 720},
    {"VP9_640x480", zarvo::lumo::codec_vp9, 640, 480},
    {"VP9_1280x720", zarvo::lumo::codec_vp9, 1280, 720},
    {"H264_640x480", zarvo::lumo::codec_h264, 640, 480},
    {"H264_1280x720", zarvo::lumo::codec_h264, 1280, 720},
};

const char* Extension(VideoCodec codec) {
  return codec == zarvo::lumo::codec_h264 ? ".h264" : ".ivf";
}

// Average PSNR of decoded pictures against the source pictures they carry
// the timestamps of (order of delivery; frames dropped by rate control are
// missing from both lists).
double AveragePsnr(const std::vector<Picture>& source, const std::vector<int64_t>& timestamps,
                   const std::vector<Picture>& decoded) {
  // An EXPECT, because ASSERT macros need a void function. The loop therefore runs to the shorter
  // list, so a mismatch is reported without reading past either end.
  EXPECT_EQ(timestamps.size(), decoded.size());
  double sum = 0;
  size_t n = std::min(timestamps.size(), decoded.size());
  // Source picture n is taken to be stamped n * 40 ms (25 fps), so timestamp 120 picks source[3].
  // Position i would not do: after one dropped frame each later picture would be compared with the
  // wrong source.
  for (size_t i = 0; i < n; ++i) sum += mediatest::Psnr(source[timestamps[i] / 40], decoded[i]);
  // With nothing decoded the result is 0, which is below kMinPsnr, so the caller's check fails.
  return n ? sum / n : 0;
}

class SWEncoderQualityTest : public ::testing::TestWithParam<QualityCase> {};

TEST_P(SWEncoderQualityTest, FfmpegDecodesOurStreamAtTheAutomaticRate) {
  const QualityCase& c = GetParam();
  const std::vector<Picture>& clip = mediatest::TestClip(c.width, c.height, 2);
  if (clip.empty()) GTEST_SKIP() << "the ffmpeg program is needed to make the test clip";

  std::unique_ptr<SWEncoder> encoder(SWEncoder::create(c.codec, false));
  mediatest::CollectingEncodedTransport sink;
  encoder->setTransport(&sink);
  encoder->setFrameRate(25);
  for (const Picture& picture : clip) {
    // The pitch is the picture width: rows are packed without padding.
    ASSERT_EQ(0,
              encoder->encode(picture.data.data(), static_cast<int>(picture.data.size()),
                              picture.width, picture.height, 0, picture.width, picture.timestamp));
  }
  // Rate control may drop up to a tenth of the pictures: of 50, at least 45 must arrive. This has
  // to be an ASSERT, since frames[0] is read next.
  ASSERT_GE(sink.frames.size(), clip.size() * 9 / 10);
  EXPECT_TRUE(sink.frames[0].key);
  std::vector<int64_t> timestamps;
  for (const auto& frame : sink.frames) {
    EXPECT_EQ(c.width, frame.width);
    EXPECT_EQ(c.height, frame.height);
    timestamps.push_back(frame.timestamp);
  }
  std::string path = mediatest::TempPath(std::string("ours_") + c.name + Extension(c.codec));
  ASSERT_TRUE(mediatest::WriteStream(path, c.codec, sink.frames));
  // Pairs by position: the k-th timestamp delivered belongs to the k-th picture decoded from the
  // file, so frames must be written in the order of delivery.
  double psnr = AveragePsnr(clip, timestamps, mediatest::DecodeWithLibav(path));
  // Puts the average in the test report even when the test passes, so a slow decline above the
  // floor can be seen.
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_GE(psnr, kMinPsnr);
}

INSTANTIATE_TEST_SUITE_P(All, SWEncoderQualityTest, ::testing::ValuesIn(kQualityCases), CaseName);

// Every delivery carries the size of the picture in the stream, which ffprobe
// reads back. H.264 once reported the asked 1281x721 for a stream that
// OpenH264 encodes at 1280x720 (whole chroma samples only).
TEST(SWEncoderSizeTest, DeliveriesCarryTheEncodedSize) {
  if (!mediatest::HaveFfmpeg()) GTEST_SKIP() << "ffprobe is needed";
  struct Case {
    const char* name;
    VideoCodec codec;
  } cases[] = {{"H264", zarvo::lumo::codec_h264},
               {"VP8", zarvo::lumo::codec_vp8},
               {"VP9", zarvo::lumo::codec_vp9}};
  constexpr int kWidth = 1281;
  constexpr int kHeight = 721;
  // The even pitch matters: 1282 / 2 = 641 chroma samples cover a width of 1281, while 1281 / 2
  // would give only 640.
  constexpr int kPitch = kWidth + 1;  // chroma rows of pitch / 2 hold 641 samples
  // Luma takes 1282 * 721 bytes and each chroma plane 641 * 361, the odd height being rounded up:
  // 1387124 bytes in all. The fill of 128 leaves chroma neutral grey.
  std::vector<uint8_t> data(kPitch * kHeight + 2 * (kPitch / 2) * ((kHeight + 1) / 2), 128);
  // Luma ramps from 16 to 226 and starts over, which gives the encoders a picture with detail
  // instead of a flat one.
  for (int i = 0; i < kPitch * kHeight; ++i) data[i] = static_cast<uint8_t>(16 + i % 211);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SWEncoder> encoder(SWEncoder::create(c.codec, false));
    mediatest::CollectingEncodedTransport sink;
    encoder->setTransport(&sink);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(0, encoder->encode(data.data(), static_cast<int>(data.size()), kWidth, kHeight, 0,
                                   kPitch, i * 40));
    }
    ASSERT_FALSE(sink.frames.empty());
    std::string path = mediatest::TempPath(std::string("odd_") + c.name + Extension(c.codec));
    ASSERT_TRUE(mediatest::WriteStream(path, c.codec, sink.frames));
    // The size read back from the file is the reference, not kWidth x kHeight: a codec may crop
    // the odd row and column as long as its deliveries say so.
    int width = 0;
    int height = 0;
    ASSERT_TRUE(mediatest::ProbeVideoSize(path, &width, &height));
    for (const auto& frame : sink.frames) {
      EXPECT_EQ(width, frame.width);
      EXPECT_EQ(height, frame.height);
    }
  }
}

class SWDecoderQualityTest : public ::testing::TestWithParam<QualityCase> {};

// The H.264 arguments ask for baseline, which has no B-frames, so packets come in display order.
// The bitstream filter gives the Annex B form, with start codes, that a raw .h264 file needs.
std::string FfmpegEncoderArgs(VideoCodec codec) {
  switch (codec) {
    case zarvo::lumo::codec_vp8:
      return "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 1500k -f ivf";
    case zarvo::lumo::codec_vp9:
      return "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 1500k -f ivf";
    default:
      return "-c:v libx264 -profile:v baseline -preset veryfast -b:v 1500k -bsf:v "
             "h264_mp4toannexb -f h264";
  }
}

TEST_P(SWDecoderQualityTest, DecodesWhatFfmpegEncodes) {
  const QualityCase& c = GetParam();
  const std::vector<Picture>& clip = mediatest::TestClip(c.width, c.height, 2);
  if (clip.empty()) GTEST_SKIP() << "the ffmpeg program is needed to make the test clip";
  std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  std::string path = mediatest::TempPath(std::string("ffmpeg_") + c.name + Extension(c.codec));
  // The pattern, size, rate and length must be those of TestClip, because the decoded pictures are
  // compared with that clip and not with anything read from this command.
  ASSERT_TRUE(mediatest::RunCommand(
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
      ":rate=25 -t 2 -pix_fmt yuv420p -threads 1 " + FfmpegEncoderArgs(c.codec) + " " + path));
  std::vector<mediatest::EncodedFrame> packets = mediatest::ReadPackets(path, c.codec);
  ASSERT_EQ(clip.size(), packets.size());

  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(c.codec, false));
  mediatest::CollectingYuvTransport sink;
  decoder->setTransport(&sink);
  for (auto& packet : packets) {
    ASSERT_EQ(0, decoder->decode(packet.data.data(), static_cast<int>(packet.data.size()),
                                 packet.key, packet.timestamp, 0));
  }
  // No end-of-stream call comes first, unlike in the H.264 profile test: each packet has to yield
  // its picture by the time the last decode call returns.
  ASSERT_EQ(clip.size(), sink.pictures.size());
  std::vector<int64_t> timestamps;
  for (const Picture& picture : sink.pictures) timestamps.push_back(picture.timestamp);
  double psnr = AveragePsnr(clip, timestamps, sink.pictures);
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_GE(psnr, kMinPsnr);
}

INSTANTIATE_TEST_SUITE_P(All, SWDecoderQualityTest, ::testing::ValuesIn(kQualityCases), CaseName);

// H.264 of every common profile decodes to exactly the pictures the ffmpeg
// program decodes, in display order, each with its own display time. The
// decoder once got B-frame streams wrong: of 60 High-profile pictures with 3
// B-frames only 2 matched, the worst at 21 dB.
struct H264Case {
  const char* name;
  const char* x264_args;  // null: the test data file
  bool use_thread;
};

// High_3BFrames_Threaded repeats the arguments of High_3BFrames, so if it alone fails, the cause
// lies in the threaded path and not in the stream.
const H264Case kH264Cases[] = {
    {"Baseline", "-profile:v baseline -pix_fmt yuv420p -bf 0", false},
    {"Main_2BFrames", "-profile:v main -pix_fmt yuv420p -bf 2", false},
    {"High_3BFrames", "-profile:v high -pix_fmt yuv420p -bf 3", false},
    {"High_3BFrames_Threaded", "-profile:v high -pix_fmt yuv420p -bf 3", true},
    {"HighFile_BFrames", nullptr, false},
    {"High422_BFrames", "-profile:v high422 -pix_fmt yuv422p -bf 3", false},
    {"High10_BFrames", "-profile:v high10 -pix_fmt yuv420p10le -bf 3", false},
};

// gtest finds this by its name and argument type when it prints a parameter; without it the struct
// would be shown as raw bytes.
void PrintTo(const H264Case& c, std::ostream* os) { *os << c.name; }

class SWDecoderH264ProfileTest : public ::testing::TestWithParam<H264Case> {};

// Returns the path of the stream of the case, or "" when it cannot be had.
std::string H264CaseStream(const H264Case& c) {
  if (!c.x264_args) {
    std::string path = std::string(LUMO_TEST_DATA_DIR) + "/h264-high-bframes-aac-560x320.mov";
    return access(path.c_str(), R_OK) == 0 ? path : "";
  }
  // An MP4 file keeps a display time for each packet, which the timestamp check needs; a raw .h264
  // file would not.
  std::string path = mediatest::TempPath(std::string("x264_") + c.name + ".mp4");
  bool made = mediatest::RunCommand(
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
      "-frames:v 60 -c:v libx264 -preset medium " +
      std::string(c.x264_args) + " -threads 1 " + path);
  // A failed command also gives "", so an ffmpeg without libx264 skips the case instead of failing
  // it.
  return made ? path : "";
}

TEST_P(SWDecoderH264ProfileTest, PicturesAreFfmpegsPictureForPicture) {
  const H264Case& c = GetParam();
  if (!mediatest::HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is needed";
  std::string path = H264CaseStream(c);
  if (path.empty()) GTEST_SKIP() << "no stream for " << c.name << " (test data absent?)";
  std::vector<mediatest::EncodedFrame> packets =
      mediatest::ReadVideoPackets(path, zarvo::lumo::codec_h264);
  std::vector<Picture> expected = mediatest::DecodeWithFfmpegProgram(path);
  ASSERT_FALSE(packets.empty());
  ASSERT_EQ(packets.size(), expected.size());

  std::unique_ptr<SWDecoder> decoder(SWDecoder::create(zarvo::lumo::codec_h264, c.use_thread));
  mediatest::CollectingYuvTransport sink;
  decoder->setTransport(&sink);
  for (auto& packet : packets) {
    ASSERT_EQ(0, decoder->decode(packet.data.data(), static_cast<int>(packet.data.size()),
                                 packet.key, packet.timestamp, 0));
  }
  // With B-frames the decoder holds pictures back to put them in display order. The null, empty
  // packet makes it hand over the last ones; without it the count below would fall short.
  ASSERT_EQ(0, decoder->decode(nullptr, 0, false, 0, 0)) << "end of stream";
  if (c.use_thread) {
    // Waits up to 500 * 10 ms = 5 s for the queue to drain, since stopping the worker leaves
    // queued items undecoded. An empty queue can still mean one item in hand; the join in reset()
    // waits for that one, and only then is the sink read.
    for (int i = 0; i < 500 && decoder->waitingSize() > 0; ++i) rtc::Thread::SleepMs(10);
  }
  decoder.reset();  // joins the decoder thread

  ASSERT_EQ(expected.size(), sink.pictures.size());
  // Packets come in decoding order, pictures in display order. Times such as 0, 160, 80, 40, 120
  // are sorted to 0, 40, 80, 120, 160, so entry i is the time picture i must carry.
  std::vector<int64_t> display_times;
  for (const auto& packet : packets) display_times.push_back(packet.timestamp);
  std::sort(display_times.begin(), display_times.end());
  int identical = 0;
  double worst = 99;
  for (size_t i = 0; i < expected.size(); ++i) {
    double psnr = mediatest::Psnr(expected[i], sink.pictures[i]);
    worst = std::min(worst, psnr);
    // Adds 1 only when all bytes match; the PSNR serves just to show in the failure message how
    // far off the worst picture is.
    identical += expected[i].data == sink.pictures[i].data;
    EXPECT_EQ(display_times[i], sink.pictures[i].timestamp) << "picture " << i;
  }
  EXPECT_EQ(static_cast<int>(expected.size()), identical) << "worst picture " << worst << " dB";
}

INSTANTIATE_TEST_SUITE_P(All, SWDecoderH264ProfileTest, ::testing::ValuesIn(kH264Cases),
                         [](const ::testing::TestParamInfo<H264Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
