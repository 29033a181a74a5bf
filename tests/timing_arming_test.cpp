// Starting and stopping channels and the software trigger: the relay closed and settled before a channel runs,
// RUN alone for the reset's arming, the strobe and what the module records of it.
#include "support/timing_fixture.h"
#include "timing/arm_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo::test {
namespace {

// The trace is empty when a test starts and Poke and Peek leave no entry in it, so a channel can
// be preset and the expected rows hold just the accesses of the tested call.
class ArmingTest : public TimingTest {};

constexpr ViUInt32 RELAY = 1u << 16;
constexpr ViUInt32 RUN = 1u << 17;
// Bits 16 and 17 are clear, so the expected words follow by OR: 0xA5C17FFF with RELAY, 0xA5C37FFF
// with RUN as well.
constexpr ViUInt32 JUNK = 0xA5C0'7FFFu;  // everything but the relay and RUN: trigger bits, outputs, period

TEST_F(ArmingTest, InitiateOnAClosedRelayIsOneWriteAndNoWait) {
    Module().Poke(ChControl(6), JUNK | RELAY);
    const double t0 = clock_.value()->Now();
    ASSERT_EQ(Vexlo_InitiateTrigger(session_, 6), VI_SUCCESS);
    EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", "R CH_CONTROL[6]", "W CH_CONTROL[6]=0xA5C37FFF"}));
    // Half the 1 ms settling time: a wait would exceed it, a few counter readings of 10 us each
    // would not.
    EXPECT_LT(clock_.value()->Now() - t0, 0.0005);
}

TEST_F(ArmingTest, InitiateOnAnOpenRelayClosesItAndLetsItSettleFirst) {
    Module().Poke(ChControl(6), JUNK);
    ASSERT_EQ(Vexlo_InitiateTrigger(session_, 6), VI_SUCCESS);
    EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", "R CH_CONTROL[6]", "W CH_CONTROL[6]=0xA5C17FFF",
                                                    "W CH_CONTROL[6]=0xA5C37FFF"}));
    const auto writes = Trace().Bar0Writes();
    ASSERT_EQ(writes.size(), 2u);
    // The wait must lie between the two writes, since a pause before the first or after the second
    // would not let the relay settle before RUN.
    EXPECT_GE(writes[1].time - writes[0].time, 0.001);
    EXPECT_LT(writes[1].time - writes[0].time, 0.0015);
}

TEST_F(ArmingTest, AFailedInitiateLeavesWhatWasWritten) {
    // The first write fails: the channel is as it was. The second fails: relay closed, not running.
    Module().Poke(ChControl(2), JUNK);
    // Calls count from here: the PCI_ID read is 1, the CH_CONTROL read 2, the relay write 3 and
    // the RUN write 4.
    Chassis().FailCall(3, VI_ERROR_BERR);
    EXPECT_EQ(Vexlo_InitiateTrigger(session_, 2), VI_ERROR_BERR);
    EXPECT_EQ(Module().Peek(ChControl(2)), JUNK);
    // The trace also keeps a write that failed, so the single entry is the refused relay write.
    EXPECT_EQ(Trace().Bar0Writes().size(), 1u) << "no second write, no wait";
    Chassis().FailCall(4, VI_ERROR_BERR);
    EXPECT_EQ(Vexlo_InitiateTrigger(session_, 2), VI_ERROR_BERR);
    EXPECT_EQ(Module().Peek(ChControl(2)), JUNK | RELAY);
}

TEST_F(ArmingTest, AbortClearsRunOnlyAndKeepsTheRelay) {
    // Running with the relay closed, running with it open, and already stopped; the first goes
    // from 0xA5C37FFF to 0xA5C17FFF.
    for (ViUInt32 before : {JUNK | RELAY | RUN, JUNK | RUN, JUNK}) {
        Module().Poke(ChControl(16), before);
        Trace().Clear();
        ASSERT_EQ(Vexlo_AbortTrigger(session_, 16), VI_SUCCESS);
        const auto writes = Trace().Bar0Writes();
        ASSERT_EQ(writes.size(), 1u);  // written again even when already stopped
        EXPECT_EQ(writes[0].value, before & ~RUN);
    }
}

