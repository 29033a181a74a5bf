// The self-tests: memory faults each test must or must not see, the measured levels against their tolerance,
// the converter's bounded waits, result and status on every outcome, and the caller's rand() left alone.
#include "core/module_session.h"
#include "maintenance/level_test.h"
#include "maintenance/memory_test.h"
#include "maintenance/selftest_adc.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/factory_image.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vexlo::test {
namespace {

class SelfTestTest : public OpenedModuleTest {
protected:
    void SetUp() override {
        OpenedModuleTest::SetUp();
        Trace().Enable(false);  // the full memory pass is 50 million accesses
    }
};

TEST_F(SelfTestTest, QuickTestPassesAHealthyModuleAndAFlippedBitItDoesNotVisit) {
    ViInt16 result = 9;
    EXPECT_EQ(Vexlo_PerformSelfTest(session_, &result), VI_SUCCESS);
    EXPECT_EQ(result, VEXLO_SELFTEST_PASSED);
    Module().Memory().Storage().FlipBit(0x108, 5);
    EXPECT_EQ(Vexlo_PerformSelfTest(session_, &result), VI_SUCCESS);
    EXPECT_EQ(result, VEXLO_SELFTEST_PASSED);
}

TEST_F(SelfTestTest, AStuckDataLineFailsTheDataLinePass) {
    Module().Memory().Storage().StickDataLine(3, false);
    ViInt16 result = 9;
    EXPECT_EQ(Vexlo_PerformSelfTest(session_, &result), VI_ERROR_IO);
    EXPECT_EQ(result, VEXLO_SELFTEST_FAILED);
}

TEST_F(SelfTestTest, NullResultIsRefusedBeforeTheReset) {
    Trace().Enable(true);
    Trace().Clear();
    EXPECT_EQ(Vexlo_PerformSelfTest(session_, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_PerformExtendedSelfTest(session_, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
    ViInt16 result = 9;
    EXPECT_EQ(Vexlo_PerformSelfTest(nullptr, &result), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(result, 9);
}

TEST_F(SelfTestTest, ACalibrationWarningEndsItWithResultFailed) {
    sim::RecordBytes erased;
    erased.fill(0xFF);
    for (unsigned c = 1; c <= 16; ++c) sim::StoreCalibrationRecord(Module(), c, erased, erased);
    ViInt16 result = 9;
    EXPECT_EQ(Vexlo_PerformSelfTest(session_, &result), VI_WARN_CONFIG_NLOADED);
    EXPECT_EQ(result, VEXLO_SELFTEST_FAILED);
}

TEST_F(SelfTestTest, TheCallersRandSequenceIsUntouched) {
    std::srand(77);
    const int first = std::rand();
    std::srand(77);
    ViInt16 result = 9;
    ASSERT_EQ(Vexlo_PerformSelfTest(session_, &result), VI_SUCCESS);
    EXPECT_EQ(std::rand(), first);
}

TEST_F(SelfTestTest, TheConverterWithoutBusyStillGivesAReading) {
    Module().Adc().faults.neverBusy = true;
    ViSession vi = session_->vi;
    double volts = -1.0;
    const double t0 = clock_.value()->Now();
    EXPECT_EQ(ReadSelfTestAdc(vi, &volts), VI_SUCCESS);
    EXPECT_GE(clock_.value()->Now() - t0, 0.010);  // the wait for busy ran out: 10 reads 1 ms apart
    EXPECT_GE(volts, 0.0);
}

// The extended test: one healthy run (it passes, and a flipped bit only the full pass visits fails it), and
// channel 1 measured at 15 V with an error just inside and just outside the 3 % tolerance.
TEST_F(SelfTestTest, ExtendedTestPassesAHealthyModule) {
    ViInt16 result = 9;
    EXPECT_EQ(Vexlo_PerformExtendedSelfTest(session_, &result), VI_SUCCESS);
    EXPECT_EQ(result, VEXLO_SELFTEST_PASSED);
    EXPECT_EQ(Module().Peek(reg::SELFTEST_ADC) & reg::selftest_adc::ADC_INPUT_ENABLE.mask, 0u);
}

TEST_F(SelfTestTest, FullMemoryTestCatchesAFlippedBitTheQuickOneMisses) {
    Module().Memory().Storage().FlipBit(0x108, 5);
    EXPECT_EQ(QuickMemoryTest(session_->vi), VI_SUCCESS);
    EXPECT_EQ(FullMemoryTest(session_->vi), VI_ERROR_IO);
}

// The level phases alone (the full memory pass before them is the same on every run): 15 V is allowed 0.45 V,
// and the converter resolves about 8 mV at the output.
TEST_F(SelfTestTest, AMeasuredLevelPassesJustInsideTheToleranceAndFailsJustOutside) {
    struct Case {
        double error;  // volts added to channel 1's 15 V level only
        bool passed;
    };
    for (const Case c : {Case{0.44, true}, Case{0.46, false}, Case{-0.44, true}, Case{-0.46, false}}) {
        ASSERT_EQ(Vexlo_Reset(session_), VI_SUCCESS);
        Module().Channels().Hardware(1).outputError = [e = c.error](double level) { return level > 10.0 ? e : 0.0; };
        ViInt16 result = VEXLO_SELFTEST_FAILED;
        EXPECT_EQ(RunLevelTests(session_, &result), VI_SUCCESS) << c.error;
        EXPECT_EQ(result == VEXLO_SELFTEST_PASSED, c.passed) << c.error;
    }
}

TEST_F(SelfTestTest, AFailedLevelEndsTheExtendedTestWithSuccessResultFailedAndTheModuleReset) {
    Module().Channels().Hardware(1).outputError = [](double level) { return level > 10.0 ? 0.46 : 0.0; };
    ViInt16 result = 9;
    EXPECT_EQ(Vexlo_PerformExtendedSelfTest(session_, &result), VI_SUCCESS);
    EXPECT_EQ(result, VEXLO_SELFTEST_FAILED);
    ViUInt16 relay = 9;
    ASSERT_EQ(Vexlo_QuerySingleChOutputConnect(session_, 1, &relay), VI_SUCCESS);
    EXPECT_EQ(relay, VEXLO_DISCONNECTED);
    EXPECT_EQ(Module().Peek(reg::SELFTEST_ADC) & reg::selftest_adc::ADC_INPUT_ENABLE.mask, 0u);
}

TEST_F(SelfTestTest, TheCurrentPhaseMeasuresEveryChannelInCurrentMode) {
    Module().Channels().Hardware(16).outputError = [](double level) { return level < 0.1 && level > 0.005 ? 0.0004 : 0.0; };
    ViInt16 result = VEXLO_SELFTEST_FAILED;
    ASSERT_EQ(RunLevelTests(session_, &result), VI_SUCCESS);
    EXPECT_EQ(result, VEXLO_SELFTEST_FAILED);  // 10 mA on channel 16 is 0.4 mA off: more than 3 %
}

}  // namespace
}  // namespace vexlo::test
