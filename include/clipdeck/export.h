// Symbol visibility of libclipdeck: everything is hidden unless marked.
#ifndef CLIPDECK_EXPORT_H_
#define CLIPDECK_EXPORT_H_

#define CLIPDECK_EXPORT __attribute__((visibility("default")))

#endif  // CLIPDECK_EXPORT_H_
