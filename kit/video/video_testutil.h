// Synthetic pictures and picture comparison for the kit's video tests.
#ifndef KIT_VIDEO_VIDEO_TESTUTIL_H_
#define KIT_VIDEO_VIDEO_TESTUTIL_H_

#include "api/video/i420_buffer.h"

namespace webrtc {
namespace test {

// A gradient background with a bright square that moves with index, so
// consecutive pictures differ the way camera pictures do.
rtc::scoped_refptr<I420Buffer> MakePatternPicture(int width, int height, int index);

// Peak signal-to-noise ratio over all three planes, in dB (99 when equal).
double I420Psnr(const I420Buffer& a, const I420Buffer& b);

}  // namespace test
}  // namespace webrtc

#endif  // KIT_VIDEO_VIDEO_TESTUTIL_H_
