// Writing calibration coefficients: the composition of the corrections with the present coefficients, the
// state of the caller's in-out arrays on every path, the range checks and the store that follows.
#include "analog/calibration_block.h"
#include "analog/calibration_crc.h"
#include "analog/calibration_ranges.h"
#include "core/module_session.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/factory_image.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace vexlo::test {
namespace {

using sim::Op;
using Values = std::array<double, 16>;
using BlockBytes = std::array<std::uint8_t, 16 * sizeof(CalibrationRecord)>;

BlockBytes Bytes(const std::array<CalibrationRecord, 16>& records) { return std::bit_cast<BlockBytes>(records); }

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Corrections {
    Values vGain;
    Values vOffset;
    Values iGain;
    Values iOffset;
};

Corrections Neutral() {
    Corrections c;
    c.vGain.fill(1.0);
    c.vOffset.fill(0.0);
    c.iGain.fill(1.0);
    c.iOffset.fill(0.0);
    return c;
}

// Distinct small corrections per channel, all composing into range with the factory coefficients.
Corrections Distinct() {
    Corrections c;
    for (unsigned k = 0; k < 16; ++k) {
        const double d = static_cast<double>(k) - 7.5;
        c.vGain[k] = 1.0 + 0.0005 * d;
        c.vOffset[k] = 0.002 * d;
        c.iGain[k] = 1.0 - 0.0004 * d;
        c.iOffset[k] = 0.000002 * d;
    }
    return c;
}

// What an element becomes: the composition of its correction with the present record.
Corrections Composed(const Corrections& c, const ModuleSession& s) {
    Corrections out = c;
    for (unsigned k = 0; k < 16; ++k) {
        const CalibrationRecord& r = s.calRecords[k];
        out.vOffset[k] = r.voltageOffset * c.vGain[k] + c.vOffset[k];
        out.vGain[k] = c.vGain[k] * r.voltageGain;
        out.iOffset[k] = r.currentOffset * c.iGain[k] + c.iOffset[k];
        out.iGain[k] = r.currentGain * c.iGain[k];
    }
    return out;
}

void ExpectSame(const Values& got, const Values& want, const char* what) {
    for (unsigned k = 0; k < 16; ++k) {
        // Bit for bit: the arrays carry exactly the values computed, NaN and the sign of zero included.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k]), std::bit_cast<std::uint64_t>(want[k]))
            << what << "[" << k << "] = " << got[k] << ", want " << want[k];
    }
}

void ExpectSame(const Corrections& got, const Corrections& want) {
    ExpectSame(got.vGain, want.vGain, "vGain");
    ExpectSame(got.vOffset, want.vOffset, "vOffset");
    ExpectSame(got.iGain, want.iGain, "iGain");
    ExpectSame(got.iOffset, want.iOffset, "iOffset");
}

class CoefficientsTest : public SimTest {
protected:
    ViStatus Write(Corrections& c) {
        return Vexlo_WriteCalCoefficients(session_, c.vGain.data(), c.vOffset.data(), c.iGain.data(), c.iOffset.data());
    }

    // A module whose calibration block is erased: the session holds the default coefficients.
    void OpenWithDefaults() {
        const std::vector<std::uint8_t> erased(0x10000, 0xFF);
        Module().DataFlash().Store(CALIBRATION_BLOCK, erased.data(), 0x10000);
        session_ = OpenModule(sim::DEFAULT_RESOURCE, VI_WARN_CONFIG_NLOADED);
        ASSERT_NE(session_, nullptr);
    }

    sim::FlashController& Flash() { return Module().DataFlash(); }

