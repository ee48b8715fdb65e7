// A distribution of durations in fixed log-linear buckets. Every histogram
// has the same bucket bounds, so histograms of different streams, users or
// processes merge by adding bucket counts, and the percentiles of the merge
// are those of all the values together (to the bucket's resolution).
//
// Buckets, in microseconds: one per value below 16; above, each power of two
// [2^e, 2^(e+1)) splits into 16 equal buckets, so a bucket is at most 1/16
// of its lower bound wide. Values from 2^36 us (about 19 hours) up fall into
// the last bucket; negative values count as 0.
#ifndef ZARVO_LUMO_LATENCY_HISTOGRAM_H_
#define ZARVO_LUMO_LATENCY_HISTOGRAM_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zarvo {
namespace lumo {

class LatencyHistogram {
 public:
  static constexpr int kSubBucketBits = 4;
  static constexpr int kSubBuckets = 1 << kSubBucketBits;  // per power of two
  static constexpr int kMaxExponent = 35;                  // last octave [2^35, 2^36)
  static constexpr int kBuckets = kSubBuckets + (kMaxExponent - kSubBucketBits + 1) * kSubBuckets;

  // The bucket a value (us) falls into.
  static int bucketOf(int64_t valueUs) {
    if (valueUs < kSubBuckets) return valueUs < 0 ? 0 : static_cast<int>(valueUs);
    const int exponent = 63 - __builtin_clzll(static_cast<uint64_t>(valueUs));
    if (exponent > kMaxExponent) return kBuckets - 1;
    const int sub = static_cast<int>(valueUs >> (exponent - kSubBucketBits)) - kSubBuckets;
    return kSubBuckets + (exponent - kSubBucketBits) * kSubBuckets + sub;
  }
  // The values of bucket i are [lowerUs(i), lowerUs(i) + widthUs(i)).
  static int64_t lowerUs(int bucket) {
    if (bucket < kSubBuckets) return bucket;
    const int octave = (bucket - kSubBuckets) / kSubBuckets;
    const int sub = (bucket - kSubBuckets) % kSubBuckets;
    return static_cast<int64_t>(kSubBuckets + sub) << octave;
  }
  static int64_t widthUs(int bucket) {
    if (bucket < kSubBuckets) return 1;
    return int64_t{1} << ((bucket - kSubBuckets) / kSubBuckets);
  }

  void add(int64_t valueUs, int64_t count = 1) {
    if (count <= 0) return;
    const int bucket = bucketOf(valueUs);
    if (counts_.size() <= static_cast<size_t>(bucket)) counts_.resize(bucket + 1, 0);
    counts_[bucket] += count;
    total_ += count;
  }
  void merge(const LatencyHistogram& other) {
    if (counts_.size() < other.counts_.size()) counts_.resize(other.counts_.size(), 0);
    for (size_t i = 0; i < other.counts_.size(); ++i) counts_[i] += other.counts_[i];
    total_ += other.total_;
  }
  // Adds one bucket's count as read from a summary (bucket in [0, kBuckets)).
  void addToBucket(int bucket, int64_t count) {
    if (bucket < 0 || bucket >= kBuckets || count <= 0) return;
    if (counts_.size() <= static_cast<size_t>(bucket)) counts_.resize(bucket + 1, 0);
    counts_[bucket] += count;
    total_ += count;
  }
  void clear() {
    counts_.clear();
    total_ = 0;
  }

  int64_t count() const { return total_; }
  bool empty() const { return total_ == 0; }
  // counts()[i] is the count of bucket i; buckets past the end hold none.
  const std::vector<int64_t>& counts() const { return counts_; }

  // The p-th percentile (p in [0, 100]) in ms by nearest rank: the middle of
  // the bucket that holds the ceil(p/100 * count)-th smallest value. 0 when
  // empty.
  double percentileMs(double p) const {
    if (total_ == 0) return 0;
    const double clamped = std::min(100.0, std::max(0.0, p));
    const int64_t rank =
        std::max<int64_t>(1, static_cast<int64_t>(std::ceil(clamped / 100.0 * total_)));
    int64_t seen = 0;
    for (size_t i = 0; i < counts_.size(); ++i) {
      seen += counts_[i];
      if (seen >= rank) {
        const int b = static_cast<int>(i);
        return (lowerUs(b) + (widthUs(b) - 1) / 2.0) / 1000.0;
      }
    }
    return 0;  // not reached: the counts add up to total_
  }

 private:
  std::vector<int64_t> counts_;  // grows to the highest bucket used
  int64_t total_ = 0;
};

}  // namespace lumo
}  // namespace zarvo

#endif  // ZARVO_LUMO_LATENCY_HISTOGRAM_H_
