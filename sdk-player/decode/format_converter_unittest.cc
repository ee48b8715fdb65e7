// The ffmpeg helpers' defaults and the audio and video format converters.
#include <cstring>
#include <numeric>

#include "af_converter.h"
#include "gtest/gtest.h"
#include "log_capture.h"
#include "util/ffmpeg.h"
#include "vf_converter.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// Each row passes one value to one checker, which corrects it in place through the reference. The
// valid rows sit right at the edge (width 1, format 0), so a check that is too strict shows up.
TEST(FfmpegHelpersTest, InvalidVideoParametersGetDefaultsAndAreLogged) {
  struct Case {
    const char* name;
    bool (*check)(int&);
    int in;
    int out;
    const char* logged;  // nullptr: nothing logged
  } cases[] = {
      {"width 0", ffmpeg::check_valid_resolution_w, 0, 640,
       "FFmpeg:resolution width invalid, set to default. w:0"},
      {"width 1", ffmpeg::check_valid_resolution_w, 1, 1, nullptr},
      {"height -5", ffmpeg::check_valid_resolution_h, -5, 480,
       "FFmpeg:resolution height invalid, set to default. h:-5"},
      {"height 720", ffmpeg::check_valid_resolution_h, 720, 720, nullptr},
      {"format -1", ffmpeg::check_valid_format_v, -1, AV_PIX_FMT_YUVJ420P,
       "FFmpeg:video format invalid, set to default. f:-1"},
      {"format 0", ffmpeg::check_valid_format_v, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clipdeck_test::LogCapture log(rtc::LS_ERROR);
    int v = c.in;
    // The checkers return true for a replaced value as well, so a caller learns of the replacement
    // only from the changed int and the log line.
    EXPECT_TRUE(c.check(v));
    EXPECT_EQ(c.out, v);
    if (c.logged) {
      EXPECT_EQ(1, log.Count(c.logged));
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST(FfmpegHelpersTest, ErrorTexts) {
  EXPECT_EQ("FFmpeg: End of file err:" + std::to_string(AVERROR_EOF),
            ffmpeg::error_string(AVERROR_EOF));
  EXPECT_EQ("End of file", ffmpeg::err2str(AVERROR_EOF));
  // AVERROR negates the errno value on POSIX systems, and err2str must give back the system's own
  // text for it.
  EXPECT_EQ(strerror(EAGAIN), ffmpeg::err2str(AVERROR(EAGAIN)));
  // The player's own results read as what happened.
  EXPECT_EQ("the open timed out", ffmpeg::err2str(1014));
  // The player's results are positive and FFmpeg's error codes are negative, so one function can
  // serve both without a clash.
  EXPECT_EQ("the input stopped sending (no data for 5 s)", ffmpeg::err2str(1016));
}

// Builds a silent frame, or null when allocation fails. The format, layout and sample count must
// be set before av_frame_get_buffer, which works out the plane sizes from them.
ffmpeg::FramePtr AudioFrame(AVSampleFormat format, int rate, int channels, int samples) {
  ffmpeg::FramePtr f = ffmpeg::MakeFrame();
  f->format = format;
  f->sample_rate = rate;
  av_channel_layout_default(&f->ch_layout, channels);
  f->nb_samples = samples;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  // av_frame_get_buffer leaves the sample memory uninitialised; without this fill the resampler
  // would read random values.
  av_samples_set_silence(f->extended_data, 0, samples, channels, format);
  return f;
}

TEST(AFormatConverterTest, MatchingSourcePassesByReference) {
  // The source layout is left unset here, and the mono frame must still count as matching.
  AFormatConverter conv(16000, 1, AV_SAMPLE_FMT_S16, 16000, AVChannelLayout{});
  ffmpeg::FramePtr src = AudioFrame(AV_SAMPLE_FMT_S16, 16000, 1, 160);
  ASSERT_TRUE(src);
  ffmpeg::FramePtr dst = ffmpeg::MakeFrame();
  // The result is a byte count: 160 samples * 1 channel * 2 bytes = 320.
  EXPECT_EQ(160 * 1 * 2, conv(src.get(), dst.get()));
  EXPECT_EQ(src->data[0], dst->data[0]);  // shared, not copied
}

TEST(AFormatConverterTest, StereoFloat48kToMono16kGivesAThirdOfTheSamples) {
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // The wanted rate and channel count come first, then the format, rate and layout of the source.
  AFormatConverter conv(16000, 1, AV_SAMPLE_FMT_FLTP, 48000, stereo);
  int bytes = 0;
  // One converter takes all 30 frames because the filter state carries over between them. 1024 / 3
  // is not a whole number, so the count per frame may vary and only the sum can be checked.
  for (int i = 0; i < 30; ++i) {
    ffmpeg::FramePtr src = AudioFrame(AV_SAMPLE_FMT_FLTP, 48000, 2, 1024);
    ffmpeg::FramePtr dst = ffmpeg::MakeFrame();
    const int n = conv(src.get(), dst.get());
    ASSERT_GT(n, 0);
    EXPECT_EQ(AV_SAMPLE_FMT_S16, dst->format);
    EXPECT_EQ(16000, dst->sample_rate);
    EXPECT_EQ(1, dst->ch_layout.nb_channels);
    EXPECT_EQ(n, dst->nb_samples * 2);
    bytes += n;
  }
  // 30 * 1024 / 3 samples, less what the resampler's filter still holds.
  EXPECT_NEAR(30 * 1024 / 3 * 2, bytes, 2 * 64);
  ffmpeg::FramePtr rest = ffmpeg::MakeFrame();
  // Draining hands out the samples the filter still held. With them the total must come within 4
  // bytes, or two samples, of 10240 * 2 = 20480.
  const int tail = conv.drain(rest.get(), 0);
  EXPECT_NEAR(30 * 1024 / 3 * 2, bytes + tail, 2 * 2);
}

TEST(AFormatConverterTest, FollowsASourceThatChangesMidStream) {
  AFormatConverter conv(16000, 1, AV_SAMPLE_FMT_S16, 16000, AVChannelLayout{});
  ffmpeg::FramePtr a = AudioFrame(AV_SAMPLE_FMT_S16, 16000, 1, 320);
  ffmpeg::FramePtr dst = ffmpeg::MakeFrame();
  EXPECT_EQ(640, conv(a.get(), dst.get()));
  // Format, rate and channel count all differ from the first frame. 6400 samples at 32000 Hz last
  // 200 ms, which makes 3200 mono samples or 6400 bytes at 16000 Hz.
  ffmpeg::FramePtr b = AudioFrame(AV_SAMPLE_FMT_FLTP, 32000, 2, 6400);
  ffmpeg::FramePtr dst2 = ffmpeg::MakeFrame();
  EXPECT_NEAR(3200 * 2, conv(b.get(), dst2.get()), 2 * 64);
  EXPECT_EQ(AV_SAMPLE_FMT_S16, dst2->format);
}

// A stream that states no sample rate (damaged input) once made the
// converter divide by zero when asked for its delay.
TEST(AFormatConverterTest, SourceWithoutRateFailsCleanlyUntilAFrameTellsIt) {
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  AFormatConverter conv(16000, 1, AV_SAMPLE_FMT_FLTP, 0, stereo);
  ffmpeg::FramePtr rest = ffmpeg::MakeFrame();
  // No frame has been converted yet, so there is nothing to hand out and the result is 0, not an
  // error.
  EXPECT_EQ(0, conv.drain(rest.get(), 0));
  ffmpeg::FramePtr bad = AudioFrame(AV_SAMPLE_FMT_FLTP, 48000, 2, 480);
  // The rate is cleared after the buffers exist, so the frame is valid in every other respect and
  // only the missing rate can make the conversion fail.
  bad->sample_rate = 0;
  ffmpeg::FramePtr dst = ffmpeg::MakeFrame();
  EXPECT_LT(conv(bad.get(), dst.get()), 0);
  // 4800 samples are 100 ms, far more than the filter holds back, so some output is certain once
  // the converter has taken the rate from the frame.
  ffmpeg::FramePtr good = AudioFrame(AV_SAMPLE_FMT_FLTP, 48000, 2, 4800);
  ffmpeg::FramePtr out = ffmpeg::MakeFrame();
  EXPECT_GT(conv(good.get(), out.get()), 0);
}

// Makes an 8-bit planar YUV picture with one luma value throughout and neutral chroma (128). The
// loop writes three planes, so packed or two-plane formats must not be passed.
ffmpeg::FramePtr Picture(AVPixelFormat format, int w, int h, uint8_t luma) {
  ffmpeg::FramePtr f = ffmpeg::MakeFrame();
  f->format = format;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  for (int p = 0; p < 3; ++p) {
    // Rounds up so that an odd height keeps its last chroma row. For 48 rows, 4:2:0 gives 24 and
    // 4:4:4 keeps 48.
    const int ph = p == 0 ? h : AV_CEIL_RSHIFT(h, d->log2_chroma_h);
    // Fills whole lines including their padding, as linesize may be larger than the width.
    memset(f->data[p], p == 0 ? luma : 128, static_cast<size_t>(f->linesize[p]) * ph);
  }
  return f;
}

TEST(VFormatConverterTest, SizeChangeRebuildsAndConvertedFramesKeepTheirPictures) {
  VFormatConverter conv(64, 48, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV420P);
  ffmpeg::FramePtr a = Picture(AV_PIX_FMT_YUV444P, 64, 48, 30);
  ffmpeg::FramePtr b = Picture(AV_PIX_FMT_YUV444P, 32, 16, 200);
  ffmpeg::FramePtr out_a = ffmpeg::MakeFrame();
  ffmpeg::FramePtr out_b = ffmpeg::MakeFrame();
  // 64 * 48 * 3 / 2 = 4608 bytes, and 768 for the smaller picture that follows on the same
  // converter.
  ASSERT_EQ(64 * 48 * 3 / 2, conv(a.get(), out_a.get()));
  ASSERT_EQ(32 * 16 * 3 / 2, conv(b.get(), out_b.get()));
  EXPECT_EQ(AV_PIX_FMT_YUV420P, out_a->format);
  EXPECT_EQ(32, out_b->width);
  EXPECT_EQ(16, out_b->height);
  // Tightly packed, each in a buffer of its own.
  EXPECT_EQ(64, out_a->linesize[0]);
  EXPECT_EQ(32, out_a->linesize[1]);
  // With the sources gone, the reads below succeed only if the outputs own their memory. Reading
  // out_a after b was converted also shows that the second conversion did not overwrite the first.
  a.reset();
  b.reset();
  EXPECT_EQ(30, out_a->data[0][64 * 47 + 63]);
  EXPECT_EQ(200, out_b->data[0][0]);
  // The chroma planes are 32x24, so this is the last V sample, just as the luma check above reads
  // the last pixel of row 47.
  EXPECT_EQ(128, out_a->data[2][32 * 23 + 31]);
}

TEST(VFormatConverterTest, I420PassesByReferenceAndInvalidFramesAreRefused) {
  VFormatConverter conv(64, 48, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P);
  ffmpeg::FramePtr src = Picture(AV_PIX_FMT_YUV420P, 64, 48, 50);
  ffmpeg::FramePtr dst = ffmpeg::MakeFrame();
  EXPECT_EQ(64 * 48 * 3 / 2, conv(src.get(), dst.get()));
  EXPECT_EQ(src->data[0], dst->data[0]);

  clipdeck_test::LogCapture log(rtc::LS_ERROR);
  ffmpeg::FramePtr empty = ffmpeg::MakeFrame();
  ffmpeg::FramePtr out = ffmpeg::MakeFrame();
  // A blank frame has format -1 and size 0x0, the values the log line must show.
  EXPECT_EQ(-1, conv(empty.get(), out.get()));
  EXPECT_EQ(1, log.Count("VFormatConverter::() invalid params. fmt:-1 wh:0x0"));
}

}  // namespace
