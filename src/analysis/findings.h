#pragma once
// The diagnosis of one snapshot: a score from 10 to 100 and six lists of
// short Portuguese sentences, from a fixed rule set. Each sentence starts
// with its area tag ("[WAN]", "[HOME]", "[MTR]", "[FLOW]", "[RTP]", "[SIP]",
// "[CRUZADO]") except the plain-language ones for the customer.
//
// Every sentence is an HTML fragment: the values from outside in it are
// escaped (html_escape.h), and the setup-time lines carry their own markup.
// FragmentText gives the text to show outside a browser.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis_snapshot.h"

namespace velnora {

struct DiagnosticFindings {
    int32_t score = 100;
    std::vector<std::string> critical;     // "Problemas criticos"
    std::vector<std::string> attention;    // "Pontos de atencao"
    std::vector<std::string> positive;     // "Pontos fortes"
    std::vector<std::string> client;       // "Para o cliente (linguagem simples)"
    std::vector<std::string> crossChecks;  // "Analise cruzada (tecnica)"
    std::vector<std::string> notes;        // neutral observations (MTR jitter, SIP counters)
};

// SIP transactions of one method outside calls.
struct SipTxCounters {
    int32_t tx = 0;
    int32_t rx = 0;
    int32_t ok = 0;
    int32_t failed = 0;
    int32_t authChallenges = 0;
    int32_t retransmissions = 0;
};

[[nodiscard]] DiagnosticFindings EvaluateFindings(const AnalysisSnapshot& snapshot);

// The setup-time rule for one direction's block (inbound: target 3 s, else 30 s).
void EvaluateSetupTimes(const CallStats& stats, bool inbound, DiagnosticFindings& findings);

// Transactions of a method (kSipRegister or kSipOptions) by (Call-ID, CSeq, method).
[[nodiscard]] SipTxCounters CountSipTransactions(const AnalysisSnapshot& snapshot, int32_t method);

// "EXCELENTE" up to 4.99 ms, "MEDIANO" up to 9.99, "RUIM" up to 20.0, else "PESSIMO".
[[nodiscard]] std::string JitterRating(double jitterMs);

// Milliseconds as "%.1f segundos" with a decimal comma: 3456 gives "3,5 segundos".
[[nodiscard]] std::string FormatSeconds(double ms);

// A call's setup time in whole milliseconds: its first answer minus its first INVITE.
[[nodiscard]] int64_t SetupMs(const CallSummary& call);

// The first n characters (code points) of a UTF-8 text.
[[nodiscard]] std::string FirstCharacters(const std::string& text, size_t n);

}  // namespace velnora