    std::array<CalibrationRecord, 16> FlashCopies(bool backup) {
        std::array<CalibrationRecord, 16> out{};
        for (unsigned i = 0; i < 16; ++i) {
            const ViUInt32 a = backup ? BackupRecordAddress(i) : PrimaryRecordAddress(i);
            const std::vector<std::uint8_t> v = Flash().Bytes(a, CALIBRATION_RECORD_BYTES);
            std::memcpy(&out[i], v.data(), v.size());
        }
        return out;
    }
};

TEST_F(CoefficientsTest, ComposesWithThePresentCoefficientsAndStoresTheBlock) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    Corrections c = Distinct();
    const Corrections want = Composed(c, *session_);
    EXPECT_EQ(Write(c), VI_SUCCESS);
    ExpectSame(c, want);
    EXPECT_EQ(Flash().erases, 1u);
    EXPECT_EQ(Flash().programs, 32u);
    for (unsigned k = 0; k < 16; ++k) {
        const CalibrationRecord& r = session_->calRecords[k];
        EXPECT_EQ(r.voltageGain, want.vGain[k]);
        EXPECT_EQ(r.voltageOffset, want.vOffset[k]);
        EXPECT_EQ(r.currentGain, want.iGain[k]);
        EXPECT_EQ(r.currentOffset, want.iOffset[k]);
        EXPECT_EQ(r.crc, CalibrationCrc(r));
        EXPECT_EQ(r.restoreCount, 0u);
    }
    EXPECT_EQ(Bytes(FlashCopies(false)), Bytes(session_->calRecords));
    EXPECT_EQ(Bytes(FlashCopies(true)), Bytes(session_->calRecords));
    EXPECT_TRUE(reg::flash_ctrl::FLASH_WRITE_LOCK.IsSet(Module().Peek(reg::DATA_FLASH_CTRL)));
}

// The corrections describe the output measured with the present coefficients (measured = a x requested + b);
// after writing them, the requested level comes out.
TEST_F(CoefficientsTest, CorrectionsMeasuredOnTheOutputCancelAHardwareDrift) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    constexpr unsigned CHANNEL = 6;
    sim::ChannelHardware& hw = Module().Channels().Hardware(CHANNEL);
    hw.voltageGain *= 1.004;  // the module aged since its factory calibration
    hw.voltageOffset += 0.03;
    hw.currentGain *= 0.997;
    hw.currentOffset -= 0.00002;

    auto measure = [&](double level) {
        EXPECT_EQ(Vexlo_ConfigureDcAmplitude(session_, CHANNEL, level), VI_SUCCESS);
        return Module().Channels().DcOutput(CHANNEL);
    };
    Corrections c = Neutral();
    for (const bool current : {false, true}) {
        ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, CHANNEL, VEXLO_FUNCTION_DC, current ? 1 : 0), VI_SUCCESS);
        const double lo = current ? 0.002 : 2.0;
        const double hi = current ? 0.018 : 28.0;
        const double yLo = measure(lo);
        const double yHi = measure(hi);
        const double a = (yHi - yLo) / (hi - lo);
        (current ? c.iGain : c.vGain)[CHANNEL - 1] = a;
        (current ? c.iOffset : c.vOffset)[CHANNEL - 1] = yLo - a * lo;
    }
    ASSERT_EQ(Write(c), VI_SUCCESS);

    ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, CHANNEL, VEXLO_FUNCTION_DC, VEXLO_MODE_VOLTAGE), VI_SUCCESS);
    EXPECT_NEAR(measure(15.0), 15.0, 0.002);
    ASSERT_EQ(Vexlo_ConfigOutputFunction(session_, CHANNEL, VEXLO_FUNCTION_DC, VEXLO_MODE_CURRENT), VI_SUCCESS);
    EXPECT_NEAR(measure(0.01), 0.01, 0.000002);
}

TEST_F(CoefficientsTest, NeutralCorrectionsKeepTheCoefficientsAndStoreTheBlockAgain) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    session_->calRecords[3].restoreCount = 5;  // as after a repair
    const auto before = session_->calRecords;
    Corrections c = Neutral();
    EXPECT_EQ(Write(c), VI_SUCCESS);
    for (unsigned k = 0; k < 16; ++k) {
        EXPECT_EQ(session_->calRecords[k].voltageGain, before[k].voltageGain);
        EXPECT_EQ(session_->calRecords[k].currentOffset, before[k].currentOffset);
        EXPECT_EQ(FlashCopies(true)[k].restoreCount, 0u);
    }
    EXPECT_EQ(Flash().programs, 32u);
}

TEST_F(CoefficientsTest, OnDefaultsTheCorrectionsBecomeTheCoefficientsAndTheNextOpenFindsThem) {
    OpenWithDefaults();
    Corrections c = Distinct();
    const Corrections given = c;
    EXPECT_EQ(Write(c), VI_SUCCESS);
    ExpectSame(c, given);
    EXPECT_EQ(Vexlo_Close(session_), VI_SUCCESS);
    session_ = OpenModule();  // no warning any more
    ASSERT_NE(session_, nullptr);
    EXPECT_EQ(session_->calRecords[15].voltageOffset, given.vOffset[15]);
}

