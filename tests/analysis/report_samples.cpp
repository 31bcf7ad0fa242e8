// Writes every report of every area into a folder, from a snapshot with data
// in every layer, from an empty one and from one whose outside texts try to
// become markup: report_html_test.sh validates them and opens them in a
// browser. The hostile text goes beside them, in hostile.txt.
#include <cstdio>
#include <fstream>
#include <string>

#include "analysis/report_writer.h"
#include "analysis/sample_snapshots.h"

int main(int argc, char** argv) {
    using namespace velnora;
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s PASTA\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (const ReportArea area :
         {ReportArea::Home, ReportArea::Mtr, ReportArea::CheckIp, ReportArea::Flow, ReportArea::Global}) {
        AnalysisSnapshot empty;
        empty.area = area;
        const std::pair<const char*, AnalysisSnapshot> samples[] = {
            {"full", test::FullSnapshot(area)}, {"empty", empty}, {"hostile", test::HostileSnapshot(area)}};
        for (const auto& [kind, snapshot] : samples) {
            const std::string path = folder + "/" + kind + "_" + std::string(ReportAreaName(area)) + ".html";
            std::string error;
            if (!WriteAnalysisReport(snapshot, path, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
    }
    std::ofstream(folder + "/hostile.txt") << test::kHostile;
    return 0;
}
