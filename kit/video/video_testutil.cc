/*
 * Draws the synthetic pictures the video tests encode and scales, and measures how far two
 * pictures differ. The pattern depends on nothing but size and index, so a test can draw the
 * source again instead of keeping it.
 */
#include "video_testutil.h"

#include <cmath>

namespace webrtc {
namespace test {
namespace {

// Strides are passed separately because rows may be padded, and by different amounts in the two
// pictures.
double PlaneSquaredError(const uint8_t* a, int stride_a, const uint8_t* b, int stride_b, int width,
                         int height) {
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double d = static_cast<double>(a[y * stride_a + x]) - b[y * stride_b + x];
      sum += d * d;
    }
  }
  return sum;
}

}  // namespace

// The width must exceed height / 4, and index must not be negative. At 320x240 the square is 60
// wide and its left edge wraps at 260, so index 70 puts it at 280 % 260 = 20.
rtc::scoped_refptr<I420Buffer> MakePatternPicture(int width, int height, int index) {
  rtc::scoped_refptr<I420Buffer> picture = I420Buffer::Create(width, height);
  int box = height / 4;
  int box_x = (index * 4) % (width - box);
  int box_y = (index * 2) % (height - box);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool in_box = x >= box_x && x < box_x + box && y >= box_y && y < box_y + box;
      // The background stays within 16 to 215, so the square at 235 stands out everywhere.
      picture->MutableDataY()[y * picture->StrideY() + x] =
          in_box ? 235 : static_cast<uint8_t>(16 + (x + y + index) % 200);
    }
  }
  for (int y = 0; y < picture->ChromaHeight(); ++y) {
    for (int x = 0; x < picture->ChromaWidth(); ++x) {
      picture->MutableDataU()[y * picture->StrideU() + x] = static_cast<uint8_t>(64 + x % 128);
      picture->MutableDataV()[y * picture->StrideV() + x] = static_cast<uint8_t>(64 + y % 128);
    }
  }
  return picture;
}

double I420Psnr(const I420Buffer& a, const I420Buffer& b) {
  // Pictures of different sizes score 0, which fails a minimum-quality check.
  if (a.width() != b.width() || a.height() != b.height()) return 0;
  double error =
      PlaneSquaredError(a.DataY(), a.StrideY(), b.DataY(), b.StrideY(), a.width(), a.height()) +
      PlaneSquaredError(a.DataU(), a.StrideU(), b.DataU(), b.StrideU(), a.ChromaWidth(),
                        a.ChromaHeight()) +
      PlaneSquaredError(a.DataV(), a.StrideV(), b.DataV(), b.StrideV(), a.ChromaWidth(),
                        a.ChromaHeight());
  // Chroma planes count by their real sample number: 320x240 gives 76800 + 2 * 19200 = 115200.
  double samples =
      static_cast<double>(a.width()) * a.height() + 2.0 * a.ChromaWidth() * a.ChromaHeight();
  double mse = error / samples;
  // Identical pictures would divide by zero below.
  if (mse <= 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace test
}  // namespace webrtc
