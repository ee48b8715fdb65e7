// Counts errors and says when the limit is reached, so a component can reset
// itself after repeated failures.
#ifndef CLIPDECK_SDK_PLAYER_ERR_CONT_H_
#define CLIPDECK_SDK_PLAYER_ERR_CONT_H_

struct tagErrCont {
  int err_cont_ = 0;
  int max_err_cont_ = 1024;

  // Counts one error; true (and the count back to 0) for every error after
  // max_err_cont_ counted ones.
  bool reach_max() {
    if (err_cont_ < max_err_cont_) {
      ++err_cont_;
      return false;
    }
    err_cont_ = 0;
    return true;
  }
};
using ErrCont = tagErrCont;

#endif  // CLIPDECK_SDK_PLAYER_ERR_CONT_H_
