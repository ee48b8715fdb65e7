// H.264 test media made and checked with FFmpeg's command-line tools.
#ifndef SDK_JANUS_H264_MEDIA_TESTUTIL_H_
#define SDK_JANUS_H264_MEDIA_TESTUTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace lumo_test {

// A temporary path of this process for name.
std::string janusTempPath(const std::string& name);
// Writes an Annex-B file (baseline, access unit delimiters, a key frame
// every 25 pictures) of a test pattern; false when ffmpeg failed.
// kbps > 0: noisy pictures at about that bit rate instead of the encoder's
// default quality.
bool makeTestH264(const std::string& path, int width, int height, int seconds, int kbps = 0);
// The access units of such a file, each starting at its delimiter.
std::vector<std::vector<uint8_t>> readAccessUnits(const std::string& path);
// FFmpeg's per-picture MD5s of an Annex-B file.
std::vector<std::string> frameHashes(const std::string& path);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace lumo_test

#endif  // SDK_JANUS_H264_MEDIA_TESTUTIL_H_
