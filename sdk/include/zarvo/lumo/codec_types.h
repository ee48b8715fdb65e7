// The codec types under the SDK's own header path: they live in the header
// target the SDK shares with libclipdeck.
#ifndef ZARVO_LUMO_CODEC_TYPES_H_
#define ZARVO_LUMO_CODEC_TYPES_H_

#include "codec_types/codec_types.h"

#endif  // ZARVO_LUMO_CODEC_TYPES_H_
