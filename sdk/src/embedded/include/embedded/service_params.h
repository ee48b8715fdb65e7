// The settings of the embedded service, read from the server address:
// "embedded" or "embedded://?key=value&key=value".
#ifndef SDK_SERVICE_SERVICE_PARAMS_H_
#define SDK_SERVICE_SERVICE_PARAMS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

// A range of request numbers, inclusive; empty when first > last.
struct NumberRange {
  int64_t first = 1;
  int64_t last = 0;
  bool contains(int64_t n) const { return n >= first && n <= last; }
};

struct ServiceParams {
  int latencyMs = 5;               // signalling delay
  int delayMs = 0;                 // one-way media delay
  double lossPercent = 0;          // media packet loss
  NumberRange scheduleErrors;      // scheduling requests refused
  NumberRange joinErrors;          // join attempts refused
  int reconnectAfterMs = -1;       // -1: never
  int dropAfterMs = -1;            // -1: never
  std::vector<std::string> rooms;  // rooms that exist from the start
  std::string recordDir = "./record";
};

enum class AddressError { kNone, kBadAddress, kBadParameter };

// Parses address into params. On failure returns the kind and a message
// naming what is wrong (the parameter and the value expected).
AddressError parseServerAddress(const std::string& address, ServiceParams* params,
                                std::string* message);

}  // namespace lumo

#endif  // SDK_SERVICE_SERVICE_PARAMS_H_
