#pragma once
// Requests that reach the program as POSIX signals, turned into flags that
// the frame loop reads: SIGUSR1 asks to show the window (a second instance
// sends it), SIGTERM, SIGINT and SIGHUP ask to quit in order.

namespace velnora::platform {

// Installs the handlers; call once, before the instance lock is taken.
void InstallProcessSignalHandlers();

// True once per SIGUSR1 received since the last call.
[[nodiscard]] bool TakeShowRequest();

// True after SIGTERM, SIGINT or SIGHUP.
[[nodiscard]] bool QuitRequested();

}  // namespace velnora::platform
