#include "app/shell/input.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <deque>
#include <set>
#include <utility>

namespace velnora {
namespace {

// One key, character or mouse-button event, in the order GLFW gave it.
struct InputEvent {
    enum class Kind { Key, Char, MouseButton } kind;
    int code = 0;  // key, button, or Unicode code point
    int scancode = 0;
    int action = 0;
    int mods = 0;
};

// Input state of the one window; touched only on the user-interface thread.
std::deque<InputEvent> queue;
bool quitShortcut = false;

// Hands a key event to the back-end. ImGui never sees Alt held: with keyboard
// navigation on, Alt alone would move the keyboard focus to a window's menu
// layer and take it from the password input (Alt alone must move no focus).
void ForwardKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    ImGui::GetIO().KeyAlt = false;
}

void Forward(GLFWwindow* window, const InputEvent& event) {
    switch (event.kind) {
        case InputEvent::Kind::Key:
            ForwardKey(window, event.code, event.scancode, event.action, event.mods);
            break;
        case InputEvent::Kind::Char:
            ImGui_ImplGlfw_CharCallback(window, static_cast<unsigned>(event.code));
            break;
        case InputEvent::Kind::MouseButton:
            ImGui_ImplGlfw_MouseButtonCallback(window, event.code, event.action, event.mods);
            break;
    }
}

void OnKey(GLFWwindow*, int key, int scancode, int action, int mods) {
    if (key == GLFW_KEY_Q && (mods & GLFW_MOD_CONTROL) && action != GLFW_RELEASE) quitShortcut = true;
    queue.push_back({InputEvent::Kind::Key, key, scancode, action, mods});
}

void OnChar(GLFWwindow*, unsigned codepoint) {
    queue.push_back({InputEvent::Kind::Char, static_cast<int>(codepoint)});
}

void OnMouseButton(GLFWwindow*, int button, int action, int mods) {
    queue.push_back({InputEvent::Kind::MouseButton, button, 0, action, mods});
}

}  // namespace

void InstallInputCallbacks(GLFWwindow* window) {
    glfwSetWindowFocusCallback(window, ImGui_ImplGlfw_WindowFocusCallback);
    glfwSetCursorEnterCallback(window, ImGui_ImplGlfw_CursorEnterCallback);
    glfwSetScrollCallback(window, ImGui_ImplGlfw_ScrollCallback);
    glfwSetMouseButtonCallback(window, OnMouseButton);
    glfwSetKeyCallback(window, OnKey);
    glfwSetCharCallback(window, OnChar);
}

// Each key or button may change state once per frame: the first event that
// would change one a second time waits, with everything after it, for the
// next frame. Key repeats and characters change no state, but they wait
// behind a held event so that their order is kept ("ab", Backspace, "c").
void BeginInputFrame(GLFWwindow* window) {
    std::set<std::pair<InputEvent::Kind, int>> changed;
    while (!queue.empty()) {
        const InputEvent& event = queue.front();
        const bool changesState = event.kind != InputEvent::Kind::Char && event.action != GLFW_REPEAT;
        if (changesState && !changed.insert({event.kind, event.code}).second) break;
        Forward(window, event);
        queue.pop_front();
    }
}

bool TakeQuitShortcut() {
    const bool pressed = quitShortcut;
    quitShortcut = false;
    return pressed;
}

}  // namespace velnora
