// Marks the few kit types that libclipdeck's API hands to its callers (the
// picture types of the video transports, the fragment table of the RTP
// helper), so that their symbols and type information are exported. The
// rest of the kit stays hidden inside the library.
#ifndef KIT_RTC_BASE_KIT_EXPORT_H_
#define KIT_RTC_BASE_KIT_EXPORT_H_

#define KIT_EXPORT __attribute__((visibility("default")))

#endif  // KIT_RTC_BASE_KIT_EXPORT_H_
