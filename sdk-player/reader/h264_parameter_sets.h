// H.264 parameter sets (SPS and PPS) for passed-through video: taken from a
// stream's extradata, which is an avcC record (MP4, FLV) or Annex B (an
// RTSP or SDP source's sprop-parameter-sets, MPEG-TS), and put in front of
// every IDR picture that does not carry its own.
#ifndef CLIPDECK_SDK_PLAYER_H264_PARAMETER_SETS_H_
#define CLIPDECK_SDK_PLAYER_H264_PARAMETER_SETS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace h264 {

// The SPS and PPS of the extradata, each behind 00 00 00 01; empty when it
// holds none. *error gets the reason when the extradata is malformed.
std::string ParameterSetsFromExtradata(const uint8_t* data, size_t size, std::string* error);

// What the NAL units of one Annex B access unit are.
struct AccessUnit {
  bool idr = false;
  bool sps = false;
  bool pps = false;
};
AccessUnit ScanAccessUnit(const uint8_t* data, size_t size);

}  // namespace h264

#endif  // CLIPDECK_SDK_PLAYER_H264_PARAMETER_SETS_H_
