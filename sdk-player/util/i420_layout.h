// The I420 pictures the player hands out: the Y plane of w x h, then the U
// and V planes of ((w+1)/2) x ((h+1)/2), back to back without padding, so
// that odd sizes keep their last row and column.
#ifndef CLIPDECK_SDK_PLAYER_I420_LAYOUT_H_
#define CLIPDECK_SDK_PLAYER_I420_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

inline size_t i420Size(int w, int h) {
  const size_t cw = static_cast<size_t>(w + 1) / 2;
  const size_t ch = static_cast<size_t>(h + 1) / 2;
  return static_cast<size_t>(w) * h + 2 * cw * ch;
}

// The same picture with a luma stride of twice the chroma width (so that the
// chroma stride is half the luma stride, as the encoders read it): the extra
// column of an odd width repeats the last one. Returns that stride.
unsigned i420WithEvenPitch(const uint8_t* src, int w, int h, std::vector<uint8_t>& out);

// The picture padded to even width and height (H.264 4:2:0 cannot code odd
// sizes): the extra column and row repeat the last ones; the chroma planes
// keep their size. The padded width and height go to w and h.
void i420PaddedToEven(const uint8_t* src, int& w, int& h, std::vector<uint8_t>& out);

#endif  // CLIPDECK_SDK_PLAYER_I420_LAYOUT_H_
