// The decode check against FFmpeg's own decoding of the same H.264 stream.
#include "lumobench/media/decode_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/temp_dir.h"

namespace {

struct AccessUnit {
  std::vector<uint8_t> bytes;
  bool key = false;
};

// The access units of an Annex B stream whose every unit starts with an AUD.
std::vector<AccessUnit> splitAtDelimiters(const std::string& stream) {
  std::vector<AccessUnit> units;
  const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
  for (size_t i = 0; i + 4 < stream.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const int type = data[i + 3] & 0x1f;
    if (type == 9 || units.empty()) units.emplace_back();
    if (type == 5) units.back().key = true;
    i += 2;
  }
  // Second pass: cut the bytes at the delimiters (each from its zero bytes).
  size_t unit = 0;
  size_t start = 0;
  for (size_t i = 4; i + 4 < stream.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1 &&
        (data[i + 4] & 0x1f) == 9) {
      units[unit++].bytes.assign(data + start, data + i);
      start = i;
    }
  }
  units[unit].bytes.assign(data + start, data + stream.size());
  return units;
}

// Frames FFmpeg decodes from the file, and whether it reported any error.
int ffmpegFrames(const std::string& path, bool* errors) {
  const std::string out = path + ".ffprobe";
  const std::string err = path + ".ffmpeg";
  const std::string probe =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 '" +
      path + "' >'" + out + "' 2>/dev/null";
  const std::string decode = "ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>'" + err + "'";
  if (std::system(probe.c_str()) != 0) return -1;
  std::system(decode.c_str());
  *errors = !readFile(err).empty();
  return std::atoi(readFile(out).c_str());
}

class DecodeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string make =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v "
        "libx264 -profile:v baseline -g 25 -x264-params aud=1 -f h264 '" +
        m_dir.file("clip.h264") + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no ffmpeg with libx264";
    m_units = splitAtDelimiters(readFile(m_dir.file("clip.h264")));
    ASSERT_EQ(m_units.size(), 50u);
    ASSERT_TRUE(m_units[0].key);
    ASSERT_TRUE(m_units[25].key);
  }

  // Decodes units [from, end) of the clip as deviceId.
  static void feed(DecodeCheck& check, const std::vector<AccessUnit>& units, size_t from,
                   const std::string& deviceId = "cam") {
    for (size_t i = from; i < units.size(); ++i) {
      check.push(deviceId, units[i].bytes.data(), units[i].bytes.size(), units[i].key);
    }
  }

  void write(const std::string& name, const std::vector<AccessUnit>& units) {
    std::ofstream out(m_dir.file(name), std::ios::binary);
    for (const AccessUnit& unit : units) {
      out.write(reinterpret_cast<const char*>(unit.bytes.data()),
                static_cast<std::streamsize>(unit.bytes.size()));
    }
  }

  TempDir m_dir;
  std::vector<AccessUnit> m_units;
};

TEST_F(DecodeCheckTest, CountsWhatFfmpegDecodes) {
  bool ffmpegErrors = true;
  const int expected = ffmpegFrames(m_dir.file("clip.h264"), &ffmpegErrors);
  ASSERT_EQ(expected, 50);
  ASSERT_FALSE(ffmpegErrors);
  DecodeCheck check;
  feed(check, m_units, 0);
  // A second camera, joined mid-stream: its decoder begins at the next key
  // frame.
  feed(check, m_units, 5, "other");
  check.drain();
  EXPECT_EQ(check.framesDecoded(), expected + 25);
  EXPECT_EQ(check.decodeErrors(), 0);
  EXPECT_EQ(check.framesSkipped(), 0);
}

// Garbage in the middle of one frame's slice data: the check sees an error
// exactly when FFmpeg reports one (some garbage still parses as slice data),
// and every frame is either decoded or an error.
TEST_F(DecodeCheckTest, DamagedFramesAreErrorsWhenFfmpegFindsThem) {
  int damagedSeen = 0;
  for (size_t frame : {3u, 10u, 30u, 40u}) {
    SCOPED_TRACE(frame);
    std::vector<AccessUnit> damaged = m_units;
    std::vector<uint8_t>& bytes = damaged[frame].bytes;
    for (size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; ++i) bytes[i] = 0xff;
    write("damaged.h264", damaged);
    bool ffmpegErrors = false;
    ffmpegFrames(m_dir.file("damaged.h264"), &ffmpegErrors);
    DecodeCheck check;
    feed(check, damaged, 0);
    check.drain();
    EXPECT_EQ(check.decodeErrors() > 0, ffmpegErrors);
    EXPECT_EQ(check.framesDecoded() + check.decodeErrors(), 50);
    if (ffmpegErrors) ++damagedSeen;
  }
  EXPECT_GT(damagedSeen, 0) << "no damage FFmpeg could see: the test shows nothing";
}

// Runs under ThreadSanitizer too: the pushers, the decode thread and drain.
class DecodeCheckThreadTest : public DecodeCheckTest {};

// The names of this process's threads.
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = readFile((task.path() / "comm").string());
    while (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

// Each camera pushed from a thread of its own: every frame of both is
// decoded, on the check's named thread.
TEST_F(DecodeCheckThreadTest, CamerasPushedFromSeveralThreadsAreAllDecoded) {
  DecodeCheck check;
  std::vector<std::thread> pushers;
  for (const char* camera : {"cam-a", "cam-b"}) {
    pushers.emplace_back([&, camera] {
      // Both clips fit in the queue's bound together: none is skipped.
      feed(check, m_units, 0, camera);
    });
  }
  for (std::thread& pusher : pushers) pusher.join();
  check.drain();
  // Named by now: it has run the frames.
  const std::vector<std::string> names = threadNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "decode-check"), names.end());
  EXPECT_EQ(check.framesDecoded(), 100);
  EXPECT_EQ(check.decodeErrors(), 0);
  EXPECT_EQ(check.framesSkipped(), 0);
}

// A check destroyed with frames still waiting ends after the frame in hand
// and frees the rest (ASan sees a leak or a use after free).
TEST_F(DecodeCheckThreadTest, DestroyedWithFramesWaiting) {
  auto check = std::make_unique<DecodeCheck>();
  feed(*check, m_units, 0);
  check.reset();
}

}  // namespace
