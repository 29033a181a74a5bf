// DC levels: the DAC code rule, CH_DC_LEVEL at register level with the other range's half kept, bad levels
// refused before anything is written, the query's rounding, and a calibrated level at the simulated output.
#include "analog/calibration_ranges.h"
#include "analog/dac_code.h"
#include "core/module_session.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace vexlo::test {
namespace {

using sim::Op;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The voltage and the current range share this code because the shift in front of the rounding is
// 32768/11 = 2978.9 codes in both, worth 1.5 V at the voltage scale.
constexpr ViUInt32 CODE_OF_ZERO = 2979;  // trunc(32768/11 + 0.5)

// Channels count from 1 and their register blocks lie 0x40 apart, so channel 3 starts at 0x180 and
// has its DC level at 0x188. Nothing checks the argument: 0 would wrap around in the unsigned
// subtraction.
ViBusAddress Block(unsigned channel) { return 0x100 + 0x40 * (channel - 1); }
ViBusAddress ControlOf(unsigned channel) { return Block(channel) + 0x00; }
ViBusAddress DcLevelOf(unsigned channel) { return Block(channel) + 0x08; }

// ---- The conversion rule ----

TEST(DacCodeTest, CodesOfTheEdgeCases) {
    struct Case {
        const char* name;
        double value;
        double gain;
        double offset;
        double scale;
        ViUInt32 want;
    };
    // The rule under test is trunc((value - offset) / gain x scale + 32768/11 + 0.5). For 15 V
    // that is 29789.1 + 2978.9 = 32768, or 0x8000. For 30 V with gain 0.98 and offset -0.6 it is
    // 31.2245 V, code 64988.8, rounded to 64989, which still fits the 16 bits of one half of
    // CH_DC_LEVEL.
    const Case cases[] = {
        {"0 V", 0.0, 1.0, 0.0, CODES_PER_VOLT, CODE_OF_ZERO},
        {"-0 V", -0.0, 1.0, 0.0, CODES_PER_VOLT, CODE_OF_ZERO},
        {"0 A", 0.0, 1.0, 0.0, CODES_PER_AMPERE, CODE_OF_ZERO},
        {"15 V", 15.0, 1.0, 0.0, CODES_PER_VOLT, 0x8000},
        {"30.00000001 V", 30.00000001, 1.0, 0.0, CODES_PER_VOLT, 62557},
        {"20 mA", 0.02, 1.0, 0.0, CODES_PER_AMPERE, 61961},
        // (15 - 0.6) / 1.02 V at nominal scaling is code 31016.2
        {"15 V through gain 1.02 and offset 0.6", 15.0, 1.02, 0.6, CODES_PER_VOLT, 31016},
        // the largest code an accepted level can need: 30 V through the lowest gain and most negative offset
        {"30 V through gain 0.98 and offset -0.6", VOLTAGE_MAX, 0.98, -0.6, CODES_PER_VOLT, 64989},
        {"20 mA through gain 0.98 and offset -0.4 mA", CURRENT_MAX, 0.98, -0.0004, CODES_PER_AMPERE, 64369},
    };
    for (const Case& c : cases) EXPECT_EQ(ValueToDacCode(c.value, c.gain, c.offset, c.scale), c.want) << c.name;
}

// The code of zero was rounded up from 2978.909 to 2979, and the inverse keeps that 0.091 of a
// code: it gives about 46 microvolts or 31 nanoamperes, not exactly 0.
TEST(DacCodeTest, TheInverseIgnoresTheRounding) {
    EXPECT_DOUBLE_EQ(DacCodeToValue(0x8000, 1.0, 0.0, OutputRange::Voltage), 15.0);
    EXPECT_DOUBLE_EQ(DacCodeToValue(CODE_OF_ZERO, 1.0, 0.0, OutputRange::Voltage), 2979.0 * 33.0 / 65536.0 - 1.5);
    EXPECT_NEAR(DacCodeToValue(CODE_OF_ZERO, 1.0, 0.0, OutputRange::Voltage), 4.6e-05, 1e-6);
    EXPECT_NEAR(DacCodeToValue(CODE_OF_ZERO, 1.0, 0.0, OutputRange::Current), 3.08e-08, 1e-10);
    // physical = nominal x gain + offset
    EXPECT_DOUBLE_EQ(DacCodeToValue(0x8000, 1.02, 0.6, OutputRange::Voltage), 15.0 * 1.02 + 0.6);
}

// ---- Configure and query ----

class DcLevelTest : public OpenedModuleTest {
protected:
    // Changes only the session's copy of the record, no register. Records are indexed from 0 while
    // channels count from 1.
    void UseCoefficients(unsigned channel, double vGain, double vOffset, double iGain, double iOffset) {
        CalibrationRecord& r = session_->calRecords[channel - 1];
        r.voltageGain = vGain;
        r.voltageOffset = vOffset;
        r.currentGain = iGain;
        r.currentOffset = iOffset;
    }
    // Sets the range bit that the DC calls read back to choose coefficients, limits and register
    // half. The mask removes that bit from junk first, so current alone decides the range.
    void SelectCurrent(unsigned channel, bool current, ViUInt32 junk = 0) {
        const ViUInt32 mode = current ? reg::ch_control::CURRENT_OUTPUT.mask : 0u;
        Module().Poke(ControlOf(channel), (junk & ~reg::ch_control::CURRENT_OUTPUT.mask) | mode);
    }
};

TEST_F(DcLevelTest, ReadsBothRegistersAndReplacesOnlyTheHalfOfTheSelectedRange) {
    struct Case {
        const char* name;
        bool current;
        double level;
        ViUInt32 before;
        ViUInt32 after;
    };
    // The voltage code sits in the low 16 bits and the current code in the high 16. Each before
    // value has a recognisable other half, so 0xABCD1234 must become 0xABCD8000 when 15 V is set.
    const Case cases[] = {
        {"15 V keeps the current code", false, 15.0, 0xABCD'1234u, 0xABCD'8000u},
        {"0 V keeps the current code", false, 0.0, 0xFFFF'FFFFu, 0xFFFF'0000u | CODE_OF_ZERO},
        {"0 A keeps the voltage code", true, 0.0, 0x5555'7777u, (CODE_OF_ZERO << 16) | 0x7777u},
        {"20 mA keeps the voltage code", true, 0.02, 0x0000'8000u, (61961u << 16) | 0x8000u},
    };
    // Unity gain and zero offset make the expected codes the nominal ones, whatever record the
    // channel came with.
    UseCoefficients(3, 1.0, 0.0, 1.0, 0.0);
    for (const Case& c : cases) {
        SelectCurrent(3, c.current, 0xFFFF'FFFFu);  // junk in every other bit of CH_CONTROL
        Module().Poke(DcLevelOf(3), c.before);
        Trace().Clear();
        EXPECT_EQ(Vexlo_ConfigureDcAmplitude(session_, 3, c.level), VI_SUCCESS) << c.name;
        const auto t = Trace().Entries();
        // Four accesses are the whole call: the configuration read, CH_DC_LEVEL, CH_CONTROL, then
        // one write. The checks below index t directly, so a wrong count has to end the test here.
        ASSERT_EQ(t.size(), 4u) << Trace().Dump();
        EXPECT_EQ(t[0].space, VI_PXI_CFG_SPACE);  // the entry check
        EXPECT_EQ(t[1].op, Op::In32);
        EXPECT_EQ(t[1].offset, DcLevelOf(3));
        EXPECT_EQ(t[2].op, Op::In32);
        EXPECT_EQ(t[2].offset, ControlOf(3));
        EXPECT_EQ(t[3].op, Op::Out32);
        EXPECT_EQ(t[3].offset, DcLevelOf(3));
        EXPECT_EQ(t[3].value, c.after) << c.name;
    }
}

// The four coefficients differ, so using the gain or offset of the wrong range would change the
// code. The second call must also carry 31016 over in the low half, left there by the first.
TEST_F(DcLevelTest, UsesTheCoefficientsOfTheSelectedRange) {
    UseCoefficients(8, 1.02, 0.6, 0.98, -0.0004);
    SelectCurrent(8, false);
    EXPECT_EQ(Vexlo_ConfigureDcAmplitude(session_, 8, 15.0), VI_SUCCESS);
    EXPECT_EQ(Module().Peek(DcLevelOf(8)), 31016u);
    SelectCurrent(8, true);
    EXPECT_EQ(Vexlo_ConfigureDcAmplitude(session_, 8, 0.0004), VI_SUCCESS);
    // (0.0004 + 0.0004) / 0.98 A: code 2978.9 + 2407.4 rounded
    EXPECT_EQ(Module().Peek(DcLevelOf(8)), (5386u << 16) | 31016u);
}

// Levels in and out of the accepted range: refusals come after the two reads and write nothing.
struct LevelCase {
    const char* name;
    bool current;
    double level;
    ViStatus want;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LevelCase. Failures then show the case name instead of the raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

// Both limits are inclusive and have no tolerance: the next double above the maximum and the
// smallest negative double are refused, yet -0.0 passes because it compares equal to 0. NaN needs
// its own rows since every ordered comparison with it is false, so a test for "too low or too
// high" alone would let it through. The 1.0 row is a valid voltage and shows that the limit
// follows the selected range.
const LevelCase kLevels[] = {
    // voltage range: both bounds accepted
    {"volt zero", false, 0.0, VI_SUCCESS},
    {"volt minus zero", false, -0.0, VI_SUCCESS},
    {"volt at max", false, 30.00000001, VI_SUCCESS},
    {"volt 30.00000002", false, 30.00000002, VI_ERROR_INV_PARAMETER},
    {"volt ulp above max", false, std::nextafter(VOLTAGE_MAX, INF), VI_ERROR_INV_PARAMETER},
    {"volt ulp below zero", false, -std::numeric_limits<double>::denorm_min(), VI_ERROR_INV_PARAMETER},
    {"volt plus inf", false, INF, VI_ERROR_INV_PARAMETER},
    {"volt minus inf", false, -INF, VI_ERROR_INV_PARAMETER},
    {"volt NaN", false, NaN, VI_ERROR_INV_PARAMETER},
    // current range
    {"amp zero", true, 0.0, VI_SUCCESS},
    {"amp minus zero", true, -0.0, VI_SUCCESS},
    {"amp at max", true, 0.020000001, VI_SUCCESS},
    {"amp ulp above max", true, std::nextafter(CURRENT_MAX, INF), VI_ERROR_INV_PARAMETER},
    {"amp below zero", true, -1e-12, VI_ERROR_INV_PARAMETER},
    {"amp 1 V in the current range", true, 1.0, VI_ERROR_INV_PARAMETER},
    {"amp plus inf", true, INF, VI_ERROR_INV_PARAMETER},
    {"amp NaN", true, NaN, VI_ERROR_INV_PARAMETER},
    {"amp negative NaN", true, -NaN, VI_ERROR_INV_PARAMETER},
};

class LevelTest : public DcLevelTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, AcceptsTheRangeOnly) {
    const LevelCase& c = GetParam();
    // There is no Trace().Clear() before the call, so the access counts below rely on Poke leaving
    // no trace entries.
    SelectCurrent(11, c.current, 0x00C0'FFEEu);
    Module().Poke(DcLevelOf(11), 0x1234'5678u);
    EXPECT_EQ(Vexlo_ConfigureDcAmplitude(session_, 11, c.level), c.want);
    if (c.want == VI_SUCCESS) {
        EXPECT_EQ(Trace().Bar0Writes().size(), 1u);
    } else {
        EXPECT_TRUE(Trace().Bar0Writes().empty()) << Trace().Dump();
        // A refused level still costs two reads, because the limit is not known until CH_CONTROL
        // has told which range is selected.
        EXPECT_EQ(Trace().Bar0().size(), 2u);
        EXPECT_EQ(Module().Peek(DcLevelOf(11)), 0x1234'5678u);
    }
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique, so
// the readable names pass through CaseName and must stay distinct.
INSTANTIATE_TEST_SUITE_P(Bounds, LevelTest, ::testing::ValuesIn(kLevels),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(DcLevelTest, MinusZeroGivesTheCodeOfZero) {
    EXPECT_EQ(Vexlo_ConfigureDcAmplitude(session_, 2, 0.0), VI_SUCCESS);
    const ViUInt32 zero = Module().Peek(DcLevelOf(2));
    // Clearing the register makes sure the second reading comes from the second call and not from
    // the first. The whole word is compared, so the other range's half has to be 0 in both
    // readings.
    Module().Poke(DcLevelOf(2), 0);
    EXPECT_EQ(Vexlo_ConfigureDcAmplitude(session_, 2, -0.0), VI_SUCCESS);
    EXPECT_EQ(Module().Peek(DcLevelOf(2)), zero);
}

TEST_F(DcLevelTest, InvalidChannelsAreRefusedBeforeAnyModuleRegister) {
    // 7.0 is a marker: a refused query must leave the caller's variable as it was.
    ViReal64 level = 7.0;
    for (const ViUInt16 channel : {ViUInt16{0}, ViUInt16{17}, ViUInt16{0xFFFF}}) {
        EXPECT_EQ(Vexlo_ConfigureDcAmplitude(session_, channel, 1.0), VI_ERROR_INV_PARAMETER) << channel;
        EXPECT_EQ(Vexlo_QueryDcAmplitude(session_, channel, &level), VI_ERROR_INV_PARAMETER) << channel;
    }
    EXPECT_EQ(Vexlo_QueryDcAmplitude(session_, 0, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryDcAmplitude(session_, 1, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty()) << Trace().Dump();
    EXPECT_EQ(level, 7.0);
    // With the id cleared both calls also get a bad channel, and a NaN or a null pointer, so
    // VI_ERROR_INV_OBJECT proves that the session check comes before the argument checks.
    session_->pciId = 0;
    EXPECT_EQ(Vexlo_ConfigureDcAmplitude(session_, 0, NaN), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(Vexlo_QueryDcAmplitude(session_, 0, nullptr), VI_ERROR_INV_OBJECT);
    session_->pciId = MODULE_PCI_ID;
}

TEST_F(DcLevelTest, FailedAccessesEndTheCallWithTheirStatus) {
    struct Case {
        Op op;
        ViBusAddress offset;
    };
    // The faults follow the order of the call: first read, second read, write. Whichever one
    // fails, the register must still hold the pattern set at the start of the round.
    for (const Case c : {Case{Op::In32, DcLevelOf(5)}, Case{Op::In32, ControlOf(5)}, Case{Op::Out32, DcLevelOf(5)}}) {
        Module().Poke(DcLevelOf(5), 0x0BAD'0BADu);
        Chassis().AddFault(sim::Fault::OnOp(c.op, VI_ERROR_TMO, c.offset));
        EXPECT_EQ(Vexlo_ConfigureDcAmplitude(session_, 5, 10.0), VI_ERROR_TMO);
        EXPECT_EQ(Module().Peek(DcLevelOf(5)), 0x0BAD'0BADu);
    }
    ViReal64 level = 7.0;
    // The query reads in the opposite order to the configure call, CH_CONTROL before CH_DC_LEVEL.
    // It must return the injected status and store nothing, even when only the second read fails.
    for (const ViBusAddress offset : {ControlOf(5), DcLevelOf(5)}) {
        Chassis().AddFault(sim::Fault::OnOp(Op::In32, VI_ERROR_BERR, offset));
        EXPECT_EQ(Vexlo_QueryDcAmplitude(session_, 5, &level), VI_ERROR_BERR);
        EXPECT_EQ(level, 7.0);
    }
}

TEST_F(DcLevelTest, TheQueryDoesNotUndoTheRounding) {
    UseCoefficients(1, 1.0, 0.0, 1.0, 0.0);
    ASSERT_EQ(Vexlo_ConfigureDcAmplitude(session_, 1, 0.0), VI_SUCCESS);
    // Drops the accesses of the configure call so that the count of two below covers the query
    // alone.
    Trace().Clear();
    ViReal64 level = -1.0;
    EXPECT_EQ(Vexlo_QueryDcAmplitude(session_, 1, &level), VI_SUCCESS);
    // The query returns what the stored code 2979 stands for, about 46 microvolts, and not the 0 V
    // that was asked for.
    EXPECT_DOUBLE_EQ(level, CODE_OF_ZERO * 33.0 / 65536.0 - 1.5);
    EXPECT_NEAR(level, 4.6e-05, 1e-6);
    const auto t = Trace().Bar0();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].offset, ControlOf(1));  // CH_CONTROL first, then CH_DC_LEVEL
    EXPECT_EQ(t[1].offset, DcLevelOf(1));
    EXPECT_TRUE(Trace().Bar0Writes().empty());
}

TEST_F(DcLevelTest, EachRangeKeepsItsLevelAcrossAModeChange) {
    ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, 14, VEXLO_FUNCTION_DC, VEXLO_MODE_VOLTAGE), VI_SUCCESS);
    ASSERT_EQ(Vexlo_ConfigureDcAmplitude(session_, 14, 12.5), VI_SUCCESS);
    ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, 14, VEXLO_FUNCTION_DC, VEXLO_MODE_CURRENT), VI_SUCCESS);
    ASSERT_EQ(Vexlo_ConfigureDcAmplitude(session_, 14, 0.005), VI_SUCCESS);
    ViReal64 amps = 0.0;
    ViReal64 volts = 0.0;
    EXPECT_EQ(Vexlo_QueryDcAmplitude(session_, 14, &amps), VI_SUCCESS);
    // Switching back without configuring again means the 12.5 V below can only come from the
    // voltage half, which the current setting had to leave alone.
    ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, 14, VEXLO_FUNCTION_DC, VEXLO_MODE_VOLTAGE), VI_SUCCESS);
    EXPECT_EQ(Vexlo_QueryDcAmplitude(session_, 14, &volts), VI_SUCCESS);
    // Rounding is off by at most half a code, and the query multiplies that by the gain; the
    // factor 1.02 leaves room for gains up to that value. In the voltage range this allows about
    // 0.26 mV.
    EXPECT_NEAR(amps, 0.005, 0.5 / CODES_PER_AMPERE * 1.02);  // within half a code
    EXPECT_NEAR(volts, 12.5, 0.5 / CODES_PER_VOLT * 1.02);
}

// The factory records compensate each channel's hardware errors: a calibrated level comes out where it was
// asked for, within the DAC's resolution, while nominal scaling misses it.
TEST_F(DcLevelTest, ACalibratedLevelComesOutAtTheOutput) {
    // One channel may happen to lie close to nominal, so only the largest miss of the sixteen is
    // judged at the end.
    double worstUncalibrated = 0.0;
    for (unsigned c = 1; c <= 16; ++c) {
        ASSERT_EQ(Vexlo_ConfigureDcAmplitude(session_, static_cast<ViUInt16>(c), 15.0), VI_SUCCESS);
        // One voltage code is 33/65536 V, about 0.5 mV, so the tolerance is roughly two codes. The
        // 1 microampere used for the current below is about three codes.
        EXPECT_NEAR(Module().Channels().DcOutput(c), 15.0, 0.001) << c;
        // The range has to change before the level: in the voltage range 0.01 would be accepted
        // too, as 10 mV.
        ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, static_cast<ViUInt16>(c), VEXLO_FUNCTION_DC, VEXLO_MODE_CURRENT),
                  VI_SUCCESS);
        ASSERT_EQ(Vexlo_ConfigureDcAmplitude(session_, static_cast<ViUInt16>(c), 0.01), VI_SUCCESS);
        EXPECT_NEAR(Module().Channels().DcOutput(c), 0.01, 0.000001) << c;
        EXPECT_EQ(Module().Channels().OutputRange(c), sim::Range::Current);

        // This is a copy, not a reference, because the next line overwrites the session's record
        // and the factory values are put back at the end of the round.
        const CalibrationRecord factory = session_->calRecords[c - 1];
        SetDefaultCoefficients(session_->calRecords[c - 1]);
        // Without going back to the voltage range, 15.0 would be refused as a current.
        ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, static_cast<ViUInt16>(c), VEXLO_FUNCTION_DC, VEXLO_MODE_VOLTAGE),
                  VI_SUCCESS);
        ASSERT_EQ(Vexlo_ConfigureDcAmplitude(session_, static_cast<ViUInt16>(c), 15.0), VI_SUCCESS);
        worstUncalibrated = std::max(worstUncalibrated, std::fabs(Module().Channels().DcOutput(c) - 15.0));
        session_->calRecords[c - 1] = factory;
    }
    EXPECT_GT(worstUncalibrated, 0.05);
}

}  // namespace
}  // namespace vexlo::test
