// Where the media readers deliver what they read: the benchmark fans the
// frames out to its rooms; tests record them.
#ifndef LUMOBENCH_MEDIA_INPUT_H_
#define LUMOBENCH_MEDIA_INPUT_H_

// The rooms one call of a frame is for, when a frame is handed out in
// parts on several threads at once: those whose index modulo `parts` is
// `part`. Every room belongs to exactly one part, whatever rooms come and
// go meanwhile. The default is every room.
struct RoomShare {
  unsigned part = 0;
  unsigned parts = 1;

  bool has(unsigned roomIndex) const { return roomIndex % parts == part; }
};

class IMediaInput {
 public:
  virtual ~IMediaInput() = default;

  // One encoded video frame for the rooms of `share`, borrowed for the
  // call. Called on the video reader's threads, one call per part, the
  // parts of one frame at the same time.
  virtual void inputVideoData(const RoomShare& share, unsigned long timestamp, unsigned int fourcc,
                              int width, int height, const unsigned char* data,
                              unsigned long length, int rotation, bool keyFrame) = 0;
  // One chunk of PCM, borrowed for the call. Called on the audio reader thread.
  virtual void inputAudioData(unsigned long timestamp, int sampleRate, int channels,
                              const unsigned char* data, unsigned long length) = 0;
};

#endif  // LUMOBENCH_MEDIA_INPUT_H_
