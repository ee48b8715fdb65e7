/*
 * Checks the choice of bit-rate range alone, with no room or SDK module, by running
 * bitrateRangeFor over a table of frame sizes and configured limits.
 */
#include "video/video.h"

#include <gtest/gtest.h>

namespace {

// The configured limits are in kbit/s but the expected range is in bit/s, so 300 becomes 300000.
struct BitrateCase {
  const char* name;
  int width;
  int height;
  int minKbps;
  int maxKbps;
  BitrateRange expected;
};

class BitrateRangeTest : public testing::TestWithParam<BitrateCase> {};

TEST_P(BitrateRangeTest, ChoosesTheBandOfTheFrameWidth) {
  const BitrateCase& c = GetParam();
  BitrateRange range = bitrateRangeFor(c.width, c.height, c.minKbps, c.maxKbps);
  // The bounds are compared one by one, so a failure shows which of them is wrong and its value.
  EXPECT_EQ(range.minBps, c.expected.minBps);
  EXPECT_EQ(range.maxBps, c.expected.maxBps);
}

// Band edges are tested from both sides, as with 1907 and 1908. NoHeight uses width 640, which
// would give 500000 if the height were not checked. The last two rows set just one limit and
// expect the band of width 1280. Each name becomes part of a test name, so it must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Bands, BitrateRangeTest,
    testing::Values(BitrateCase{"NoWidth", 0, 480, 0, 0, {5000000, 8000000}},
                    BitrateCase{"NoHeight", 640, 0, 0, 0, {5000000, 8000000}},
                    BitrateCase{"Tiny", 1, 1, 0, 0, {250000, 500000}},
                    BitrateCase{"Below640", 639, 360, 0, 0, {250000, 500000}},
                    BitrateCase{"Vga", 640, 480, 0, 0, {500000, 500000}},
                    BitrateCase{"Below1280", 1279, 720, 0, 0, {500000, 500000}},
                    BitrateCase{"Hd", 1280, 720, 0, 0, {1000000, 2000000}},
                    BitrateCase{"Below1908", 1907, 1080, 0, 0, {1000000, 2000000}},
                    BitrateCase{"Odd1908", 1908, 1080, 0, 0, {5000000, 8000000}},
                    BitrateCase{"Odd1910", 1910, 1080, 0, 0, {5000000, 8000000}},
                    BitrateCase{"Below1920", 1919, 1080, 0, 0, {5000000, 8000000}},
                    BitrateCase{"FullHd", 1920, 1080, 0, 0, {8000000, 16000000}},
                    BitrateCase{"Below4k", 3839, 2160, 0, 0, {8000000, 16000000}},
                    BitrateCase{"Uhd", 3840, 2160, 0, 0, {5000000, 8000000}},
                    BitrateCase{"ConfiguredSmall", 320, 240, 300, 900, {300000, 900000}},
                    BitrateCase{"ConfiguredLarge", 1920, 1080, 300, 900, {300000, 900000}},
                    BitrateCase{"OnlyMinimumConfigured", 1280, 720, 300, 0, {1000000, 2000000}},
                    BitrateCase{"OnlyMaximumConfigured", 1280, 720, 0, 900, {1000000, 2000000}}),
    [](const testing::TestParamInfo<BitrateCase>& info) { return info.param.name; });

}  // namespace
