/*
 * Copies tightly packed I420 pictures into layouts with an even luma stride, repeating edge pixels
 * and leaving the chroma bytes unchanged. For 5x3, i420WithEvenPitch writes 3 rows of 6 bytes plus
 * 12 chroma bytes.
 */
#include "i420_layout.h"

#include <cstring>

unsigned i420WithEvenPitch(const uint8_t* src, int w, int h, std::vector<uint8_t>& out) {
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  const int pitch = 2 * cw;
  out.resize(static_cast<size_t>(pitch) * h + 2 * static_cast<size_t>(cw) * ch);
  uint8_t* dst = out.data();
  for (int y = 0; y < h; ++y) {
    memcpy(dst, src, w);
    if (pitch > w) dst[w] = src[w - 1];
    src += w;
    dst += pitch;
  }
  // The chroma planes already have the layout wanted.
  memcpy(dst, src, 2 * static_cast<size_t>(cw) * ch);
  return static_cast<unsigned>(pitch);
}

void i420PaddedToEven(const uint8_t* src, int& w, int& h, std::vector<uint8_t>& out) {
  const int W = w + (w & 1);
  const int H = h + (h & 1);
  const size_t chroma = 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  out.resize(static_cast<size_t>(W) * H + chroma);
  uint8_t* dst = out.data();
  for (int y = 0; y < H; ++y) {
    // Rows past the end read the last real one again: for 5x3, H is 4 and row 3 copies row 2.
    const uint8_t* row = src + static_cast<size_t>(y < h ? y : h - 1) * w;
    memcpy(dst, row, w);
    if (W > w) dst[w] = row[w - 1];
    dst += W;
  }
  memcpy(dst, src + static_cast<size_t>(w) * h, chroma);
  // Changed last, because the loop and the chroma offset need the original size.
  w = W;
  h = H;
}
