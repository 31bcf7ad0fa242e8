#pragma once
// Keyboard and mouse from GLFW to Dear ImGui's glfw back-end.
//
// ImGui 1.86 keeps keys as "down" flags that it samples once per frame, so a
// key pressed and released between two frames (a quick tap, or xdotool)
// would never be seen. Our callbacks hold such a release back until the next
// frame, and note the quit shortcut as it happens. Alt is
// kept from ImGui, so that Alt alone never moves the keyboard focus.

struct GLFWwindow;

namespace velnora {

// Installs the window's input callbacks; they forward to the glfw back-end,
// which must have been initialised without callbacks of its own.
void InstallInputCallbacks(GLFWwindow* window);

// Call at the start of each frame, before polling events: hands the held-back
// releases to the back-end.
void BeginInputFrame(GLFWwindow* window);

// True once when Ctrl (left or right) + Q was pressed, key repeat included,
// since the last call.
[[nodiscard]] bool TakeQuitShortcut();

}  // namespace velnora
