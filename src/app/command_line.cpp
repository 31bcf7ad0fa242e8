#include "app/command_line.h"

#include <algorithm>
#include <ostream>
#include <string_view>

#include "analysis/analyze_reports.h"
#include "analysis/report_command.h"
#include "app/set_password.h"
#include "flow/analyze_command.h"
#include "health/health_command.h"
#include "mtr/mtr_command.h"
#include "wan/checkip_command.h"

namespace velnora {
namespace {

struct Command {
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    int (*run)(const CommandArgs& args, std::ostream& out, std::ostream& err);
};

// Subcommands join this table as their engines land.
constexpr Command kCommands[] = {
    {"set-password", "set-password", "troca a senha do bloqueio (lida da entrada padrao)",
     &SetPasswordCommand},
    {"analyze", "analyze ARQUIVO.pcap [--json] [--local-ip A.B.C.D] [--sip-port N] [--rtp-range A-B] [--reports PASTA]",
     "analisa SIP/RTP de um arquivo de captura: chamadas, fluxos e estatisticas; como a captura ao vivo, so SIP "
     "na porta N (UDP ou TCP) e midia UDP nas portas A-B (padrao: 5060 e todas as portas UDP); --reports grava em "
     "PASTA o relatorio tecnico de cada chamada, o relatorio de chamadas capturadas, o CSV e o PCAP",
     &RunAnalyzeWithReports},
    {"mtr", "mtr HOST [-c N] [-P udp|icmp|tcp] [-i INTERFACE] [--pcap ARQUIVO] [--json]",
     "rota continua ate HOST em modo relatorio (como mtr -r): perda, latencia e jitter por salto", &RunMtrCommand},
    {"checkip", "checkip [--json] [--ip-url URL]... [--geo-url PREFIXO] [--stun HOST:PORTA]... [--trace-target ENDERECO]",
     "diagnostico WAN: IP publico, provedor, VPN, proxy, tipo e filtragem do NAT (STUN) e rastreamento de NAT",
     &RunCheckIpCommand},
    {"health", "health [--json]",
     "informacoes do sistema e uma passada de cada verificacao de saude (gateway, Wi-Fi, drivers, audio)",
     &RunHealthCommand},
    {"report",
     "report --area global|home|mtr|checkip|flow (--out ARQUIVO | --json) [--pcap ARQUIVO [--local-ip A.B.C.D]] "
     "[--mtr HOST [-c N] [-P udp|icmp|tcp] [-i INTERFACE]] [--checkip [--ip-url URL]... [--geo-url PREFIXO] "
     "[--stun HOST:PORTA]... [--trace-target ENDERECO]]",
     "relatorio HTML de uma area ou global (sistema, uma passada de saude e, se pedidos, uma captura, um MTR e o "
     "diagnostico WAN); --json mostra o retrato e os achados",
     &RunReportCommand},
};

void PrintHelp(std::ostream& out) {
    out << "Velnora Connect " VELNORA_VERSION " - diagnostico de rede e telefonia VoIP\n\n"
           "Uso:\n"
           "  velnora-connect                 abre a janela do programa\n";
    for (const Command& command : kCommands)
        if (command.run) out << "  velnora-connect " << command.usage << "\n      " << command.summary << "\n";
    out << "  velnora-connect --help          mostra esta ajuda\n"
           "  velnora-connect --version       mostra a versao\n";
}

}  // namespace

std::optional<int> RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
    if (argc < 2) return std::nullopt;
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        PrintHelp(out);
        return 0;
    }
    if (first == "--version") {
        out << "velnora-connect " VELNORA_VERSION "\n";
        return 0;
    }
    for (const Command& command : kCommands) {
        if (!command.run || command.name != first) continue;
        const CommandArgs args(argv + 2, argv + argc);
        // Every subcommand answers -h/--help with its usage, as mtr and tshark do.
        if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "-h" || a == "--help"; })) {
            out << "uso: velnora-connect " << command.usage << "\n    " << command.summary << "\n";
            return 0;
        }
        return command.run(args, out, err);
    }
    err << "velnora-connect: comando desconhecido '" << first << "' (veja --help)\n";
    return 2;
}

}  // namespace velnora
