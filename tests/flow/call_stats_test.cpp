#include "flow/call_stats.h"

#include <gtest/gtest.h>

#include "flow_test_support.h"

namespace velnora {
namespace {

TEST(CallStatsIndicators, NoCallsGiveZerosWithoutDivision) {
    const CallStats stats;
    EXPECT_EQ(Asr(stats), 0.0);
    EXPECT_EQ(AcdText(Acd(stats)), "00:00");
    EXPECT_EQ(PddText(MeanPddMs(stats)), "0 ms");
    EXPECT_EQ(SetupText(MeanSetupMs(stats)), "0,0 segundos");
    EXPECT_EQ(Unanswered(stats), 0);
    EXPECT_EQ(UnansweredBand(0), IndicatorBand::Normal);
    EXPECT_EQ(ResponseShare(stats, 200), 0.0);
}

TEST(CallStatsIndicators, TenCallsSevenAnswered) {
    CallStats stats;
    stats.calls = 10;
    stats.answered = 7;
    EXPECT_DOUBLE_EQ(Asr(stats), 70.0);
    EXPECT_EQ(AsrBand(Asr(stats)), IndicatorBand::Yellow);
    EXPECT_EQ(Unanswered(stats), 3);
    EXPECT_EQ(UnansweredBand(3), IndicatorBand::Red);
    EXPECT_EQ(AsrBand(49.9), IndicatorBand::Red);
    EXPECT_EQ(AsrBand(75), IndicatorBand::Normal);
}

TEST(CallStatsIndicators, AcdPddAndSetupTexts) {
    CallStats stats;
    stats.answered = 4;
    stats.talkSeconds = 754;
    stats.pddSumMs = 2500;
    stats.pddCount = 2;
    stats.setupSumMs = 5000;
    stats.setupCount = 2;
    EXPECT_EQ(AcdText(Acd(stats)), "03:08");
    EXPECT_EQ(PddText(MeanPddMs(stats)), "1250 ms");
    EXPECT_EQ(PddBand(MeanPddMs(stats)), IndicatorBand::Yellow);
    EXPECT_EQ(PddBand(2000), IndicatorBand::Red);
    EXPECT_EQ(SetupText(MeanSetupMs(stats)), "2,5 segundos");
}

struct SetupBandCase {
    double incomingMs, outgoingMs;
    IndicatorBand incoming, outgoing, all;
};

void PrintTo(const SetupBandCase& c, std::ostream* os) {
    *os << test::CaseLabel(std::to_string(static_cast<int>(c.incomingMs)) + "_" + std::to_string(static_cast<int>(c.outgoingMs)));
}

class SetupBands : public ::testing::TestWithParam<SetupBandCase> {};

TEST_P(SetupBands, DirectionTargetsAndWorstOfBoth) {
    const SetupBandCase& c = GetParam();
    EXPECT_EQ(SetupBand(c.incomingMs, CallDirection::Incoming), c.incoming);
    EXPECT_EQ(SetupBand(c.outgoingMs, CallDirection::Outgoing), c.outgoing);
    EXPECT_EQ(SetupBandAll(c.incomingMs, c.outgoingMs), c.all);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupBands,
    ::testing::Values(SetupBandCase{2500, 10000, IndicatorBand::Yellow, IndicatorBand::Normal, IndicatorBand::Yellow},
                      SetupBandCase{1000, 31000, IndicatorBand::Normal, IndicatorBand::Red, IndicatorBand::Red},
                      SetupBandCase{3000, 20000, IndicatorBand::Red, IndicatorBand::Yellow, IndicatorBand::Red},
                      SetupBandCase{1999, 19999, IndicatorBand::Normal, IndicatorBand::Normal, IndicatorBand::Normal}));

TEST(SipReasonPhrase, KnownCodesAndFallback) {
    EXPECT_EQ(SipReasonPhrase(183), "Session Progress");
    EXPECT_EQ(SipReasonPhrase(481), "Call/Transaction Does Not Exist");
    EXPECT_EQ(SipReasonPhrase(504), "Server Time-out");
    EXPECT_EQ(SipReasonPhrase(422), "Response");
}

TEST(ResponseDistribution, SharesAndClasses) {
    CallStats stats;
    stats.responseCodes = {{200, 3}, {486, 1}};
    EXPECT_DOUBLE_EQ(ResponseShare(stats, 200), 0.75);
    EXPECT_DOUBLE_EQ(ResponseShare(stats, 486), 0.25);
    EXPECT_EQ(ResponseClass(180), "provisional");
    EXPECT_EQ(ResponseClass(200), "success");
    EXPECT_EQ(ResponseClass(302), "redirect");
    EXPECT_EQ(ResponseClass(486), "client error");
    EXPECT_EQ(ResponseClass(603), "server and global errors");
}

}  // namespace
}  // namespace velnora
