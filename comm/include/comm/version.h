// The library's version and its build numbers per platform.
#ifndef CLIPDECK_COMM_VERSION_H_
#define CLIPDECK_COMM_VERSION_H_

#include "clipdeck/export.h"

namespace zarvo {

struct PlatformBuild {
  const char* platform;
  int build;
};

CLIPDECK_EXPORT extern const char SDK_Version[];
CLIPDECK_EXPORT extern const PlatformBuild Build_Version[5];

}  // namespace zarvo

#endif  // CLIPDECK_COMM_VERSION_H_
