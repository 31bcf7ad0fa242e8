// Writes the sample call reports into a folder for
// tests/analysis/call_exports_test.sh, and expected.json: for each report,
// the texts its arrows must show.
//   analysis_call_report_samples DIR
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "analysis/call_report.h"
#include "analysis/call_samples.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: analysis_call_report_samples DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    nlohmann::json expected = nlohmann::json::object();
    const std::pair<const char*, velnora::CallRecord> samples[] = {
        {"sample_call.html", velnora::test::TwoPartyCall()},
        {"hostile_call.html", velnora::test::HostileCall()},
    };
    for (const auto& [name, call] : samples) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        velnora::WriteCallReport(call, out);
        auto& texts = expected[name] = nlohmann::json::array();
        for (const velnora::SipMessage& message : call.messages) texts.push_back(message.rawText);
        if (!out) return 1;
    }
    std::ofstream(dir + "/expected.json") << expected.dump();
    return 0;
}
