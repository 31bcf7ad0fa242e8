// Placeholders for the tabs whose Parts have not landed yet. Delete a
// function here when its real file defines it (see tabs.h).
#include <imgui.h>

#include "app/shell/tabs.h"

namespace velnora {
namespace {

void Placeholder(const char* part) {
    ImGui::Spacing();
    ImGui::TextDisabled("Aba em construção (%s).", part);
}

}  // namespace

void DrawHomeTab(AppState&) { Placeholder("Parte 7.3"); }
void DrawMtrTab(AppState&) { Placeholder("Parte 3.3"); }
void DrawFlowTab(AppState&) { Placeholder("Parte 5.1"); }
void DrawCheckIpTab(AppState&) { Placeholder("Parte 6.4"); }
void DrawAnalysisTab(AppState&) { Placeholder("Parte 8.6"); }
void DrawSoundTab(AppState&) { Placeholder("Parte 7.4"); }

}  // namespace velnora
