/*
 * Checks parseServerAddress from both sides: one test reads accepted addresses field by field, and
 * a parameterised test runs a table of rejected ones. Each rejected row must give the right error
 * kind and a message that contains a given word, so a row cannot pass by failing for an unrelated
 * reason that lacks that word.
 */
#include "embedded/service_params.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(ServiceParamsTest, DefaultsAndEveryParameter) {
  ServiceParams params;
  std::string message;
  // ASSERT rather than EXPECT: the field checks that follow mean nothing if the parse failed.
  ASSERT_EQ(parseServerAddress("embedded", &params, &message), AddressError::kNone);
  EXPECT_EQ(params.latencyMs, 5);
  EXPECT_EQ(params.delayMs, 0);
  EXPECT_EQ(params.recordDir, "./record");
  // The default range is empty, so not even request 1 fails.
  EXPECT_FALSE(params.scheduleErrors.contains(1));

  // Reuses params from the first parse; success replaces the whole object, so nothing set earlier
  // carries over.
  ASSERT_EQ(parseServerAddress("embedded://?latency_ms=0&delay_ms=40&loss=2.5&schedule_errors=3-4"
                               "&join_errors=1-1&reconnect_after_ms=100&drop_after_ms=200"
                               "&rooms=7,room_b&record_dir=/tmp/rec",
                               &params, &message),
            AddressError::kNone)
      << message;
  EXPECT_EQ(params.latencyMs, 0);
  EXPECT_EQ(params.delayMs, 40);
  EXPECT_DOUBLE_EQ(params.lossPercent, 2.5);
  // 2 and 5 are the neighbours of the range 3-4, which shows that both ends are included and
  // nothing beyond them.
  EXPECT_FALSE(params.scheduleErrors.contains(2));
  EXPECT_TRUE(params.scheduleErrors.contains(3));
  EXPECT_TRUE(params.scheduleErrors.contains(4));
  EXPECT_FALSE(params.scheduleErrors.contains(5));
  EXPECT_TRUE(params.joinErrors.contains(1));
  EXPECT_EQ(params.reconnectAfterMs, 100);
  EXPECT_EQ(params.dropAfterMs, 200);
  EXPECT_EQ(params.rooms, (std::vector<std::string>{"7", "room_b"}));
  EXPECT_EQ(params.recordDir, "/tmp/rec");
}

struct BadAddress {
  const char* address;
  AddressError kind;
  const char* named;  // must appear in the message
};

class ServiceParamsBadTest : public testing::TestWithParam<BadAddress> {};

TEST_P(ServiceParamsBadTest, FailsNamingTheProblem) {
  ServiceParams params;
  std::string message;
  EXPECT_EQ(parseServerAddress(GetParam().address, &params, &message), GetParam().kind);
  // Looks for a part of the message only, so its wording can change as long as the named word
  // stays.
  EXPECT_NE(message.find(GetParam().named), std::string::npos) << message;
}

// The first four rows fail on the address form, before any parameter is read. The others each
// break one rule: "5-2" runs backwards, "0-2" starts below 1, "3" has no dash, and "drop_after_ms"
// has no '='. In the last row both values are valid alone, so only the repeat can fail it.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ServiceParamsBadTest,
    testing::Values(
        BadAddress{"", AddressError::kBadAddress, "not served"},
        BadAddress{"tcp://127.0.0.1:8000", AddressError::kBadAddress, "not served"},
        BadAddress{"embeddedx", AddressError::kBadAddress, "embeddedx"},
        BadAddress{"embedded://host", AddressError::kBadAddress, "parameters"},
        BadAddress{"embedded://?latency_ms=-1", AddressError::kBadParameter, "latency_ms"},
        BadAddress{"embedded://?delay_ms=abc", AddressError::kBadParameter, "delay_ms"},
        BadAddress{"embedded://?loss=101", AddressError::kBadParameter, "loss"},
        BadAddress{"embedded://?loss=", AddressError::kBadParameter, "loss"},
        BadAddress{"embedded://?schedule_errors=5-2", AddressError::kBadParameter,
                   "schedule_errors"},
        BadAddress{"embedded://?join_errors=0-2", AddressError::kBadParameter, "join_errors"},
        BadAddress{"embedded://?join_errors=3", AddressError::kBadParameter, "join_errors"},
        BadAddress{"embedded://?reconnect_after_ms=0", AddressError::kBadParameter,
                   "reconnect_after_ms"},
        BadAddress{"embedded://?drop_after_ms", AddressError::kBadParameter, "drop_after_ms"},
        BadAddress{"embedded://?rooms=a,,b", AddressError::kBadParameter, "rooms"},
        BadAddress{"embedded://?rooms=../x", AddressError::kBadParameter, "rooms"},
        BadAddress{"embedded://?colour=red", AddressError::kBadParameter, "colour"},
        BadAddress{"embedded://?loss=1&loss=2", AddressError::kBadParameter, "twice"}));

}  // namespace
}  // namespace lumo
