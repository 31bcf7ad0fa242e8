#include "platform/notify.h"

#include <cstdlib>
#include <iostream>

#include "platform/shell.h"

namespace velnora::platform {
namespace {

bool HasDesktopSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) {
    std::cerr << caption << ": " << text << std::endl;
    if (!HasDesktopSession()) return;

    const char* urgency = kind == MessageKind::Error ? "critical" : "normal";
    const char* icon = kind == MessageKind::Error     ? "dialog-error"
                       : kind == MessageKind::Warning ? "dialog-warning"
                                                      : "dialog-information";
    // "--" keeps a text that starts with '-' from being read as an option.
    const auto pid = SpawnProgram({"notify-send", std::string("--urgency=") + urgency,
                                   std::string("--icon=") + icon, "--app-name=Velnora Connect",
                                   "--", caption, text});
    // Without a notification server notify-send fails fast; a slow one is left behind.
    if (pid) (void)WaitProgram(*pid, 2000);
}

}  // namespace velnora::platform