TEST_F(ArmingTest, ArmChannelSetsRunWithoutTouchingTheRelay) {
    for (ViUInt32 before : {JUNK, JUNK | RELAY, JUNK | RUN}) {
        Module().Poke(ChControl(1), before);
        Trace().Clear();
        const double t0 = clock_.value()->Now();
        ASSERT_EQ(ArmChannel(session_, 1), VI_SUCCESS);
        // One read and one write; closing the relay first would add a third access.
        EXPECT_EQ(Trace().Bar0().size(), 2u);
        EXPECT_EQ(Module().Peek(ChControl(1)), before | RUN);
        EXPECT_LT(clock_.value()->Now() - t0, 0.0005);
    }
}

TEST_F(ArmingTest, ChannelsOutsideOneToSixteenAreRefusedBeforeAnyAccess) {
    // The neighbours of the valid range and the largest 16-bit value.
    for (ViUInt16 channel : {0, 17, 0xFFFF}) {
        EXPECT_EQ(Vexlo_InitiateTrigger(session_, channel), VI_ERROR_INV_PARAMETER);
        EXPECT_EQ(Vexlo_AbortTrigger(session_, channel), VI_ERROR_INV_PARAMETER);
        EXPECT_EQ(ArmChannel(session_, channel), VI_ERROR_INV_PARAMETER);
    }
    EXPECT_TRUE(Trace().Bar0().empty());
}

TEST_F(ArmingTest, ForceTriggerWritesTheMaskWhole) {
    // 0xFFFF contains both valid bits and is still refused, so a mask with extra bits is not
    // trimmed to the valid ones.
    for (ViUInt16 mask : {0, 4, 0xFFFF}) {
        EXPECT_EQ(Vexlo_ForceTrigger(session_, mask), VI_ERROR_INV_PARAMETER) << mask;
    }
    EXPECT_TRUE(Trace().Bar0().empty());
    for (ViUInt16 mask : {1, 2, 3}) {
        Trace().Clear();
        ASSERT_EQ(Vexlo_ForceTrigger(session_, mask), VI_SUCCESS);
        EXPECT_EQ(Accesses(),
                  (std::vector<std::string>{"R PCI_ID", "W SOFTWARE_TRIGGER=0x0000000" + std::to_string(mask)}));
    }
    // Clearing the trace leaves the module's own strobe record alone, so it holds the three
    // accepted masks and none of the refused ones.
    EXPECT_EQ(Module().Routing().Strobes().size(), 3u);
}

TEST_F(ArmingTest, TheModuleRecordsWhichChannelsRanAtEachStrobe) {
    ASSERT_EQ(Vexlo_ConfigTrigSource(session_, 3, VEXLO_TRIG_SOFTWARE, 0), VI_SUCCESS);
    ASSERT_EQ(Vexlo_InitiateTrigger(session_, 3), VI_SUCCESS);
    // Channel 16 gets no trigger source here, yet it is expected in the first strobe: the record
    // follows RUN, not the source.
    ASSERT_EQ(Vexlo_InitiateTrigger(session_, 16), VI_SUCCESS);
    const double before = clock_.value()->Now();
    ASSERT_EQ(Vexlo_ForceTrigger(session_, 1), VI_SUCCESS);
    ASSERT_EQ(Vexlo_AbortTrigger(session_, 16), VI_SUCCESS);
    clock_.value()->Advance(0.25);
    ASSERT_EQ(Vexlo_ForceTrigger(session_, 2), VI_SUCCESS);

    const auto& strobes = Module().Routing().Strobes();
    ASSERT_EQ(strobes.size(), 2u);
    EXPECT_EQ(strobes[0].value, 1u);
    // Channel c is bit c - 1, so channels 3 and 16 give 0x8004; after the abort of 16 only 0x0004
    // remains.
    EXPECT_EQ(strobes[0].runningChannels, (1u << 2) | (1u << 15));
    EXPECT_DOUBLE_EQ(strobes[0].time, before);
    EXPECT_EQ(strobes[1].value, 2u);
    EXPECT_EQ(strobes[1].runningChannels, 1u << 2);
    // Exactly the advance of 0.25 s, which holds because neither the abort nor the second strobe's
    // write is preceded by a wait.
    EXPECT_DOUBLE_EQ(strobes[1].time - strobes[0].time, 0.25);
}

}  // namespace
}  // namespace vexlo::test
