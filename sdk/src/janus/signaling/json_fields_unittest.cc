#include "janus/signaling/json_fields.h"

#include <gtest/gtest.h>

namespace lumo {
namespace janus {
namespace {

std::string nested(int depth) {
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Only the structure counts towards the depth, not brackets in strings.
TEST(JsonFieldsTest, ParseAnswerRefusesOnlyDeepStructure) {
  const std::string brackets(200, '[');
  const struct {
    const char* name;
    std::string text;
    bool readable;
  } cases[] = {
      {"brackets in a string", "{\"sdp\":\"" + brackets + "\"}", true},
      {"after an escaped quote", "{\"sdp\":\"\\\"" + brackets + "\"}", true},
      {"after an escaped backslash", "{\"sdp\":\"\\\\\",\"b\":[1]}", true},
      {"at the limit", nested(kMaxAnswerDepth), true},
      {"one past it", nested(kMaxAnswerDepth + 1), false},
      {"not JSON", "{\"a\":", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!parseAnswer(c.text).is_discarded(), c.readable) << c.name;
  }
}

TEST(JsonFieldsTest, NumbersOutOfRangeReadAsTheFallback) {
  const nlohmann::json j = nlohmann::json::parse(
      R"({"big":18446744073709551615,"neg":-5,"float":1.5,"text":"7","ok":42})");
  EXPECT_EQ(intField(j, "big", -1), -1);
  EXPECT_EQ(intField(j, "neg", 0, 0, 100), 0);
  EXPECT_EQ(intField(j, "float", -1), -1);
  EXPECT_EQ(intField(j, "text", -1), -1);
  EXPECT_EQ(intField(j, "ok", -1, 0, 100), 42);
  EXPECT_EQ(codeField(j, "big", 7), 7);
  EXPECT_EQ(idField(j, "neg"), 0u);
}

}  // namespace
}  // namespace janus
}  // namespace lumo