// A refusal at channel 4: channels 1 to 3 come back composed, channel 4 composed with its failing element
// replaced by the default (elements after it in the check order composed but not checked), channels 5 to 16
// as passed; nothing is stored and the session keeps its coefficients.
struct Refusal {
    const char* name;
    Values Corrections::*array;  // the correction that makes channel 4 fail
    double value;
    Values Corrections::*replaced;  // the element that comes back as its default
    double byDefault;
    Values Corrections::*alsoBad = nullptr;  // a later element, out of range too, but not checked
    double alsoBadValue = 0.0;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

const Refusal kRefusals[] = {
    {"voltage gain 1.05", &Corrections::vGain, 1.05, &Corrections::vGain, 1.0},
    {"current gain 0.95", &Corrections::iGain, 0.95, &Corrections::iGain, 1.0},
    {"voltage offset 0.7", &Corrections::vOffset, 0.7, &Corrections::vOffset, 0.0},
    {"current offset -0.0005", &Corrections::iOffset, -0.0005, &Corrections::iOffset, 0.0},
    {"voltage gain NaN", &Corrections::vGain, NaN, &Corrections::vGain, 1.0},
    {"current offset inf", &Corrections::iOffset, INF, &Corrections::iOffset, 0.0},
    // the checks stop at the first failure: what follows comes back composed, out of range or not
    {"both gains out", &Corrections::vGain, 1.05, &Corrections::vGain, 1.0, &Corrections::iGain, 0.95},
    {"current gain and voltage offset out", &Corrections::iGain, 1.2, &Corrections::iGain, 1.0, &Corrections::vOffset,
     -0.9},
};

class RefusalTest : public CoefficientsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, LeavesTheArraysAsDocumentedAndStoresNothing) {
    const Refusal& r = GetParam();
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    Corrections c = Distinct();
    (c.*r.array)[3] = r.value;
    if (r.alsoBad != nullptr) (c.*r.alsoBad)[3] = r.alsoBadValue;
    const Corrections passed = c;
    const Corrections composed = Composed(c, *session_);
    const auto before = session_->calRecords;

    Corrections want = passed;
    for (unsigned k = 0; k < 4; ++k) {
        want.vGain[k] = composed.vGain[k];
        want.vOffset[k] = composed.vOffset[k];
        want.iGain[k] = composed.iGain[k];
        want.iOffset[k] = composed.iOffset[k];
    }
    (want.*r.replaced)[3] = r.byDefault;

    Trace().Clear();
    EXPECT_EQ(Write(c), VI_ERROR_INV_PARAMETER);
    ExpectSame(c, want);
    EXPECT_TRUE(Trace().Bar0().empty()) << Trace().Dump();
    EXPECT_EQ(Bytes(session_->calRecords), Bytes(before));
}

INSTANTIATE_TEST_SUITE_P(AtChannel4, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& p) { return CaseName(p.param.name); });

// Bounds and values that are not numbers, on a session with default coefficients, where the composed value is
// exactly the correction given.
struct BoundCase {
    const char* name;
    Values Corrections::*array;
    double value;
    ViStatus want;
};

void PrintTo(const BoundCase& b, std::ostream* os) { *os << b.name; }

