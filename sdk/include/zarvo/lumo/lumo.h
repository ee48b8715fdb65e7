// The whole public API of libzarvo_lumo.
#ifndef ZARVO_LUMO_LUMO_H_
#define ZARVO_LUMO_LUMO_H_

#include "codec_types/codec_types.h"
#include "rtcbase/async_closure.h"
#include "rtcbase/async_invoker.h"
#include "rtcbase/ref_counted_object.h"
#include "rtcbase/rt_thread.h"
#include "zarvo/lumo/audio.h"
#include "zarvo/lumo/capturer.h"
#include "zarvo/lumo/engine.h"
#include "zarvo/lumo/errors.h"
#include "zarvo/lumo/room.h"
#include "zarvo/lumo/stats.h"
#include "zarvo/lumo/types.h"
#include "zarvo/lumo/video.h"

#endif  // ZARVO_LUMO_LUMO_H_
