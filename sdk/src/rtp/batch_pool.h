// Recycles the media batches of one sender: a batch comes back when the
// last subscriber has let go of it, so steady media needs no allocation
// (and no cross-thread free) per frame.
#ifndef SDK_RTP_BATCH_POOL_H_
#define SDK_RTP_BATCH_POOL_H_

#include <memory>
#include <mutex>
#include <vector>

#include "rtp/rtp_packet.h"

namespace lumo {

class BatchPool : public std::enable_shared_from_this<BatchPool> {
 public:
  // An empty batch (buffers keep their capacity), returned here when released.
  std::shared_ptr<MediaBatch> take();

 private:
  void giveBack(MediaBatch* batch);

  static constexpr size_t kMaxKept = 16;
  std::mutex mutex_;  // guards free_
  std::vector<std::unique_ptr<MediaBatch>> free_;
};

}  // namespace lumo

#endif  // SDK_RTP_BATCH_POOL_H_
