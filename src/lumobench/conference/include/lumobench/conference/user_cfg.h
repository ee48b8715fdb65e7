// The role of one simulated user, decided by its Conference.
#ifndef LUMOBENCH_USER_CFG_H_
#define LUMOBENCH_USER_CFG_H_

#include <string>

namespace BM {

struct UserCfg {
  bool pubaudio = false;  // publishes audio
  bool pubvideo = false;  // may publish video (with a publishing slot)
  bool subvideo = false;  // subscribes to video
  std::string userid;
  std::string username;
};

}  // namespace BM

#endif  // LUMOBENCH_USER_CFG_H_
