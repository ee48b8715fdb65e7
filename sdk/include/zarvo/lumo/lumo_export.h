// Export macro of libzarvo_lumo. The library is built with hidden default
// visibility; only declarations marked LUMO_EXPORT are part of its ABI.
#ifndef ZARVO_LUMO_LUMO_EXPORT_H_
#define ZARVO_LUMO_LUMO_EXPORT_H_

#define LUMO_EXPORT __attribute__((visibility("default")))

#endif  // ZARVO_LUMO_LUMO_EXPORT_H_
