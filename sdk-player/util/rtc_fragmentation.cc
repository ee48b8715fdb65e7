#include "sdkplayer/rtc_fragmentation.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kMaxFragments = 32;
constexpr int kMaxScan = 1024;

// Length of the Annex B start code at data[i] (3 or 4), or 0.
int startCodeAt(const uint8_t* data, int len, int i) {
  if (i + 3 <= len && data[i] == 0 && data[i + 1] == 0) {
    if (data[i + 2] == 1) return 3;
    if (i + 4 <= len && data[i + 2] == 0 && data[i + 3] == 1) return 4;
  }
  return 0;
}

}  // namespace

bool prepareRTCFragmentation(webrtc::RTPFragmentationHeader& header, const uint8_t* data, int len,
                             bool isKeyframe) {
  header.VerifyAndAllocateFragmentationHeader(0);
  if (!data || len < 0) return false;
  if (!isKeyframe) {
    if (len <= 4) return true;  // nothing behind a start code
    header.VerifyAndAllocateFragmentationHeader(1);
    header.fragmentationOffset[0] = 4;
    header.fragmentationLength[0] = static_cast<size_t>(len - 4);
    header.fragmentationPlType[0] = data[4];
    return true;
  }
  if (len <= 4) return true;
  std::vector<size_t> codes;    // where each start code begins
  std::vector<size_t> offsets;  // where its NAL unit begins
  const int scan_end = std::min(len - 4, kMaxScan);
  for (int i = 0; i < scan_end && static_cast<int>(offsets.size()) < kMaxFragments;) {
    int sc = startCodeAt(data, len, i);
    if (sc == 0) {
      ++i;
      continue;
    }
    codes.push_back(static_cast<size_t>(i));
    offsets.push_back(static_cast<size_t>(i + sc));
    i += sc + 1;  // past the NAL header byte
  }
  // A 33rd unit and beyond stay inside the 32nd fragment.
  header.VerifyAndAllocateFragmentationHeader(offsets.size());
  for (size_t k = 0; k < offsets.size(); ++k) {
    size_t end = k + 1 < offsets.size() ? codes[k + 1] : static_cast<size_t>(len);
    header.fragmentationOffset[k] = offsets[k];
    header.fragmentationLength[k] = end - offsets[k];
    header.fragmentationPlType[k] = data[offsets[k]];
    header.fragmentationTimeDiff[k] = 0;
  }
  return true;
}
