#include "mtr/hop_table.h"

#include <gtest/gtest.h>

#include "mtr/mtr_core.h"

namespace velnora {
namespace {

TEST(HopTable, LossPercentage) {
    HopTable hops;
    for (int i = 0; i < 10; ++i) CountSent(hops, 3);
    for (int i = 0; i < 7; ++i) RecordReply(hops, 3, "10.0.0.3", 5.0);
    for (int i = 0; i < 3; ++i) CountLost(hops, 3);
    EXPECT_DOUBLE_EQ(LossPercent(hops.at(3)), 30.0);
    EXPECT_EQ(hops.at(3).received, 7);
}

TEST(HopTable, TimingFormulas) {
    HopTable hops;
    CountSent(hops, 1);
    EXPECT_EQ(hops.at(1).ip, "???");
    struct Step { double rtt; double jitter; };
    const Step steps[] = {{10, 0}, {14, 0.25}, {12, 0.359375}};
    for (const Step& step : steps) {
        RecordReply(hops, 1, "10.0.0.1", step.rtt);
        EXPECT_DOUBLE_EQ(hops.at(1).jitterMs, step.jitter) << step.rtt;
    }
    const MtrHop& hop = hops.at(1);
    EXPECT_EQ(hop.ip, "10.0.0.1");
    EXPECT_DOUBLE_EQ(hop.avgMs, 12);
    EXPECT_DOUBLE_EQ(hop.bestMs, 10);
    EXPECT_DOUBLE_EQ(hop.worstMs, 14);
    EXPECT_DOUBLE_EQ(hop.lastMs, 12);
    EXPECT_DOUBLE_EQ(hop.prevMs, 12);
}

TEST(HopTable, LossesLeaveTimingAlone) {
    HopTable hops;
    CountSent(hops, 2);
    CountLost(hops, 2);
    const MtrHop& silent = hops.at(2);
    EXPECT_DOUBLE_EQ(silent.bestMs, 9999.0);
    EXPECT_DOUBLE_EQ(silent.worstMs, 0);
    EXPECT_DOUBLE_EQ(silent.avgMs, 0);
    EXPECT_DOUBLE_EQ(silent.prevMs, -1.0);

    RecordReply(hops, 2, "10.0.0.2", 10);
    CountLost(hops, 2);
    RecordReply(hops, 2, "10.0.0.2", 18);  // compared with the last answer, not the loss
    EXPECT_DOUBLE_EQ(hops.at(2).jitterMs, 0.5);
}

TEST(HopTable, RecordMadeByATimeoutFirst) {
    HopTable hops;
    CountLost(hops, 4);
    EXPECT_EQ(hops.at(4).ip, "");
    EXPECT_EQ(hops.at(4).sent, 0);
    EXPECT_EQ(hops.at(4).ttl, 4);
    EXPECT_DOUBLE_EQ(LossPercent(hops.at(4)), 0.0);
}

TEST(RoundTrip, FromTimeStamps) {
    EXPECT_DOUBLE_EQ(RoundTripMs(1000000, 1000000 + 123456), 12.3456);
    EXPECT_DOUBLE_EQ(RoundTripMs(1000000, 999999), 0.1);  // captured before sent: clock stepped
    EXPECT_DOUBLE_EQ(RoundTripMs(1000000, 1000000), 0.0);
}

}  // namespace
}  // namespace velnora

#include "mtr/mtr_tab_model.h"

namespace velnora {
namespace {

TEST(MtrTabModel, ConfigPanelHeightByWidth) {
    const std::pair<float, float> cases[] = {{320, 220}, {599, 220}, {600, 140}, {879, 140},
                                             {880, 100}, {1149, 100}, {1150, 60}, {1900, 60}};
    for (const auto& [width, height] : cases) EXPECT_EQ(ConfigPanelHeight(width), height) << width;
}

TEST(MtrTabModel, JitterBands) {
    const std::pair<double, JitterBand> cases[] = {{0, JitterBand::Good},     {3.99, JitterBand::Good},
                                                   {4.0, JitterBand::Fair},   {9.99, JitterBand::Fair},
                                                   {10.0, JitterBand::Poor},  {19.99, JitterBand::Poor},
                                                   {20.0, JitterBand::Bad},   {250, JitterBand::Bad}};
    for (const auto& [jitter, band] : cases) EXPECT_EQ(JitterBandOf(jitter), band) << jitter;
}

TEST(MtrTabModel, HopsAboveTheMaximumAreHidden) {
    HopTable hops;
    for (int ttl = 1; ttl <= 30; ++ttl) CountSent(hops, ttl);
    const auto visible = VisibleHops(hops, 9);
    ASSERT_EQ(visible.size(), 9u);
    EXPECT_EQ(visible.front().ttl, 1);
    EXPECT_EQ(visible.back().ttl, 9);
    EXPECT_EQ(hops.size(), 30u);  // the records stay in the table
}

}  // namespace
}  // namespace velnora
