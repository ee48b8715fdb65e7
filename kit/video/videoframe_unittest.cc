/*
 * Tests the frame class through its planes: black fill, copies that share pixels, rotation, and
 * stretching with and without a crop. The stretch tests turn interpolation off, so each result can
 * be compared byte for byte with samples of the source pattern instead of within a tolerance.
 */
#include <gtest/gtest.h>

#include "media/engine/webrtcvideoframe.h"
#include "video_testutil.h"

namespace cricket {
namespace {

using webrtc::I420Buffer;

TEST(VideoFrameTest, InitToBlackFillsLimitedRangeBlack) {
  WebRtcVideoFrame frame;
  // Odd sizes show that chroma is rounded up: 33x17 luma has 17x9 chroma.
  ASSERT_TRUE(frame.InitToBlack(33, 17, 1, 1, 5, 1234));
  EXPECT_EQ(33, frame.width());
  EXPECT_EQ(17, frame.height());
  EXPECT_EQ(5, frame.GetElapsedTime());
  EXPECT_EQ(1234, frame.GetTimeStamp());
  for (int y = 0; y < 17; ++y) {
    // Rows are addressed through the pitch, which may be larger than the width.
    for (int x = 0; x < 33; ++x) ASSERT_EQ(16, frame.GetYPlane()[y * frame.GetYPitch() + x]);
  }
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 17; ++x) {
      ASSERT_EQ(128, frame.GetUPlane()[y * frame.GetUPitch() + x]);
      ASSERT_EQ(128, frame.GetVPlane()[y * frame.GetVPitch() + x]);
    }
  }
  EXPECT_FALSE(frame.InitToBlack(16, 16, 2, 1, 0, 0)) << "only square pixels";
}

// Equal buffer pointers prove that no pixels are copied, while times and rotation travel with the
// copy.
TEST(VideoFrameTest, CopySharesThePixelBuffer) {
  WebRtcVideoFrame frame(I420Buffer::Create(64, 48), 7, 99, webrtc::kVideoRotation_90);
  std::unique_ptr<VideoFrame> copy = frame.Copy();
  EXPECT_EQ(frame.video_frame_buffer().get(), copy->video_frame_buffer().get());
  EXPECT_EQ(frame.GetYPlane(), copy->GetYPlane());
  EXPECT_EQ(99, copy->GetTimeStamp());
  EXPECT_EQ(7, copy->GetElapsedTime());
  EXPECT_EQ(webrtc::kVideoRotation_90, copy->GetVideoRotation());
}

// A rotation with the size it must produce and the mapping from source to destination coordinates.
struct RotationCase {
  const char* name;
  webrtc::VideoRotation rotation;
  int out_width;
  int out_height;
  // Where source pixel (x, y) of a 4x2 picture lands.
  int (*dst_x)(int x, int y);
  // For 90 degrees the mapping is (x, y) to (1 - y, x): the top left pixel (0, 0) lands at (1, 0),
  // the top right of the 2x4 result.
  int (*dst_y)(int x, int y);
};

class VideoFrameRotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(VideoFrameRotationTest, RotatedCopyMovesPixelsClockwise) {
  const RotationCase& c = GetParam();
  rtc::scoped_refptr<I420Buffer> src = I420Buffer::Create(4, 2);
  // Fills the chroma planes too; the loop below writes luma alone.
  src->SetToBlack();
  for (int y = 0; y < 2; ++y) {
    // Gives each of the eight pixels its own value, 0 to 3 in the top row and 10 to 13 in the
    // bottom one, so a misplaced pixel cannot go unnoticed.
    for (int x = 0; x < 4; ++x) src->MutableDataY()[y * src->StrideY() + x] = 10 * y + x;
  }
  WebRtcVideoFrame frame(src, 0, 40, c.rotation);
  // The frame owns the rotated copy, so the pointer must not be deleted or used after the frame is
  // gone.
  const VideoFrame* rotated = frame.GetCopyWithRotationApplied();
  ASSERT_NE(nullptr, rotated);
  EXPECT_EQ(c.out_width, rotated->width());
  EXPECT_EQ(c.out_height, rotated->height());
  EXPECT_EQ(webrtc::kVideoRotation_0, rotated->GetVideoRotation());
  EXPECT_EQ(40, rotated->GetTimeStamp());
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(10 * y + x,
                rotated->GetYPlane()[c.dst_y(x, y) * rotated->GetYPitch() + c.dst_x(x, y)])
          << x << "," << y;
    }
  }
  // A second call returns the same object. For rotation 0 that object is the frame itself.
  EXPECT_EQ(rotated, frame.GetCopyWithRotationApplied()) << "made once";
}

