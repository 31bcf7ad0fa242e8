#pragma once
// Call-centre counters of one block (all, incoming or outgoing calls) and the
// key indicators derived from them.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace velnora {

struct CallStats {
    int32_t calls = 0;         // first INVITE of each Call-ID
    int32_t answered = 0;      // first 200 OK while in setup
    int32_t failed = 0;        // final error >= 400 (not 487), or unanswered 401/407
    int32_t cancelled = 0;     // CANCEL or 487
    double talkSeconds = 0;    // sum of talk times, connect to BYE, whole seconds
    double pddSumMs = 0;       // sum of post-dial delays, whole milliseconds
    int32_t pddCount = 0;      // delays in pddSumMs
    double setupSumMs = 0;     // sum of setup times (INVITE to 200 OK), whole milliseconds
    int32_t setupCount = 0;    // times in setupSumMs
    std::map<int32_t, int32_t> responseCodes;   // final outcome code of each call -> count
    std::map<std::string, int32_t> endReasons;  // how each finished call ended -> count
};

// Text colour of an indicator in the statistics view and the report.
enum class IndicatorBand { Normal, Yellow, Red };

// Which block a mean setup time belongs to; the targets differ.
enum class CallDirection { Incoming, Outgoing };

[[nodiscard]] std::string_view SipReasonPhrase(int32_t statusCode);

[[nodiscard]] int32_t Unanswered(const CallStats& stats);  // may include calls in progress
[[nodiscard]] double Asr(const CallStats& stats);          // percent
// Calls with an outcome: answered, failed or cancelled.
[[nodiscard]] int32_t ConcludedCalls(const CallStats& stats);
// Calls without one yet (ringing, or never answered in a capture).
[[nodiscard]] int32_t InProgress(const CallStats& stats);
// Answered share of the concluded calls, percent: a call still ringing is no failure.
[[nodiscard]] double ConcludedAsr(const CallStats& stats);
[[nodiscard]] double Acd(const CallStats& stats);          // seconds
[[nodiscard]] double MeanPddMs(const CallStats& stats);
[[nodiscard]] double MeanSetupMs(const CallStats& stats);

[[nodiscard]] std::string AcdText(double acdSeconds);        // "03:08"
[[nodiscard]] std::string PddText(double meanPddMs);         // "850 ms"
[[nodiscard]] std::string SetupText(double meanSetupMs);     // "2,5 segundos"

[[nodiscard]] IndicatorBand AsrBand(double asr);
[[nodiscard]] IndicatorBand PddBand(double meanPddMs);
[[nodiscard]] IndicatorBand SetupBand(double meanSetupMs, CallDirection direction);
// The all-calls block is judged on the worse of its two direction means.
[[nodiscard]] IndicatorBand SetupBandAll(double incomingMeanMs, double outgoingMeanMs);
// Red (light) when any call went unanswered; the view shows grey otherwise.
[[nodiscard]] IndicatorBand UnansweredBand(int32_t unanswered);

// Share of one status code among all counted outcomes (0 when none), and its class.
[[nodiscard]] double ResponseShare(const CallStats& stats, int32_t statusCode);
[[nodiscard]] std::string_view ResponseClass(int32_t statusCode);

}  // namespace velnora
