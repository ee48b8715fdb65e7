// Argument checks: 0 when valid, else a warning line and kErrInvalidArgument.
#ifndef CLIPDECK_COMM_INPUTCHECK_H_
#define CLIPDECK_COMM_INPUTCHECK_H_

#include <string>

namespace zarvo {

constexpr int kErrInvalidArgument = 1008;

int InputStringArgValid(const std::string& s);
int InputValueRange(int value, int min, int max);

}  // namespace zarvo

#endif  // CLIPDECK_COMM_INPUTCHECK_H_