// The lambdas capture nothing, which is what lets them convert to the function pointers in
// RotationCase.
INSTANTIATE_TEST_SUITE_P(
    All, VideoFrameRotationTest,
    ::testing::Values(RotationCase{"r0", webrtc::kVideoRotation_0, 4, 2,
                                   [](int x, int) { return x; }, [](int, int y) { return y; }},
                      RotationCase{"r90", webrtc::kVideoRotation_90, 2, 4,
                                   [](int, int y) { return 1 - y; }, [](int x, int) { return x; }},
                      RotationCase{"r180", webrtc::kVideoRotation_180, 4, 2,
                                   [](int x, int) { return 3 - x; },
                                   [](int, int y) { return 1 - y; }},
                      RotationCase{"r270", webrtc::kVideoRotation_270, 2, 4,
                                   [](int, int y) { return y; }, [](int x, int) { return 3 - x; }}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return info.param.name; });

TEST(VideoFrameStretchTest, CropKeepsTheCentralRowsOfATallerSource) {
  rtc::scoped_refptr<I420Buffer> src = webrtc::test::MakePatternPicture(640, 480, 3);
  WebRtcVideoFrame dst;
  ASSERT_TRUE(dst.InitToBlack(640, 360, 1, 1, 0, 0));
  // The cropped rectangle is 640x360, just the destination's size, so rows must come through
  // unchanged.
  ASSERT_TRUE(dst.StretchFromPlanes(src->DataY(), src->StrideY(), src->DataU(), src->StrideU(),
                                    src->DataV(), src->StrideV(), 640, 480, false, true));
  // 480 - 360 = 120 rows cut, 60 at the top.
  for (int y = 0; y < 360; ++y) {
    ASSERT_EQ(0, memcmp(dst.GetYPlane() + y * dst.GetYPitch(),
                        src->DataY() + (y + 60) * src->StrideY(), 640))
        << "row " << y;
  }
  // Chroma has half the rows and columns: 60 luma rows cut at the top are 30 here, and a row is
  // 320 bytes.
  for (int y = 0; y < 180; ++y) {
    ASSERT_EQ(0, memcmp(dst.GetUPlane() + y * dst.GetUPitch(),
                        src->DataU() + (y + 30) * src->StrideU(), 320));
  }
}

// 640 * 240 equals 320 * 480, so the crop request leaves the whole source in use and just the 2:1
// reduction remains.
TEST(VideoFrameStretchTest, SameAspectScalesWithoutCroppingOrFiltering) {
  rtc::scoped_refptr<I420Buffer> src = webrtc::test::MakePatternPicture(640, 480, 5);
  WebRtcVideoFrame dst;
  ASSERT_TRUE(dst.InitToBlack(320, 240, 1, 1, 0, 0));
  ASSERT_TRUE(dst.StretchFromPlanes(src->DataY(), src->StrideY(), src->DataU(), src->StrideU(),
                                    src->DataV(), src->StrideV(), 640, 480, false, true));
  // Nearest neighbour: every output pixel is one of the source pixels of its
  // 2x2 block, never a blend.
  int exact = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t v = dst.GetYPlane()[y * dst.GetYPitch() + x];
      bool found = false;
      for (int dy = 0; dy < 2 && !found; ++dy) {
        for (int dx = 0; dx < 2 && !found; ++dx) {
          // Output pixel (x, y) covers source columns 2x and 2x + 1 and rows 2y and 2y + 1; a
          // match with one of the four is enough.
          found = v == src->DataY()[(2 * y + dy) * src->StrideY() + 2 * x + dx];
        }
      }
      // Adds 1 for a match, so the total must reach 320 * 240 = 76800.
      exact += found;
    }
  }
  EXPECT_EQ(320 * 240, exact);
}

// For 640x360 into 480x360 the crop is 360 * 480 / 360 = 480 columns wide at full height, so rows
// keep their index and shift by 80 bytes.
TEST(VideoFrameStretchTest, WiderSourceLosesItsSides) {
  rtc::scoped_refptr<I420Buffer> src = webrtc::test::MakePatternPicture(640, 360, 1);
  WebRtcVideoFrame dst;
  ASSERT_TRUE(dst.InitToBlack(480, 360, 1, 1, 0, 0));
  ASSERT_TRUE(dst.StretchFromPlanes(src->DataY(), src->StrideY(), src->DataU(), src->StrideU(),
                                    src->DataV(), src->StrideV(), 640, 360, false, true));
  // 640 - 480 = 160 columns cut, 80 on the left.
  for (int y = 0; y < 360; ++y) {
    ASSERT_EQ(0, memcmp(dst.GetYPlane() + y * dst.GetYPitch(),
                        src->DataY() + y * src->StrideY() + 80, 480));
  }
}

}  // namespace
}  // namespace cricket