const BoundCase kBoundCases[] = {
    // the bounds themselves are accepted
    {"voltage gain 0.98", &Corrections::vGain, 0.98, VI_SUCCESS},
    {"current gain 1.02", &Corrections::iGain, 1.02, VI_SUCCESS},
    {"voltage offset minus 0.6", &Corrections::vOffset, -0.6, VI_SUCCESS},
    {"current offset 0.0004", &Corrections::iOffset, 0.0004, VI_SUCCESS},
    {"current offset minus zero", &Corrections::iOffset, -0.0, VI_SUCCESS},
    // one ulp outside, and beyond
    {"voltage gain ulp below 0.98", &Corrections::vGain, std::nextafter(0.98, 0.0), VI_ERROR_INV_PARAMETER},
    {"current gain ulp above 1.02", &Corrections::iGain, std::nextafter(1.02, 2.0), VI_ERROR_INV_PARAMETER},
    {"voltage offset ulp above 0.6", &Corrections::vOffset, std::nextafter(0.6, 1.0), VI_ERROR_INV_PARAMETER},
    {"current offset ulp below minus 0.0004", &Corrections::iOffset, std::nextafter(-0.0004, -1.0),
     VI_ERROR_INV_PARAMETER},
    {"current offset 0.00041", &Corrections::iOffset, 0.00041, VI_ERROR_INV_PARAMETER},
    // not numbers in range
    {"voltage gain zero", &Corrections::vGain, 0.0, VI_ERROR_INV_PARAMETER},
    {"current gain minus zero", &Corrections::iGain, -0.0, VI_ERROR_INV_PARAMETER},
    {"voltage gain plus inf", &Corrections::vGain, INF, VI_ERROR_INV_PARAMETER},
    {"voltage offset minus inf", &Corrections::vOffset, -INF, VI_ERROR_INV_PARAMETER},
    {"current gain NaN", &Corrections::iGain, NaN, VI_ERROR_INV_PARAMETER},
    {"voltage offset NaN", &Corrections::vOffset, NaN, VI_ERROR_INV_PARAMETER},
};

class BoundTest : public CoefficientsTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundTest, AcceptsTheBoundsAndRefusesBeyond) {
    const BoundCase& b = GetParam();
    OpenWithDefaults();
    Corrections c = Neutral();
    (c.*b.array)[15] = b.value;
    EXPECT_EQ(Write(c), b.want);
    const unsigned programs = b.want == VI_SUCCESS ? 32u : 0u;
    EXPECT_EQ(Flash().programs, programs);
    if (b.want == VI_SUCCESS) {
        EXPECT_EQ((c.*b.array)[15], b.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, BoundTest, ::testing::ValuesIn(kBoundCases),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(CoefficientsTest, NullArraysAreRefusedBeforeAnyIsRead) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    for (int missing = 0; missing < 4; ++missing) {
        Corrections c = Distinct();
        const Corrections passed = c;
        double* a[4] = {c.vGain.data(), c.vOffset.data(), c.iGain.data(), c.iOffset.data()};
        a[missing] = nullptr;
        Trace().Clear();
        EXPECT_EQ(Vexlo_WriteCalCoefficients(session_, a[0], a[1], a[2], a[3]), VI_ERROR_INV_PARAMETER) << missing;
        ExpectSame(c, passed);
        EXPECT_EQ(Trace().Entries().size(), 1u) << Trace().Dump();  // the entry check's PCI_ID read
    }
    // The entry checks come first.
    const ViUInt32 tag = session_->pciId;
    session_->pciId = 0;
    EXPECT_EQ(Vexlo_WriteCalCoefficients(session_, nullptr, nullptr, nullptr, nullptr), VI_ERROR_INV_OBJECT);
    session_->pciId = tag;
    EXPECT_EQ(Vexlo_WriteCalCoefficients(nullptr, nullptr, nullptr, nullptr, nullptr), VI_ERROR_INV_PARAMETER);
}

TEST_F(CoefficientsTest, AFailedStoreIsReturnedWithTheNewCoefficientsInUse) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    Corrections c = Distinct();
    // Past the erase and two records: the third record's primary copy fails.
    Chassis().AddFault(sim::Fault::OnOp(Op::Out32, VI_ERROR_TMO, reg::DATA_FLASH_ADDR.offset, 5));
    EXPECT_EQ(Write(c), VI_ERROR_TMO);
    for (unsigned k = 0; k < 16; ++k) EXPECT_EQ(session_->calRecords[k].voltageGain, c.vGain[k]) << k;
    EXPECT_TRUE(reg::flash_ctrl::FLASH_WRITE_LOCK.IsSet(Module().Peek(reg::DATA_FLASH_CTRL)));
    // The next open finds the records not yet written erased: defaults and the warning for those channels.
    EXPECT_EQ(Vexlo_Close(session_), VI_SUCCESS);
    session_ = OpenModule(sim::DEFAULT_RESOURCE, VI_WARN_CONFIG_NLOADED);
    ASSERT_NE(session_, nullptr);
    EXPECT_EQ(session_->calRecords[1].voltageGain, c.vGain[1]);
    EXPECT_EQ(session_->calRecords[2].voltageGain, 1.0);
}

}  // namespace
}  // namespace vexlo::test
