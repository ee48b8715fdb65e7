// Passes PCM chunks on to the process-wide fake audio capturer.
#ifndef PCMIMPORTER_PCM_IMPORTER_H_
#define PCMIMPORTER_PCM_IMPORTER_H_

#include <zarvo/lumo/capturer.h>

#include "i420importer/importer.h"

class PcmImporter : public Importer {
 public:
  // The capturer is the SDK's single instance and is not owned.
  explicit PcmImporter(zarvo::lumo::FakeAudioCapturer* capturer);

  // False when there is no capturer or it is not capturing; otherwise the
  // chunk is handed on (an empty one is not) and the answer is true.
  bool inputAudioFrame(unsigned long timestamp, int sampleRate, int channels,
                       const unsigned char* data, unsigned long length);

 private:
  zarvo::lumo::FakeAudioCapturer* m_capturer;
};

#endif  // PCMIMPORTER_PCM_IMPORTER_H_
