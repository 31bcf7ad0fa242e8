#pragma once
// Capture rights of this process: whether it may capture and inject frames
// itself, and how the capture helper gives up what it does not need.

#include <string>

namespace velnora::platform {

// True when this process may open a live capture and inject frames itself:
// CAP_NET_RAW and CAP_NET_ADMIN are both effective (root, or a binary given
// them with setcap). Otherwise capture goes through the capture helper.
[[nodiscard]] bool HasCaptureRights();

// Keeps CAP_NET_RAW and CAP_NET_ADMIN, where this process holds them, and
// gives up every other capability (a helper started by root holds them all)
// along with the inheritable and ambient sets. False, with error, when the
// kernel refuses.
[[nodiscard]] bool KeepOnlyCaptureRights(std::string& error);

// Gives up every capability for good: permitted, effective, inheritable and
// ambient sets empty. False, with error, when one is left.
[[nodiscard]] bool DropAllCapabilities(std::string& error);

}  // namespace velnora::platform
