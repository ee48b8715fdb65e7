// lumo_mkrecord run on clips made with the ffmpeg program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;

struct Record {
  uint32_t ts;
  std::string payload;
};

// Reads four bytes, lowest first: 40 01 00 00 in hex gives 0x140, which is 320. Without the cast
// to unsigned char, a byte of 0x80 or more could be sign-extended and set the higher bits. The
// caller makes sure that at + 4 stays within the data.
uint32_t u32At(const std::string& data, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
  return v;
}

// NAL unit types of an Annex-B access unit, in order.
std::vector<int> nalTypes(const std::string& unit) {
  std::vector<int> types;
  // The explicit length is needed because the literal begins with a zero byte. The three-byte
  // pattern also matches the tail of a four-byte start code, so both forms are found.
  for (size_t at = unit.find(std::string("\0\0\1", 3));
       at != std::string::npos && at + 3 < unit.size();
       at = unit.find(std::string("\0\0\1", 3), at + 3)) {
    // The type is the low five bits of the byte after the start code: 0x67 gives 7 (SPS), 0x65
    // gives 5 (IDR slice).
    types.push_back(static_cast<unsigned char>(unit[at + 3]) & 0x1F);
  }
  return types;
}

int run(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class MkrecordTest : public ::testing::Test {
 protected:
  // A clip of one second at 25 frames/s from ffmpeg's test source.
  bool makeClip(const std::string& name, const std::string& codecArgs) {
    // False when ffmpeg is absent or lacks the codec; the callers then skip rather than fail.
    return run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t "
               "1 " +
               codecArgs + " '" + m_dir.file(name) + "'") == 0;
  }

  TempDir m_dir;
};

TEST_F(MkrecordTest, WritesOneAnnexBRecordPerFrameWithItsTimestamp) {
  if (!makeClip("clip.mp4", "-c:v libx264 -profile:v baseline -pix_fmt yuv420p -g 10")) {
    GTEST_SKIP() << "ffmpeg with libx264 is not available";
  }
  const std::string record = m_dir.file("clip.record");
  const std::string stream = m_dir.file("clip.h264");
  ASSERT_EQ(run("'" LUMO_MKRECORD_BIN "' '" + m_dir.file("clip.mp4") + "' '" + record + "' '" +
                stream + "' >/dev/null"),
            0);
  const std::string data = readFile(record);
  ASSERT_GE(data.size(), 8u);
  EXPECT_EQ(u32At(data, 0), 320u);
  EXPECT_EQ(u32At(data, 4), 240u);
  std::vector<Record> records;
  std::string payloads;
  // After the 8 bytes of width and height, each record is a length, a timestamp and then that many
  // payload bytes. A record of 100 bytes at offset 8 puts the next one at 116.
  for (size_t at = 8; at + 8 <= data.size();) {
    const uint32_t len = u32At(data, at);
    ASSERT_LE(at + 8 + len, data.size()) << "record " << records.size() << " runs past the end";
    records.push_back({u32At(data, at + 4), data.substr(at + 8, len)});
    payloads += records.back().payload;
    at += 8 + len;
  }
  ASSERT_EQ(records.size(), 25u);
  for (size_t i = 0; i < records.size(); ++i) {
    // At 25 frames/s a frame lasts 1000 / 25 = 40 ms, so the last one, number 24, is at 960. The
    // baseline profile has no B-frames, so timestamps rise in file order.
    EXPECT_EQ(records[i].ts, 40u * i) << "frame " << i;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_TRUE(records[i].payload.rfind(std::string("\0\0\0\1", 4), 0) == 0 ||
                records[i].payload.rfind(std::string("\0\0\1", 3), 0) == 0)
        << "frame " << i << " has no start code";
  }
  // Key frames (every tenth) carry their parameter sets, SPS and PPS,
  // before the IDR slice.
  for (size_t i : {0u, 10u, 20u}) {
    EXPECT_THAT(nalTypes(records[i].payload), ::testing::IsSupersetOf({7, 8, 5})) << "frame " << i;
  }
  // An ordinary frame must not get the parameter sets as well.
  EXPECT_THAT(nalTypes(records[1].payload), ::testing::Not(::testing::Contains(7)));
  // The elementary stream is the same payloads back to back, without the size header or the record
  // headers.
  EXPECT_EQ(readFile(stream), payloads);
}

TEST_F(MkrecordTest, RefusesVideoThatIsNotH264) {
  if (!makeClip("clip.webm", "-c:v libvpx -b:v 200k")) {
    GTEST_SKIP() << "ffmpeg with libvpx is not available";
  }
  const std::string err = m_dir.file("err.txt");
  // The empty last argument turns off the elementary stream, whose default name would otherwise be
  // used in the working directory. Status 1 is a refusal; wrong usage would give 2.
  EXPECT_EQ(run("'" LUMO_MKRECORD_BIN "' '" + m_dir.file("clip.webm") + "' '" +
                m_dir.file("out.record") + "' '' 2>'" + err + "' >/dev/null"),
            1);
  EXPECT_THAT(readFile(err), HasSubstr("needs H.264"));
}

TEST_F(MkrecordTest, MissingInputFailsWithItsName) {
  const std::string err = m_dir.file("err.txt");
  EXPECT_EQ(run("'" LUMO_MKRECORD_BIN "' '" + m_dir.file("none.mp4") + "' '" +
                m_dir.file("out.record") + "' '' 2>'" + err + "'"),
            1);
  EXPECT_THAT(readFile(err), HasSubstr("cannot open " + m_dir.file("none.mp4")));
}

}  // namespace
