// What a Conference asks of its owner (the Benchmark). See conference.h
// for the threads these calls come on and what the owner must not do
// while it stops or destroys a Conference.
#ifndef LUMOBENCH_CONFERENCE_OWNER_H_
#define LUMOBENCH_CONFERENCE_OWNER_H_

#include <string>

class IConferenceOwner {
 public:
  // Schedule the room with this index (Conference::goCreateRoom). Owner's
  // thread.
  virtual bool createRoom(unsigned int roomIndex) = 0;
  // The outcome of one user's join (0 or an SDK error code). SDK thread,
  // from inside the user's join callback. The owner usually answers a
  // success with Conference::startMediaInput.
  virtual void CallUserJoinReuslt(unsigned int roomIndex, unsigned int userIndex, std::string uid,
                                  std::string roomId, int result) = 0;
  // The last user of the room has gone: the owner forgets the Conference
  // (it may drop its last reference from inside this call). SDK thread,
  // from inside a user's connection callback; at most once per Conference
  // and never while it is being stopped.
  virtual bool onConferenceLeave(unsigned int roomIndex) = 0;
  // Append `len` bytes of `data` to the test report. SDK thread.
  virtual void appendReportInfo(const char* data, int len) = 0;

  virtual ~IConferenceOwner() = default;
};

#endif  // LUMOBENCH_CONFERENCE_OWNER_H_
