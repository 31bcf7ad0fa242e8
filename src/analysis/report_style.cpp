// The style sheet every report shares; one rule per line. Only the score
// circle's border colour varies.
#include <ostream>

#include "analysis/report_html.h"
#include "analysis/report_writer.h"

namespace velnora {

void WriteReportStyle(std::ostream& out, std::string_view scoreColour) {
    out << "<style>\n"
           "body { font-family: 'Segoe UI', Tahoma, Geneva, Verdana, sans-serif; background: #0b0f19; color: #e2e8f0; margin: 0; padding: 20px; }\n"
           ".container { max-width: 1100px; margin: 0 auto; background: #111827; padding: 30px; border-radius: 12px; border: 1px solid #1f2937; }\n"
           ".header { border-bottom: 2px solid #2563eb; padding-bottom: 15px; margin-bottom: 25px; }\n"
           ".header h1 { margin: 0; font-size: 22px; color: #3b82f6; }\n"
           ".meta { color: #9ca3af; font-size: 13px; margin-top: 8px; }\n"
           ".score-panel { display: flex; align-items: center; gap: 24px; background: #1f2937; padding: 20px; border-radius: 8px; margin-bottom: 24px; }\n"
           ".score-circle { width: 90px; height: 90px; border-radius: 50%; border: 6px solid "
        << scoreColour
        << "; display: flex; align-items: center; justify-content: center; font-size: 26px; font-weight: bold; }\n"
           ".section-title { font-size: 16px; color: #fbbf24; border-bottom: 1px solid #374151; padding-bottom: 6px; margin: 28px 0 12px; }\n"
           ".subsection { font-size: 14px; color: #60a5fa; margin: 18px 0 8px; }\n"
           ".list-item { background: #182235; border-left: 4px solid #3b82f6; padding: 10px 14px; border-radius: 4px; margin-bottom: 8px; font-size: 13px; line-height: 1.55; }\n"
           ".list-item.critical { border-left-color: #ef4444; background: #2d1a1e; }\n"
           ".list-item.warning { border-left-color: #f59e0b; background: #2d221a; }\n"
           ".list-item.positive { border-left-color: #10b981; background: #162a22; }\n"
           ".list-item.client { border-left-color: #8b5cf6; background: #1e1b2e; }\n"
           ".badge-in { display: inline-block; background: #1e3a5f; color: #93c5fd; padding: 2px 8px; border-radius: 4px; font-size: 11px; margin-right: 6px; }\n"
           ".badge-out { display: inline-block; background: #3b2f1e; color: #fcd34d; padding: 2px 8px; border-radius: 4px; font-size: 11px; margin-right: 6px; }\n"
           "table { width: 100%; border-collapse: collapse; margin: 10px 0; font-size: 12px; }\n"
           "th, td { padding: 8px; text-align: left; border-bottom: 1px solid #374151; }\n"
           "th { background: #0f172a; color: #94a3b8; }\n"
           ".status-ok { color: #34d399; font-weight: 600; }\n"
           ".status-warn { color: #fbbf24; font-weight: 600; }\n"
           ".status-err { color: #f87171; font-weight: 600; }\n"
           ".laudo-section { background: #1c2536; border: 1px solid #374151; border-radius: 8px; padding: 20px; margin-top: 30px; }\n"
           ".laudo-title { font-size: 15px; color: #fbbf24; border-bottom: 1px solid #374151; padding-bottom: 6px; margin: 0 0 15px 0; font-weight: bold; text-transform: uppercase; letter-spacing: 0.5px; }\n"
           ".laudo-item { margin-bottom: 20px; font-size: 11px; line-height: 1.6; color: #9ca3af; }\n"
           ".laudo-item-title { font-size: 12px; color: #60a5fa; font-weight: bold; margin-bottom: 6px; }\n"
           ".laudo-table { width: 100%; border-collapse: collapse; margin: 8px 0; font-size: 11px; }\n"
           ".laudo-table th { background: #0f172a; color: #94a3b8; padding: 6px 10px; font-weight: 600; }\n"
           ".laudo-table td { padding: 6px 10px; border-bottom: 1px solid #2d3748; }\n"
           ".laudo-alert { background: #2d1a1e; border-left: 4px solid #ef4444; padding: 12px 16px; border-radius: 6px; margin-bottom: 20px; font-size: 11px; color: #f87171; line-height: 1.55; }\n"
           ".footer { text-align: center; font-size: 11px; color: #64748b; margin-top: 36px; padding-top: 14px; border-top: 1px solid #374151; }\n";
    WritePrintButtonStyle(out);
    out << "@media print {\n"
           // The FLOW layer's cards and panels are dark by their own style: light on paper.
           ".print-light { background: #ffffff !important; }\n";
    WritePrintButtonHidden(out);
    out << "body { background: #ffffff !important; color: #000000 !important; padding: 0 !important; }\n"
           ".container { border: none !important; box-shadow: none !important; max-width: none !important; padding: 0 !important; background: #ffffff !important; }\n"
           ".section-title { border-bottom-color: #dddddd !important; color: #000000 !important; }\n"
           ".list-item { background: #f3f4f6 !important; color: #000000 !important; border-left-width: 6px !important; }\n"
           ".list-item.critical { background: #fee2e2 !important; border-left-color: #ef4444 !important; }\n"
           ".list-item.warning { background: #fef3c7 !important; border-left-color: #f59e0b !important; }\n"
           ".list-item.positive { background: #d1fae5 !important; border-left-color: #10b981 !important; }\n"
           ".list-item.client { background: #ede9fe !important; border-left-color: #8b5cf6 !important; }\n"
           "th { background: #e5e7eb !important; color: #000000 !important; }\n"
           "td { border-bottom-color: #e5e7eb !important; color: #000000 !important; }\n"
           "h1, h2, h3, p, strong { color: #000000 !important; }\n"
           ".laudo-section { border-color: #dddddd !important; background: #ffffff !important; page-break-inside: avoid !important; margin-top: 30px !important; padding: 15px !important; }\n"
           ".laudo-title { color: #000000 !important; border-bottom-color: #dddddd !important; }\n"
           ".laudo-item { color: #333333 !important; }\n"
           ".laudo-item-title { color: #000000 !important; }\n"
           ".laudo-table th { background: #e5e7eb !important; color: #000000 !important; }\n"
           ".laudo-table td { border-bottom-color: #e5e7eb !important; color: #333333 !important; }\n"
           ".laudo-alert { background: #fee2e2 !important; border-left: 4px solid #ef4444 !important; color: #b91c1c !important; }\n"
           "}\n"
           "</style>\n";
}

}  // namespace velnora
