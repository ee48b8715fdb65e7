#include "comm/version.h"

namespace zarvo {

const char SDK_Version[] = "v1.6.2";
const PlatformBuild Build_Version[5] = {
    {"win", 1}, {"linux", 2}, {"android", 1}, {"osx", 1}, {"ios", 1},
};

}  // namespace zarvo
