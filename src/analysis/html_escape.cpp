#include "analysis/html_escape.h"

#include <array>
#include <cstdint>
#include <utility>

namespace velnora {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::pair<size_t, char32_t> DecodeUtf8(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, lead};
    size_t length = 0;
    char32_t point = 0, minimum = 0;
    if ((lead & 0xE0) == 0xC0) length = 2, point = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, point = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, point = lead & 0x07, minimum = 0x10000;
    else return {0, 0};
    if (text.size() < length) return {0, 0};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {0, 0};
        point = (point << 6) | (byte(i) & 0x3F);
    }
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
    return {length, point};
}

bool ForbiddenInHtml(char32_t point) {
    if (point < 0x20) return point != '\t' && point != '\n' && point != '\r';
    if (point >= 0x7F && point <= 0x9F) return true;
    if (point >= 0xFDD0 && point <= 0xFDEF) return true;
    return (point & 0xFFFE) == 0xFFFE;
}

namespace {

std::string Escape(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    while (!text.empty()) {
        const auto [length, point] = DecodeUtf8(text);
        if (length == 0 || ForbiddenInHtml(point)) {
            out += kReplacement;
            text.remove_prefix(length == 0 ? 1 : length);
            continue;
        }
        switch (point) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += attribute ? "&quot;" : "\""; break;
            case '\'': out += attribute ? "&#39;" : "'"; break;
            default: out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEntities = {{
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&bull;", "\xE2\x80\xA2"},
    {"&nbsp;", " "},
}};

}  // namespace

std::string EscapeHtml(std::string_view text) { return Escape(text, false); }
std::string EscapeHtmlAttribute(std::string_view text) { return Escape(text, true); }

std::string FragmentText(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    for (size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const size_t close = html.find('>', i);
            if (close == std::string_view::npos) break;
            i = close + 1;
            continue;
        }
        bool decoded = false;
        if (html[i] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (html.substr(i, entity.size()) != entity) continue;
                out += character;
                i += entity.size();
                decoded = true;
                break;
            }
        }
        if (!decoded) out += html[i++];
    }
    return out;
}

}  // namespace velnora
