#pragma once
// A tab's frames drawn headless on the CPU (no GPU) for a benchmark: one
// frame per iteration at 60 a second, the frame times' median, 99th
// percentile and worst kept as counters.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace velnora::test {

template <typename Draw>
void DrawFrames(benchmark::State& state, Draw draw) {
    ImGuiContext* gui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    std::vector<double> frameMs;
    for (auto _ : state) {
        io.DeltaTime = 1.0f / 60;
        const auto before = std::chrono::steady_clock::now();
        ImGui::NewFrame();
        ImGui::Begin("MainDock");
        draw();
        ImGui::End();
        ImGui::Render();
        frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
    }
    std::sort(frameMs.begin(), frameMs.end());
    state.counters["median_ms"] = frameMs[frameMs.size() / 2];
    state.counters["p99_ms"] = frameMs[frameMs.size() * 99 / 100];
    state.counters["max_ms"] = frameMs.back();
    ImGui::DestroyContext(gui);
}

}  // namespace velnora::test
