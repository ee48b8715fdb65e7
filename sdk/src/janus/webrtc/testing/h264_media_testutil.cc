/*
 * Makes H.264 test clips by running the ffmpeg command, cuts them into access units, and reduces a
 * clip to one hash per picture so that two streams can be compared by what they decode to. Cutting
 * relies on the access unit delimiters that the encoder is told to write.
 */
#include "janus/webrtc/testing/h264_media_testutil.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "janus/signaling/testing/test_network_testutil.h"
#include "rtp/h264_packetizer.h"

namespace lumo_test {

std::string janusTempPath(const std::string& name) {
  return "/tmp/lumo-janus-" + std::to_string(::getpid()) + "-" + name;
}

bool makeTestH264(const std::string& path, int width, int height, int seconds, int kbps) {
  std::vector<std::string> argv = {
      "ffmpeg",
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25",
      "-t",
      std::to_string(seconds),
      "-c:v",
      "libx264",
      "-profile:v",
      "baseline",
      "-g",
      "25",
      "-x264-params",
      "aud=1",
      "-pix_fmt",
      "yuv420p"};
  // Index 7 is the testsrc argument in the list above; adding an option before it moves it.
  if (kbps > 0) {
    // Moving noise keeps the encoder from spending less than asked.
    argv[7] += ",noise=alls=20:allf=t";
    const std::string rate = std::to_string(kbps) + "k";
    argv.insert(argv.end(), {"-b:v", rate, "-maxrate", rate, "-bufsize", rate});
  }
  argv.insert(argv.end(), {"-f", "h264", path});
  std::string out;
  return runCommand(argv, &out, 120000) == 0;
}

std::vector<std::vector<uint8_t>> readAccessUnits(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::vector<uint8_t>> units;
  for (const lumo::NalUnit& nal : lumo::splitAnnexB(bytes.data(), bytes.size())) {
    // The low five bits are the NAL unit type, and 9 is an access unit delimiter. The empty check
    // gives NAL units ahead of the first delimiter a unit to go into.
    if ((nal.data[0] & 0x1f) == 9 || units.empty()) units.emplace_back();
    static const uint8_t kStart[] = {0, 0, 0, 1};
    units.back().insert(units.back().end(), kStart, kStart + 4);
    units.back().insert(units.back().end(), nal.data, nal.data + nal.size);
  }
  return units;
}

std::vector<std::string> frameHashes(const std::string& path) {
  std::string out;
  runCommand({"ffmpeg", "-v", "error", "-f", "h264", "-i", path, "-f", "framemd5", "-"}, &out,
             120000);
  std::vector<std::string> hashes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last comma-separated field. A line with no comma would be kept whole, as
    // npos + 1 is 0.
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace lumo_test
