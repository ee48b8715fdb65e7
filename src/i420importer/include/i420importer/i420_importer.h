// Passes one user's video frames on to its fake video capturer.
#ifndef I420IMPORTER_I420_IMPORTER_H_
#define I420IMPORTER_I420_IMPORTER_H_

#include <zarvo/lumo/capturer.h>

#include "base/log_rate_limit.h"
#include "i420importer/importer.h"

class I420Importer : public Importer {
 public:
  // The capturer is not owned. width and height are the capture size the
  // user was set up for; forwarding does not use them.
  I420Importer(zarvo::lumo::FakeVideoCapturer* capturer, unsigned int width, unsigned int height);

  // I420 frames go to the capturer's raw input, H.264 frames to its encoded
  // input; other formats, empty frames and frames for a capturer that is not
  // ready yet are dropped.
  void inputVideoFrame(unsigned long timestamp, unsigned int fourcc, int width, int height,
                       const unsigned char* data, unsigned long length, int rotation,
                       bool keyFrame);

  // Asks for the capturer's first lines ahead of a frame.
  void prefetchCapturer() const {
    __builtin_prefetch(m_capturer);
    __builtin_prefetch(reinterpret_cast<const char*>(m_capturer) + 64);
  }

  unsigned int width() const { return m_width; }
  unsigned int height() const { return m_height; }

  // The limit of the not-ready notice, shared by every user's importer:
  // until their publications are confirmed, all of them drop every frame.
  static LogRateLimit& notReadyLogLimit();

 private:
  void logNotReady() const;

  zarvo::lumo::FakeVideoCapturer* m_capturer;
  unsigned int m_width;
  unsigned int m_height;
};

#endif  // I420IMPORTER_I420_IMPORTER_H_
