#include "mtr/mtr_command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "capture/probe_packets.h"
#include "mtr/hop_table.h"
#include "mtr/mtr_core.h"
#include "mtr/mtr_tab_model.h"
#include "paths/paths.h"
#include "platform/net.h"
#include "platform/probe_socket.h"
#include "platform/sysinfo.h"

namespace velnora {
namespace {

struct MtrOptions {
    std::string host;
    int rounds = 10;
    ProbeProtocol protocol = kProbeUdp;
    std::string device;
    std::string pcapPath;
    bool json = false;
};

constexpr const char* kUsage =
    "uso: velnora-connect mtr HOST [-c RODADAS] [-P udp|icmp|tcp] [-i INTERFACE] [--pcap ARQUIVO] [--json]\n";

bool ParseCount(const std::string& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

bool ParseProtocol(const std::string& text, ProbeProtocol& protocol) {
    const auto parsed = ParseProbeProtocol(text);
    if (parsed) protocol = *parsed;
    return parsed.has_value();
}

// Fills options; returns an error text for bad usage, empty when fine.
std::string ParseOptions(const std::vector<std::string>& args, MtrOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "-c" && hasValue) {
            if (!ParseCount(args[++i], options.rounds)) return "numero de rodadas invalido: " + args[i];
        } else if (arg == "-P" && hasValue) {
            if (!ParseProtocol(args[++i], options.protocol)) return "protocolo invalido: " + args[i];
        } else if (arg == "-i" && hasValue) {
            options.device = args[++i];
        } else if (arg == "--pcap" && hasValue) {
            options.pcapPath = args[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return "opcao desconhecida: " + arg;
        } else if (options.host.empty()) {
            options.host = arg;
        } else {
            return "argumento a mais: " + arg;
        }
    }
    return options.host.empty() ? "falta o HOST" : "";
}

// Without -i, capture where the route to the target leaves the machine.
std::string RouteDevice(const std::string& host) {
    const auto address = platform::ResolveIpv4(host);
    if (!address) return {};
    const auto route = platform::LookupRoute(*address);
    return route ? platform::InterfaceName(route->interfaceIndex) : std::string();
}

// The hops mtr's report shows: when the target never answered, the silent
// TTLs past the last hop that did are left out, all but the first of them
// (where the route is lost). A run where nothing answered keeps its first row.
double BestMs(const MtrHop& hop) { return hop.received > 0 ? hop.bestMs : 0.0; }

std::vector<MtrHop> ReportHops(const MtrCore& mtr) {
    std::vector<MtrHop> hops = VisibleHops(mtr.GetHops(), mtr.MaxTtl());
    if (mtr.DestinationReached()) return hops;
    const auto lastAnswered =
        std::find_if(hops.rbegin(), hops.rend(), [](const MtrHop& hop) { return hop.received > 0; });
    hops.resize(std::min(hops.size(), static_cast<size_t>(hops.rend() - lastAnswered) + 1));
    return hops;
}


void PrintReport(const MtrOptions& options, const MtrCore& mtr, std::ostream& out) {
    const std::string host = platform::HostName().value_or("localhost");
    const std::string started = LocalTimeText(std::time(nullptr), "%Y-%m-%dT%H:%M:%S%z");
    out << "Start: " << started << "  Target: " << options.host << " (" << mtr.TargetIp() << ")  Proto: "
        << ProbeProtocolName(options.protocol) << "\n";
    char line[256];
    std::snprintf(line, sizeof line, "HOST: %-28.28s Loss%%   Snt   Rcv  Last   Avg  Best  Wrst Jitter\n", host.c_str());
    out << line;
    for (const MtrHop& hop : ReportHops(mtr)) {
        std::snprintf(line, sizeof line, "%3d.|-- %-28.28s %5.1f%% %5d %5d %5.1f %5.1f %5.1f %5.1f %6.2f\n", hop.ttl,
                      hop.ip.c_str(), LossPercent(hop), hop.sent, hop.received, hop.lastMs, hop.avgMs, BestMs(hop),
                      hop.worstMs, hop.jitterMs);
        out << line;
    }
}

void PrintJson(const MtrOptions& options, const MtrCore& mtr, std::ostream& out) {
    nlohmann::ordered_json hops = nlohmann::ordered_json::array();
    for (const MtrHop& hop : ReportHops(mtr)) hops.push_back(HopJson(hop));
    const nlohmann::ordered_json report = {{"target", options.host},
                                           {"targetIp", mtr.TargetIp()},
                                           {"protocol", ProbeProtocolName(options.protocol)},
                                           {"rounds", options.rounds},
                                           {"destinationReached", mtr.DestinationReached()},
                                           {"hops", hops}};
    out << report.dump(2) << "\n";
}

}  // namespace

nlohmann::ordered_json HopJson(const MtrHop& hop) {
    return {{"ttl", hop.ttl},         {"ip", hop.ip},           {"lossPercent", LossPercent(hop)},
            {"sent", hop.sent},       {"received", hop.received}, {"lost", hop.lost},
            {"lastMs", hop.lastMs},   {"avgMs", hop.avgMs},     {"bestMs", BestMs(hop)},
            {"worstMs", hop.worstMs}, {"jitterMs", hop.jitterMs}};
}

bool RunMtrRounds(MtrCore& mtr, const std::string& host, int rounds, ProbeProtocol protocol, std::string device,
                  const std::string& dumpPath, const std::function<void(int)>& onRound) {
    if (device.empty()) device = RouteDevice(host);
    mtr.SetRoundLimit(rounds);
    if (!mtr.StartWithDump(host, device, protocol, dumpPath)) return false;
    int reported = 0;
    while (!mtr.Finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!onRound) continue;
        // The first TTL's probes count the rounds sent.
        const HopTable hops = mtr.GetHops();
        const int sent = hops.empty() ? 0 : hops.begin()->second.sent;
        if (sent > reported) onRound(reported = sent);
    }
    mtr.Stop();
    return true;
}

int RunMtrCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    MtrOptions options;
    if (const std::string problem = ParseOptions(args, options); !problem.empty()) {
        err << "velnora-connect mtr: " << problem << "\n" << kUsage;
        return 2;
    }
    MtrCore mtr;
    if (!RunMtrRounds(mtr, options.host, options.rounds, options.protocol, options.device, options.pcapPath)) {
        err << "velnora-connect mtr: nao foi possivel iniciar: " << mtr.LastError() << "\n";
        return 1;
    }
    if (!mtr.CaptureFileError().empty()) err << "velnora-connect mtr: aviso: " << mtr.CaptureFileError() << "\n";
    if (options.json) PrintJson(options, mtr, out);
    else PrintReport(options, mtr, out);
    return 0;
}

}  // namespace velnora
