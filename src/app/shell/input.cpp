#include "app/shell/input.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <algorithm>
#include <vector>

namespace velnora {
namespace {

struct HeldRelease {
    int key;
    int scancode;
    int mods;
};

// Input state of the one window; touched only on the user-interface thread.
std::vector<int> pressedThisFrame;
std::vector<HeldRelease> heldReleases;
bool quitShortcut = false;

// Hands a key event to the back-end. ImGui never sees Alt held: with keyboard
// navigation on, Alt alone would move the keyboard focus to a window's menu
// layer and take it from the password input (Alt alone must move no focus).
void Forward(GLFWwindow* window, int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    ImGui::GetIO().KeyAlt = false;
}

void OnKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
    if (key == GLFW_KEY_Q && (mods & GLFW_MOD_CONTROL) && action != GLFW_RELEASE) quitShortcut = true;
    if (action == GLFW_PRESS) {
        pressedThisFrame.push_back(key);
    } else if (action == GLFW_RELEASE &&
               std::find(pressedThisFrame.begin(), pressedThisFrame.end(), key) != pressedThisFrame.end()) {
        heldReleases.push_back({key, scancode, mods});
        return;
    }
    Forward(window, key, scancode, action, mods);
}

}  // namespace

void InstallInputCallbacks(GLFWwindow* window) {
    glfwSetWindowFocusCallback(window, ImGui_ImplGlfw_WindowFocusCallback);
    glfwSetCursorEnterCallback(window, ImGui_ImplGlfw_CursorEnterCallback);
    glfwSetMouseButtonCallback(window, ImGui_ImplGlfw_MouseButtonCallback);
    glfwSetScrollCallback(window, ImGui_ImplGlfw_ScrollCallback);
    glfwSetKeyCallback(window, OnKey);
    glfwSetCharCallback(window, ImGui_ImplGlfw_CharCallback);
}

void BeginInputFrame(GLFWwindow* window) {
    pressedThisFrame.clear();
    const std::vector<HeldRelease> releases = std::move(heldReleases);
    heldReleases.clear();
    for (const HeldRelease& r : releases)
        Forward(window, r.key, r.scancode, GLFW_RELEASE, r.mods);
}

bool TakeQuitShortcut() {
    const bool pressed = quitShortcut;
    quitShortcut = false;
    return pressed;
}

}  // namespace velnora
