// The display layer's share of the platform root: which backend runs, the
// events queued in front of it and the pacing clock. Backends keep their
// own records (offscreen::State, the x11 connection) behind their close().
#pragma once

#include <stdint.h>

#include <deque>

#include "display/backend.h"

namespace display {

struct State {
    const Backend* active = nullptr;
    bool tried = false;  // an open was attempted (and reported, if it failed)
    std::deque<Event> injected;
    uint64_t nextRefreshNs = 0;
    int refreshOverride = -1;  // PLONKADE_REFRESH, -1 when unset
};

}  // namespace display
