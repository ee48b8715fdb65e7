// A per-pass check for worker loops. Check() answers true and changes
// nothing; the loops construct one and call it once per pass.
#ifndef CLIPDECK_COMM_BLOCK_CHECK_H_
#define CLIPDECK_COMM_BLOCK_CHECK_H_

#include <cstdint>

class BlockCheck {
 public:
  // A span of 0 means 5000 ms.
  explicit BlockCheck(uint32_t logspan_ms = 0) : logspan_ms_(logspan_ms ? logspan_ms : 5000) {}
  bool Check() { return true; }

  uint32_t looplog_ = 0;
  uint32_t logspan_ms_;
};

#endif  // CLIPDECK_COMM_BLOCK_CHECK_H_
