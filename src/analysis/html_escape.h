#pragma once
// Text from outside the program (captured SIP users and Call-IDs, names from
// a geolocation answer, adapter and device names, hop addresses, typed
// targets) written into an HTML report: it must read as written and never
// become markup. Every report writer passes such values through here.
//
// Both forms also keep the document valid: bytes that are not UTF-8, control
// characters and Unicode noncharacters become U+FFFD.

#include <string>
#include <string_view>
#include <utility>

namespace velnora {

// Length of the valid UTF-8 sequence at the start of text and its code
// point; length 0 when the bytes there are not UTF-8 (overlong forms and
// surrogates included).
[[nodiscard]] std::pair<size_t, char32_t> DecodeUtf8(std::string_view text);
// Code points a valid HTML document may not hold as text: controls other
// than tab, line feed and carriage return, and the noncharacters.
[[nodiscard]] bool ForbiddenInHtml(char32_t point);

// For element content: & < > escaped.
[[nodiscard]] std::string EscapeHtml(std::string_view text);
// For a double- or single-quoted attribute value: & < > " ' escaped.
[[nodiscard]] std::string EscapeHtmlAttribute(std::string_view text);

// The text an HTML fragment of the reports shows: tags dropped, the
// entities these escapes write (and &bull; &nbsp;) decoded. For showing a
// finding outside a browser (the analysis tab, JSON).
[[nodiscard]] std::string FragmentText(std::string_view html);

}  // namespace velnora
