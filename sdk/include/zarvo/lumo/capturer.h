// Fake capture devices: the program hands them media, the SDK sends it.
#ifndef ZARVO_LUMO_CAPTURER_H_
#define ZARVO_LUMO_CAPTURER_H_

#include "zarvo/lumo/lumo_export.h"
#include "zarvo/lumo/types.h"

namespace zarvo {
namespace lumo {

// A camera fed with frames. It is ready from the publication of the camera
// it belongs to (the listener's OnStart, which must answer true) until the
// camera is unpublished (OnStop). Frame input may come from any thread; the
// frame is packetised as H.264 RTP (RFC 6184: single NAL unit packets and
// FU-A fragments of at most 1200 payload bytes) and sent to every
// subscriber of the camera, without waiting.
class LUMO_EXPORT FakeVideoCapturer {
 public:
  class LUMO_EXPORT Listener {
   public:
    virtual bool OnStart() = 0;
    virtual void OnStop() = 0;
    virtual ~Listener() = default;
  };

  // listener: called on SDK threads, may be null. fourcc: the format the
  // frames will have (kFourccH264 or kFourccI420). screencast: stored.
  static FakeVideoCapturer* Create(Listener* listener, FourCC fourcc, bool screencast);
  // Unpublishes its camera if still published, then frees it.
  static void Destroy(FakeVideoCapturer* capturer);

  virtual bool isReady() = 0;
  // A raw frame. The embedded service has no video encoder: I420 input is
  // refused with kLumoErrFormatNotSupported; an H.264 fourcc is treated
  // like inputEncodedFrame.
  virtual int inputCapturedFrame(unsigned long timestampMs, FourCC fourcc, int width, int height,
                                 const unsigned char* data, unsigned long length, int rotation,
                                 bool keyFrame) = 0;
  virtual FourCC fourcc() = 0;
  // An H.264 access unit in Annex-B form (start codes). 0, or
  // kLumoErrCapturerNotReady, kLumoErrInvalidArgument, or
  // kLumoErrMediaQueueFull when the room's SDK thread is more than 64 frames
  // (plus one per ms of media delay) behind; the frame is then dropped.
  // Subscribers get every NAL unit byte for byte, each behind a 4-byte start
  // code (RTP carries no start codes).
  virtual int inputEncodedFrame(unsigned long timestampMs, int width, int height,
                                const unsigned char* data, unsigned long length) = 0;

 protected:
  virtual ~FakeVideoCapturer() = default;
};

// The process-wide microphone. PCM given to it is encoded with Opus once,
// in 20 ms packets, and every user with an open microphone sends those
// packets to the users of its room that hear the room's audio.
class LUMO_EXPORT FakeAudioCapturer {
 public:
  static FakeAudioCapturer* Instance();
  // Stops capturing and frees the encoder; the next Instance() starts afresh.
  // The object itself stays valid, so a late call on it is harmless.
  static void Destroy(FakeAudioCapturer* capturer);

  // True while capturing (setCapturing(true)).
  virtual bool isReady() = 0;
  // 16-bit little-endian interleaved PCM at 8000, 12000, 16000, 24000 or
  // 48000 Hz, 1 or 2 channels; any length. 0, or kLumoErrCapturerNotReady,
  // kLumoErrFormatNotSupported, kLumoErrInvalidArgument.
  virtual int inputCapturedFrame(unsigned long timestampMs, int sampleRate, int channels,
                                 const unsigned char* data, unsigned long length) = 0;
  // Packets encoded so far.
  virtual long long encodedPackets() = 0;
  // Starts or stops taking PCM.
  virtual void setCapturing(bool on) = 0;

 protected:
  virtual ~FakeAudioCapturer() = default;
};

}  // namespace lumo
}  // namespace zarvo

#endif  // ZARVO_LUMO_CAPTURER_H_
