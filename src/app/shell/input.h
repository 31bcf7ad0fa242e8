#pragma once
// Keyboard and mouse from GLFW to Dear ImGui's glfw back-end.
//
// ImGui 1.86 keeps keys and mouse buttons as "down" flags that it samples
// once per frame, so a key pressed and released between two frames (a quick
// tap, two Backspaces, xdotool) would be seen once or never. Our callbacks
// queue every key, character and button event; each frame takes events in
// order until one would change a key or button already changed this frame,
// and leaves the rest for the next. The quit shortcut is noted as it
// happens. Alt is kept from ImGui, so that Alt alone never moves the
// keyboard focus.

struct GLFWwindow;

namespace velnora {

// Installs the window's input callbacks; they forward to the glfw back-end,
// which must have been initialised without callbacks of its own.
void InstallInputCallbacks(GLFWwindow* window);

// Call once a frame, after polling events and before the GUI's new frame:
// hands this frame's share of the queued input to the back-end.
void BeginInputFrame(GLFWwindow* window);

// True once when Ctrl (left or right) + Q was pressed, key repeat included,
// since the last call.
[[nodiscard]] bool TakeQuitShortcut();

}  // namespace velnora
