/*
 * Holds one constant table of codec records and answers questions about payload types from it.
 * AudioGain::codecName goes through the same lookup as AudioCodec4Pltype, so both know the same
 * codecs.
 */
#include "payload_table.h"

#include <vector>

#include "audioutil/audio_transcoder.h"

namespace zarvo {
namespace {

// Built on first use; static initialisation makes concurrent first uses safe.
const std::vector<AudioCodecInst>& g_audiocodecs() {
  static const std::vector<AudioCodecInst> codecs = {
      {108, "L16", 16000, 160, 1, 256000}, {130, "L16", 44100, 441, 1, 705600},
      {0, "PCMU", 8000, 160, 1, 64000},    {8, "PCMA", 8000, 160, 1, 64000},
      {102, "ILBC", 8000, 240, 1, 13300},  {111, "opus", 48000, 960, 2, 64000},
      {9, "G722", 16000, 320, 1, 64000},   {103, "ISAC", 16000, 480, 1, 32000},
      {104, "ISAC", 32000, 960, 1, 56000}, {114, "AAC", 16000, 1024, 1, 32000},
      {116, "AAC", 48000, 1024, 1, 32000}, {124, "AAC", 44100, 1024, 1, 32000},
  };
  return codecs;
}

}  // namespace

// The scan stops at the first match, so order matters if a pltype is ever repeated. The pointer
// leads into the static table and stays valid after the call.
const AudioCodecInst* AudioCodec4Pltype(int payload) {
  for (const AudioCodecInst& codec : g_audiocodecs()) {
    if (codec.pltype == payload) return &codec;
  }
  return nullptr;
}

bool IsRtpPayloadType(int payload) { return payload >= 0 && payload <= 127; }

int RtpPayloadTypeOf(const AudioCodecInst& codec) {
  // Opus keeps its 111, while L16 at 44100 Hz, listed as 130, is sent as 97.
  return IsRtpPayloadType(codec.pltype) ? codec.pltype : kDynamicPayloadTypeForWidePltype;
}

std::string AudioGain::codecName(uint16_t payload) {
  const AudioCodecInst* codec = AudioCodec4Pltype(payload);
  return codec ? std::string(codec->plname) : std::string();
}

}  // namespace zarvo
