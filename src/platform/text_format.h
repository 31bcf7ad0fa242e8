#pragma once
// printf into a std::string, for the views' models and the reports: the one
// place the program formats numbers into text by pattern. Header-only, at the
// bottom layer, so every module may use it.

#include <cstdio>
#include <string>

namespace velnora {

template <typename... Values>
[[nodiscard]] std::string FormatText(const char* pattern, Values... values) {
    char text[256];
    const int length = std::snprintf(text, sizeof text, pattern, values...);
    if (length < 0) return {};
    if (static_cast<size_t>(length) < sizeof text) return std::string(text, static_cast<size_t>(length));
    std::string longer(static_cast<size_t>(length), '\0');
    std::snprintf(longer.data(), longer.size() + 1, pattern, values...);
    return longer;
}

}  // namespace velnora
