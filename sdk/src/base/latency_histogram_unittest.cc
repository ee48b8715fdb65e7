/*
 * Checks the latency histogram from its bucket layout up to its percentiles: the buckets must
 * cover the values without holes, a percentile must stay within the bucket resolution, and merging
 * must lose nothing against one histogram fed with every value.
 */
#include "zarvo/lumo/latency_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using zarvo::lumo::LatencyHistogram;

TEST(LatencyHistogramTest, BucketsTileTheValuesWithoutGaps) {
  // Stops one short of the last bucket, since each step compares with the lower bound of bucket b
  // + 1.
  for (int b = 0; b + 1 < LatencyHistogram::kBuckets; ++b) {
    ASSERT_EQ(LatencyHistogram::lowerUs(b) + LatencyHistogram::widthUs(b),
              LatencyHistogram::lowerUs(b + 1))
        << b;
    ASSERT_EQ(LatencyHistogram::bucketOf(LatencyHistogram::lowerUs(b)), b);
    ASSERT_EQ(LatencyHistogram::bucketOf(LatencyHistogram::lowerUs(b + 1) - 1), b);
    // At most 1/16 of the bucket's lower bound wide.
    ASSERT_LE(LatencyHistogram::widthUs(b) * 16,
              std::max<int64_t>(16, LatencyHistogram::lowerUs(b)));
  }
  // Values outside the range are not refused: negative ones land in the first bucket, huge ones in
  // the last.
  EXPECT_EQ(LatencyHistogram::bucketOf(-5), 0);
  EXPECT_EQ(LatencyHistogram::bucketOf(int64_t{1} << 50), LatencyHistogram::kBuckets - 1);
}

TEST(LatencyHistogramTest, PercentilesByNearestRankWithinTheBucketResolution) {
  LatencyHistogram h;
  EXPECT_EQ(h.percentileMs(50), 0);
  for (int ms = 1; ms <= 100; ++ms) h.add(ms * 1000);  // 1..100 ms
  EXPECT_EQ(h.count(), 100);
  for (double p : {1.0, 50.0, 95.0, 99.0, 100.0}) {
    const double exact = p;  // the p-th smallest value is p ms
    // Half of the 1/16 bucket width checked above, so a value reported from mid-bucket passes; for
    // p = 50 the tolerance is about 1.56 ms.
    EXPECT_NEAR(h.percentileMs(p), exact, exact / 32 + 0.001) << p;
  }
}

TEST(LatencyHistogramTest, MergedHistogramsGiveThePercentilesOfAllValues) {
  std::mt19937 random(7);
  std::lognormal_distribution<double> delay(11.0, 0.8);  // around 60 ms, long tail
  LatencyHistogram all;
  LatencyHistogram parts[3];
  for (int i = 0; i < 30000; ++i) {
    const auto us = static_cast<int64_t>(delay(random));
    all.add(us);
    parts[i % 3].add(us);
  }
  LatencyHistogram merged;
  for (const LatencyHistogram& part : parts) merged.merge(part);
  // Rebuilt from a summary's bucket counts.
  LatencyHistogram rebuilt;
  for (size_t b = 0; b < merged.counts().size(); ++b) {
    rebuilt.addToBucket(static_cast<int>(b), merged.counts()[b]);
  }
  EXPECT_EQ(merged.count(), all.count());
  for (double p : {50.0, 95.0, 99.0}) {
    // Exact equality, as equal bucket counts must give equal percentiles.
    EXPECT_EQ(merged.percentileMs(p), all.percentileMs(p)) << p;
    EXPECT_EQ(rebuilt.percentileMs(p), all.percentileMs(p)) << p;
  }
}

}  // namespace
