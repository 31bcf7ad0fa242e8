#include "wan/checkip_command.h"

#include <unistd.h>

#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/settings.h"
#include "wan/check_ip_model.h"
#include "wan/nat_topology.h"
#include "wan/wan_diagnosis.h"

namespace velnora {
namespace {

constexpr const char* kUsage =
    "uso: velnora-connect checkip [--json] [--ip-url URL]... [--geo-url PREFIXO] [--stun HOST:PORTA]...\n"
    "                             [--trace-target ENDERECO]\n";

struct CheckIpOptions {
    bool json = false;
    std::vector<std::string> ipUrls;       // replace the settings' check-IP services when given
    std::vector<std::string> stunServers;  // replace the settings' STUN servers when given
    std::string geoUrl;
    std::string traceTarget;
};

// Fills options; returns an error text for bad usage, empty when fine.
std::string ParseOptions(const std::vector<std::string>& args, CheckIpOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size() && !args[i + 1].empty();
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--ip-url" && hasValue) {
            options.ipUrls.push_back(args[++i]);
        } else if (arg == "--geo-url" && hasValue) {
            options.geoUrl = args[++i];
        } else if (arg == "--stun" && hasValue) {
            options.stunServers.push_back(args[++i]);
        } else if (arg == "--trace-target" && hasValue) {
            options.traceTarget = args[++i];
        } else if (arg == "--ip-url" || arg == "--geo-url" || arg == "--stun" || arg == "--trace-target") {
            return "falta o valor de " + arg;
        } else {
            return "opcao desconhecida: " + arg;
        }
    }
    return {};
}

WanEndpoints Endpoints(const CheckIpOptions& options, const Settings& settings) {
    WanEndpoints endpoints = EndpointsFromSettings(settings);
    if (!options.ipUrls.empty()) endpoints.checkIpUrls = options.ipUrls;
    if (!options.geoUrl.empty()) endpoints.geoIpUrl = options.geoUrl;
    if (!options.stunServers.empty()) endpoints.stunServers = options.stunServers;
    if (!options.traceTarget.empty()) endpoints.traceTarget = options.traceTarget;
    return endpoints;
}

void PrintLine(std::ostream& out, const char* label, const std::string& value) {
    out << std::left << std::setw(26) << label << value << "\n";
}

void PrintReport(const WanDiagResult& result, std::ostream& out) {
    PrintLine(out, "IP Publico:", result.publicIp.empty() ? "(nao detectado)" : result.publicIp);
    PrintLine(out, "Provedor (ISP):", result.isp);
    PrintLine(out, "ASN:", result.asn);
    PrintLine(out, "Tipo de NAT (STUN):", result.natType);
    PrintLine(out, "Filtragem do NAT:", result.natFiltering);
    PrintLine(out, "CGNAT:", CgnatText(result.cgnat));
    PrintLine(out, "NAT Duplo:", DoubleNatText(result.doubleNat));
    PrintLine(out, "VPN:", VpnText(result));
    PrintLine(out, "Proxy:", ProxyText(result));
    PrintLine(out, "IP da Interface:", result.localIp);
    PrintLine(out, "Gateway Local:", result.gateway);
    out << "Rastreamento de hops:\n";
    if (result.hops.empty()) out << "  Nenhum hop rastreado (Firewall pode estar bloqueando ICMP).\n";
    for (const NatHop& hop : result.hops) {
        const NatHopLabels labels = LabelNatHop(hop, result.gateway, result.publicIp);
        out << "  " << std::right << std::setw(2) << hop.ttl << "  " << std::left << std::setw(18) << labels.address
            << std::setw(20) << labels.type << labels.role << "\n";
    }
    PrintLine(out, "Conclusao:", result.conclusion);
}

void PrintJson(const WanDiagResult& result, std::ostream& out) {
    nlohmann::ordered_json hops = nlohmann::ordered_json::array();
    for (const NatHop& hop : result.hops)
        hops.push_back({{"ttl", hop.ttl}, {"address", hop.address}, {"isPrivate", hop.isPrivate}, {"noReply", hop.noReply}});
    const nlohmann::ordered_json report = {
        {"publicIp", result.publicIp},         {"isp", result.isp},
        {"asn", result.asn},                   {"vpnActive", result.vpnActive},
        {"vpnInfo", result.vpnInfo},           {"proxyEnabled", result.proxyEnabled},
        {"proxyServer", result.proxyServer},   {"natType", result.natType},
        {"natFiltering", result.natFiltering}, {"cgnat", result.cgnat},
        {"doubleNat", result.doubleNat},       {"localIp", result.localIp},
        {"gateway", result.gateway},           {"hops", hops},
        {"conclusion", result.conclusion},
    };
    // Outside text may hold broken UTF-8: shown as U+FFFD, never an exception.
    out << report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace

int RunCheckIpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CheckIpOptions options;
    if (const std::string problem = ParseOptions(args, options); !problem.empty()) {
        err << "velnora-connect checkip: " << problem << "\n" << kUsage;
        return 2;
    }
    const SettingsLoad settings = LoadSettings(SettingsPath());
    if (!settings.message.empty()) err << "velnora-connect: " << settings.message << "\n";

    // Progress on a terminal: the step under way, rewritten in place.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    WanRun run{Endpoints(options, settings.settings), {}, nullptr};
    if (terminal) run.onStep = [&err](const std::string& step) { err << "\r\033[K" << step << std::flush; };
    const WanDiagResult result = RunWanDiagnosis(run);
    if (terminal) err << "\r\033[K" << std::flush;

    if (options.json) PrintJson(result, out);
    else PrintReport(result, out);
    return 0;
}

}  // namespace velnora
