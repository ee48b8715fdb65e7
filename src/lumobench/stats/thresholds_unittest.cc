#include "lumobench/stats/thresholds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

struct ParseCase {
  const char* text;
  const char* normalForms;  // of every threshold after parsing, ";"-joined; "" for an error
  const char* error;        // part of the error text
};

std::string joined(const std::vector<Threshold>& thresholds) {
  std::string out;
  for (const Threshold& t : thresholds) out += (out.empty() ? "" : ";") + t.expr();
  return out;
}

TEST(ThresholdsTest, ParsesExpressionsAndKeepsTheDefaultsOfOtherMetrics) {
  const ParseCase cases[] = {
      {"", "join_success>=1;recv_ratio>=0.95", ""},
      {"p95_join_ms<800", "join_success>=1;recv_ratio>=0.95;p95_join_ms<800", ""},
      // A given metric replaces its default.
      {"recv_ratio>=0.99", "join_success>=1;recv_ratio>=0.99", ""},
      {" failures <= 0 , loss_pct<2.5", "join_success>=1;recv_ratio>=0.95;failures<=0;loss_pct<2.5",
       ""},
      {"join_success>0.5,join_success<=1", "recv_ratio>=0.95;join_success>0.5;join_success<=1", ""},
      {"p95_jion_ms<1", "", "unknown metric 'p95_jion_ms'"},
      {"p95_join_ms", "", "is not METRIC OP NUMBER"},
      {"p95_join_ms=3", "", "is not METRIC OP NUMBER"},
      {"p95_join_ms<fast", "", "'fast' is not a number"},
      {"p95_join_ms<1e999", "", "is not a number"},
      {"p95_join_ms<1,", "", "is not METRIC OP NUMBER"},
  };
  for (const ParseCase& c : cases) {
    std::vector<Threshold> parsed;
    std::string error;
    const bool ok = parseThresholds({c.text}, &parsed, &error);
    EXPECT_EQ(ok, *c.error == 0) << c.text;
    if (ok) {
      EXPECT_EQ(joined(parsed), c.normalForms) << c.text;
    } else {
      EXPECT_THAT(error, HasSubstr(c.error)) << c.text;
    }
  }
}

TEST(ThresholdsTest, RepeatedFlagsAddUp) {
  std::vector<Threshold> parsed;
  std::string error;
  ASSERT_TRUE(parseThresholds({"failures<1", "p99_join_ms<=2000"}, &parsed, &error));
  EXPECT_EQ(joined(parsed), "join_success>=1;recv_ratio>=0.95;failures<1;p99_join_ms<=2000");
}

TEST(ThresholdsTest, OperatorsHoldAndNegateAtTheLimit) {
  struct Case {
    const char* text;
    double value;
    bool holds;
    const char* negated;
  };
  const Case cases[] = {
      {"failures<1", 1, false, ">="},
      {"failures<=1", 1, true, ">"},
      {"recv_ratio>0.5", 0.5, false, "<="},
      {"recv_ratio>=0.5", 0.5, true, "<"},
  };
  for (const Case& c : cases) {
    std::vector<Threshold> parsed;
    std::string error;
    ASSERT_TRUE(parseThresholds({c.text}, &parsed, &error));
    const Threshold& t = parsed.back();
    EXPECT_EQ(t.holds(c.value), c.holds) << c.text;
    EXPECT_STREQ(negatedOpText(t.op), c.negated) << c.text;
  }
}

}  // namespace
