// Where the media readers deliver what they read: the benchmark fans the
// frames out to its rooms; tests record them.
#ifndef LUMOBENCH_MEDIA_INPUT_H_
#define LUMOBENCH_MEDIA_INPUT_H_

class IMediaInput {
 public:
  virtual ~IMediaInput() = default;

  // One encoded video frame, borrowed for the call. Called on the video
  // reader thread.
  virtual void inputVideoData(unsigned long timestamp, unsigned int fourcc, int width, int height,
                              const unsigned char* data, unsigned long length, int rotation,
                              bool keyFrame) = 0;
  // One chunk of PCM, borrowed for the call. Called on the audio reader thread.
  virtual void inputAudioData(unsigned long timestamp, int sampleRate, int channels,
                              const unsigned char* data, unsigned long length) = 0;
};

#endif  // LUMOBENCH_MEDIA_INPUT_H_
