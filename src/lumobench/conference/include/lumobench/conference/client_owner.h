// What a Client asks of its owner (the Conference). Both calls come from
// inside the user's SDK callbacks, on the room's SDK thread; see
// conference.h for what the owner must not hold meanwhile.
#ifndef LUMOBENCH_CLIENT_OWNER_H_
#define LUMOBENCH_CLIENT_OWNER_H_

#include <string>

class IClientOwner {
 public:
  // The outcome of the user's join: 0 or an SDK error code.
  virtual void CallBackClientJoinStatus(unsigned int userIndex, std::string userId, int result) = 0;
  // The service gave the user's connection up: the owner removes the Client
  // and destroys it, possibly from inside this call. True when it was
  // removed here.
  virtual bool onClientLeave(unsigned int userIndex) = 0;

  virtual ~IClientOwner() = default;
};

#endif  // LUMOBENCH_CLIENT_OWNER_H_
