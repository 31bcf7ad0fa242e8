// Tabs whose screens have not been built yet draw one line. Delete a function
// here when its real file defines it (see tabs.h).
#include <imgui.h>

#include "app/shell/tabs.h"

namespace velnora {
namespace {

void Placeholder() {
    ImGui::Spacing();
    ImGui::TextDisabled("Aba em construção.");
}

}  // namespace

void DrawAnalysisTab(AppState&) { Placeholder(); }

}  // namespace velnora
