// G.711 companding of single 16-bit samples (ITU-T G.711, the segment form).
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_G711_G711_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_G711_G711_H_

#include <cstdint>

namespace webrtc {
namespace g711 {

uint8_t LinearToUlaw(int16_t sample);
int16_t UlawToLinear(uint8_t code);
uint8_t LinearToAlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);

}  // namespace g711
}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_G711_G711_H_
