#pragma once
// Small pieces of HTML that the report writers share. Values passed as
// HTML must already be escaped (html_escape.h).

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>

namespace velnora {

// "%.*f".
[[nodiscard]] std::string Fixed(double value, int decimals);

// "<tr><td><strong>" + label + "</strong></td><td>" + value + "</td></tr>".
void WriteRow(std::ostream& out, std::string_view label, std::string_view valueHtml);
// "<table><thead><tr><th>…</th></tr></thead><tbody>" with the given header cells.
void WriteTableHead(std::ostream& out, std::initializer_list<std::string_view> headers, std::string_view tableAttributes = {});
// "</tbody></table>".
void WriteTableEnd(std::ostream& out);

}  // namespace velnora
