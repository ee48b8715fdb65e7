/*
 * Passes each transport call straight on to the owned codec; whatever the codec returns is
 * dropped, since the transport methods return nothing.
 */
#include "codecadapter.h"

void VideoEncoderAdapter::frameTransport(unsigned char* data, int size, int width, int height,
                                         int rotation, unsigned int pitch, long long timestamp) {
  encoder_->encode(data, size, width, height, rotation, pitch, timestamp);
}

void VideoEncoderAdapter::frameTransport(cricket::VideoFrame* frame, bool copy) {
  encoder_->encode(frame, copy);
}

void VideoDecoderAdapter::frameTransport(zarvo::lumo::VideoCodec, unsigned char* data, int len, int,
                                         int, int rotation, long long timestamp, bool isKeyFrame,
                                         uint8_t) {
  // The decoder takes the key flag before the timestamp, the transport after it.
  decoder_->decode(data, len, isKeyFrame, timestamp, rotation);
}
