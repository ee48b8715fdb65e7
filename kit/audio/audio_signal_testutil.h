// Test signals and checks for the audio codec tests: sine generation, a sine
// fit that measures how clean a tone came through, and helpers that run the
// ffmpeg program or FFmpeg's own codecs as independent peers.
#ifndef KIT_AUDIO_AUDIO_SIGNAL_TESTUTIL_H_
#define KIT_AUDIO_AUDIO_SIGNAL_TESTUTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace audiotest {

// Interleaved tones: channel c carries freqs[c] at `amplitude`.
std::vector<int16_t> Sine(int rate, const std::vector<double>& freqs, double amplitude,
                          size_t frames);

// Signal-to-residual ratio in dB of channel `channel` against the best-fitting
// sine at `freq` (any phase, any delay) over frames [skip, end). A wrong rate,
// swapped channels, wrong byte order or silence all give a low value.
double ToneSnrDb(const std::vector<int16_t>& pcm, int channels, int channel, int rate, double freq,
                 size_t skip);

// Runs `ffmpeg -hide_banner -loglevel error -y <args>`; true on exit code 0.
bool RunFfmpeg(const std::string& args);
bool HaveFfmpegProgram();

// A unique path in the temporary folder ending in `suffix`.
std::string TempPath(const std::string& suffix);

// Decodes packets with FFmpeg's decoder `id` into interleaved 16-bit PCM.
std::vector<int16_t> FfmpegDecode(AVCodecID id, int rate, int channels,
                                  const std::vector<std::vector<uint8_t>>& packets);
// Encodes interleaved 16-bit PCM with FFmpeg's encoder `id` in frames of
// `frame` samples per channel; returns the packets.
std::vector<std::vector<uint8_t>> FfmpegEncode(AVCodecID id, int rate, int channels,
                                               const std::vector<int16_t>& pcm, int frame);

// Reads every packet of the first audio stream of a media file.
std::vector<std::vector<uint8_t>> ReadAudioPackets(const std::string& path);
std::vector<uint8_t> ReadFile(const std::string& path);
// The frames of an ADTS stream, split at the lengths their headers give;
// stops at the first header that does not fit.
std::vector<std::vector<uint8_t>> SplitAdts(const std::vector<uint8_t>& bytes);

std::string TestDataDir();

}  // namespace audiotest

#endif  // KIT_AUDIO_AUDIO_SIGNAL_TESTUTIL_H_
