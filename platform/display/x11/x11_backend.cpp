// The x11 backend (being written).
#include "display/backend.h"

namespace display {
const Backend* X11Backend() { return nullptr; }
}  // namespace display
