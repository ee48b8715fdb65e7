#include "i420importer/i420_importer.h"

#include <glog/logging.h>

I420Importer::I420Importer(zarvo::lumo::FakeVideoCapturer* capturer, unsigned int width,
                           unsigned int height)
    : m_capturer(capturer), m_width(width), m_height(height) {}

void I420Importer::inputVideoFrame(unsigned long timestamp, unsigned int fourcc, int width,
                                   int height, const unsigned char* data, unsigned long length,
                                   int rotation, bool keyFrame) {
  if (m_capturer == nullptr || !m_capturer->isReady()) {
    LOG_RATE_LIMITED_BY(INFO, notReadyLogLimit()) << "inputVideoFrame"
                                                  << "cpture = " << m_capturer << "run ";
    return;
  }
  if (data == nullptr || length == 0) return;
  if (fourcc == zarvo::lumo::kFourccI420) {
    m_capturer->inputCapturedFrame(timestamp, fourcc, width, height, data, length, rotation,
                                   keyFrame);
  } else if (fourcc == zarvo::lumo::kFourccH264) {
    m_capturer->inputEncodedFrame(timestamp, width, height, data, length);
  }
}

LogRateLimit& I420Importer::notReadyLogLimit() {
  static LogRateLimit limit;
  return limit;
}
