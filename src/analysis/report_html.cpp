#include "analysis/report_html.h"

#include <cstdio>
#include <ostream>

namespace velnora {

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void WriteRow(std::ostream& out, std::string_view label, std::string_view valueHtml) {
    out << "<tr><td><strong>" << label << "</strong></td><td>" << valueHtml << "</td></tr>\n";
}

void WriteTableHead(std::ostream& out, std::initializer_list<std::string_view> headers,
                    std::string_view tableAttributes) {
    out << "<table" << (tableAttributes.empty() ? "" : " ") << tableAttributes << "><thead><tr>";
    for (const std::string_view header : headers) out << "<th>" << header << "</th>";
    out << "</tr></thead><tbody>\n";
}

void WriteTableEnd(std::ostream& out) { out << "</tbody></table>\n"; }

}  // namespace velnora
