#include "i420importer/i420_importer.h"

#include <glog/logging.h>
#include <zarvo/lumo/errors.h>

I420Importer::I420Importer(zarvo::lumo::FakeVideoCapturer* capturer, unsigned int width,
                           unsigned int height)
    : m_capturer(capturer), m_width(width), m_height(height) {}

void I420Importer::inputVideoFrame(unsigned long timestamp, unsigned int fourcc, int width,
                                   int height, const unsigned char* data, unsigned long length,
                                   int rotation, bool keyFrame) {
  if (m_capturer == nullptr) {
    logNotReady();
    return;
  }
  if (data == nullptr || length == 0) return;
  // An H.264 frame is refused by a capturer that is not ready: one call per
  // frame, not two.
  int result = zarvo::lumo::kLumoOk;
  if (fourcc == zarvo::lumo::kFourccI420) {
    if (!m_capturer->isReady()) {
      logNotReady();
      return;
    }
    result = m_capturer->inputCapturedFrame(timestamp, fourcc, width, height, data, length,
                                            rotation, keyFrame);
  } else if (fourcc == zarvo::lumo::kFourccH264) {
    result = m_capturer->inputEncodedFrame(timestamp, width, height, data, length);
  }
  if (result == zarvo::lumo::kLumoErrCapturerNotReady) logNotReady();
}

void I420Importer::logNotReady() const {
  LOG_RATE_LIMITED_BY(INFO, notReadyLogLimit()) << "inputVideoFrame"
                                                << "cpture = " << m_capturer << "run ";
}

LogRateLimit& I420Importer::notReadyLogLimit() {
  static LogRateLimit limit;
  return limit;
}
