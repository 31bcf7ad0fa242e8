#pragma once
// Facts about the desktop session the program runs in.

namespace velnora::platform {

// A session bus is known when its address is set or the per-user bus socket
// exists. Without one, asking GIO for anything on the bus would start a
// private bus daemon of its own, so desktop services are left alone then.
[[nodiscard]] bool SessionBusKnown();

}  // namespace velnora::platform
