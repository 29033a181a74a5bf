// Calibration records: the CRC, the range check, the copy, the load with its decisions between the two flash
// copies of every record (through the open), and the store with a failure at each of its steps.
#include "analog/calibration_block.h"
#include "analog/calibration_crc.h"
#include "analog/calibration_ranges.h"
#include "core/module_session.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/factory_image.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace vexlo::test {
namespace {

using sim::Op;
using sim::RecordBytes;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Comparing records as bytes instead of field by field makes the match exact: a NaN equals an
// identical NaN, and -0.0 differs from 0.0. std::bit_cast compiles only while RecordBytes and
// CalibrationRecord have the same size.
RecordBytes Bytes(const CalibrationRecord& r) { return std::bit_cast<RecordBytes>(r); }
CalibrationRecord Record(const RecordBytes& b) { return std::bit_cast<CalibrationRecord>(b); }

// Replaces restoreCount, the last four bytes of the record, low byte first: a count of 4 gives 04
// 00 00 00 in bytes 36 to 39. The CRC stays valid because it covers bytes 0 to 31 only.
RecordBytes WithCount(RecordBytes r, std::uint32_t count) {
    for (unsigned b = 0; b < 4; ++b) r[36 + b] = static_cast<std::uint8_t>(count >> (8 * b));
    return r;
}

// The default coefficients over a record's bytes, its crc and restoreCount kept.
RecordBytes DefaultsOver(const RecordBytes& r) {
    CalibrationRecord x = Record(r);
    SetDefaultCoefficients(x);
    return Bytes(x);
}

RecordBytes Filled(std::uint8_t byte) {
    RecordBytes r;
    r.fill(byte);
    return r;
}

// The skip counts accesses of the same kind to the same register that pass before the failing one,
// so a skip of 5 fails the sixth.
sim::Fault FaultAt(Op op, Reg32 r, std::uint64_t skip, ViStatus status = VI_ERROR_BERR) {
    return sim::Fault::OnOp(op, status, r.offset, skip);
}

// ---- CRC ----

TEST(CalibrationCrcTest, IsCrc16Arc) {
    const char* check = "123456789";
    // 0xBB3D is the published check value of CRC-16/ARC for the nine digits.
    EXPECT_EQ(Crc16Arc(reinterpret_cast<const std::uint8_t*>(check), 9), 0xBB3D);
    const std::uint8_t zeros[32] = {};
    // With an initial value of 0 and no final inversion, zero bytes leave the CRC at 0. A record
    // of zero bytes therefore carries a matching CRC, and the load has to reject it by its gains.
    EXPECT_EQ(Crc16Arc(zeros, 32), 0);
    // Against the simulator's bit-by-bit implementation, on every byte value in both nibbles.
    std::uint8_t bytes[256];
    // 37 is odd, so i * 37 + 11 modulo 256 takes each byte value exactly once, in a scattered
    // order: 11, 48, 85 and so on.
    for (unsigned i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    EXPECT_EQ(Crc16Arc(bytes, 256), sim::Crc16Arc(bytes, 256));
}

TEST(CalibrationCrcTest, CoversExactlyTheFourCoefficients) {
    RecordBytes r = sim::EncodeCalibrationRecord(1.004, -0.25, 0.993, 0.0001);
    const std::uint16_t want = sim::Crc16Arc(r.data(), 32);
    EXPECT_EQ(CalibrationCrc(Record(r)), want);
    for (unsigned b = 32; b < 40; ++b) r[b] ^= 0x5A;  // crc and restoreCount are not covered
    EXPECT_EQ(CalibrationCrc(Record(r)), want);
    // Byte 31 is the last one covered, the top byte of currentOffset. One changed bit there must
    // change the CRC, which fixes the end of the covered range from the inside.
    r[31] ^= 0x01;
    EXPECT_NE(CalibrationCrc(Record(r)), want);
}

// ---- Range check ----

struct RangeCase {
    const char* name;
    // A pointer to member lets one test body put the value into whichever of the four coefficients
    // the row names.
    double CalibrationRecord::*field;
    double value;
    bool valid;
    // Read only when valid is false; the 0 in the valid rows has no effect.
    double replacement;  // what an invalid value becomes
};

// std::nextafter gives the neighbouring double, the smallest possible step over a bound. Negating
// an offset value is exact, so -VOFF_ABOVE lies one step below the minus limit.
const double GAIN_BELOW = std::nextafter(GAIN_MIN, 0.0);
const double GAIN_ABOVE = std::nextafter(GAIN_MAX, 2.0);
const double VOFF_ABOVE = std::nextafter(VOLTAGE_OFFSET_LIMIT, 1.0);
const double IOFF_ABOVE = std::nextafter(CURRENT_OFFSET_LIMIT, 1.0);

// The NaN rows matter because every ordered comparison with NaN is false: a check written as
// "below min or above max" would let NaN through, while one that asks for "at least min and at
// most max" refuses it.
const RangeCase kRangeCases[] = {
    // the bounds themselves are valid
    {"voltage gain at min", &CalibrationRecord::voltageGain, 0.98, true, 0},
    {"voltage gain at max", &CalibrationRecord::voltageGain, 1.02, true, 0},
    {"current gain at min", &CalibrationRecord::currentGain, 0.98, true, 0},
    {"current gain at max", &CalibrationRecord::currentGain, 1.02, true, 0},
    {"voltage offset at plus limit", &CalibrationRecord::voltageOffset, 0.6, true, 0},
    {"voltage offset at minus limit", &CalibrationRecord::voltageOffset, -0.6, true, 0},
    {"current offset at plus limit", &CalibrationRecord::currentOffset, 0.0004, true, 0},
    {"current offset at minus limit", &CalibrationRecord::currentOffset, -0.0004, true, 0},
    {"voltage offset minus zero", &CalibrationRecord::voltageOffset, -0.0, true, 0},
    // one ulp outside each bound
    {"voltage gain ulp below", &CalibrationRecord::voltageGain, GAIN_BELOW, false, 1.0},
    {"voltage gain ulp above", &CalibrationRecord::voltageGain, GAIN_ABOVE, false, 1.0},
    {"current gain ulp below", &CalibrationRecord::currentGain, GAIN_BELOW, false, 1.0},
    {"current gain ulp above", &CalibrationRecord::currentGain, GAIN_ABOVE, false, 1.0},
    {"voltage offset ulp above", &CalibrationRecord::voltageOffset, VOFF_ABOVE, false, 0.0},
    {"voltage offset ulp below minus limit", &CalibrationRecord::voltageOffset, -VOFF_ABOVE, false, 0.0},
    {"current offset ulp above", &CalibrationRecord::currentOffset, IOFF_ABOVE, false, 0.0},
    {"current offset ulp below minus limit", &CalibrationRecord::currentOffset, -IOFF_ABOVE, false, 0.0},
    // not numbers in range at all
    {"voltage gain zero", &CalibrationRecord::voltageGain, 0.0, false, 1.0},
    {"voltage gain NaN", &CalibrationRecord::voltageGain, NaN, false, 1.0},
    {"current gain plus inf", &CalibrationRecord::currentGain, INF, false, 1.0},
    {"voltage offset NaN", &CalibrationRecord::voltageOffset, NaN, false, 0.0},
    {"current offset minus inf", &CalibrationRecord::currentOffset, -INF, false, 0.0},
};

// GoogleTest finds this overload through the namespace of the argument type, so it has to stay in
// the same namespace as RangeCase. Without it a failure would print the row as raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, ReplacesOnlyWhatIsOutOfRange) {
    const RangeCase& c = GetParam();
    // All four coefficients start in range, so the verdict depends on the one field the row
    // overwrites. The count of 7 would show a reset.
    CalibrationRecord r = Record(sim::EncodeCalibrationRecord(1.001, 0.01, 0.999, 0.00001, 7));
    r.*c.field = c.value;
    // Taken after the row's value is in place, so a valid value must come back unchanged to the
    // bit, including the sign of -0.0.
    CalibrationRecord want = r;
    if (!c.valid) want.*c.field = c.replacement;
    EXPECT_EQ(CheckCalibrationRanges(r), c.valid);
    EXPECT_EQ(Bytes(r), Bytes(want));
}

// GoogleTest needs names that are unique in the suite and made of letters, digits and underscores,
// so a new row needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Bounds, RangeTest, ::testing::ValuesIn(kRangeCases),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST(RangeCheckTest, RunsAllFourChecksAndLeavesCrcAndCount) {
    // All four coefficients are out of range at once. A check that returned at the first failure
    // would leave -0.7, 0.9 and 0.001 in place. Vexlo_WriteCalCoefficients, by contrast, stops at
    // the first bad element.
    CalibrationRecord r{1.05, -0.7, 0.9, 0.001, 0x1234, 9};
    EXPECT_FALSE(CheckCalibrationRanges(r));
    EXPECT_EQ(Bytes(r), Bytes(CalibrationRecord{1.0, 0.0, 1.0, 0.0, 0x1234, 9}));
}

// ---- Copy ----

TEST(CopyCalibrationRecordTest, CopiesAndCountsTheRestoreUpTo255) {
    struct Case {
        std::uint32_t sourceCount;
        std::uint32_t want;
    };
    // 255 ends the counting but is not a clamp: 254 becomes 255, 255 stays, and a source count of
    // 1000 is carried over as 1000. The crc 0xBEEF is copied as it stands, not recomputed.
    for (const Case c : {Case{0, 1}, Case{254, 255}, Case{255, 255}, Case{1000, 1000}}) {
        const CalibrationRecord source{1.01, 0.1, 0.99, 0.0001, 0xBEEF, c.sourceCount};
        CalibrationRecord destination{};
        EXPECT_EQ(CopyCalibrationRecord(source, destination), VI_SUCCESS);
        CalibrationRecord want = source;
        want.restoreCount = c.want;
        EXPECT_EQ(Bytes(destination), Bytes(want)) << c.sourceCount;
    }
}

TEST(CopyCalibrationRecordTest, RefusesACopyOntoItself) {
    CalibrationRecord r{1.01, 0.1, 0.99, 0.0001, 0xBEEF, 3};
    const RecordBytes before = Bytes(r);
    // The refusal must come before the count is raised, or the record would end with a count of 4
    // instead of 3.
    EXPECT_EQ(CopyCalibrationRecord(r, r), VI_ERROR_ABORT);
    EXPECT_EQ(Bytes(r), before);
}

// ---- Load ----

class CalibrationLoadTest : public SimTest {
protected:
    sim::FlashController& Flash() { return Module().DataFlash(); }

    // Reads the simulated flash directly, not the session's copy, so a test can tell what was
    // stored from what is only in memory.
    RecordBytes FlashRecord(ViUInt32 address) {
        const std::vector<std::uint8_t> v = Flash().Bytes(address, CALIBRATION_RECORD_BYTES);
        RecordBytes r;
        std::copy(v.begin(), v.end(), r.begin());
        return r;
    }

    // Builds the expected record from the simulated channel's gain and offset errors as they are
    // at the time of the call. The channel is numbered from 1 here, while calRecords and the
    // address functions count from 0.
    RecordBytes Factory(unsigned channel) {
        const sim::ChannelHardware& hw = Module().Channels().Hardware(channel);
        return sim::EncodeCalibrationRecord(hw.voltageGain, hw.voltageOffset, hw.currentGain, hw.currentOffset);
    }

    // Records that a test places with Store or StoreCalibrationRecord do not count as writes;
    // several tests prepare the flash that way and still expect false here.
    bool FlashWritten() { return Flash().erases != 0 || Flash().programs != 0; }

    // Flash writes to DATA_FLASH_ADDR made by an open before its first calibration read.
    std::uint64_t AddressWritesBeforeCalibration() {
        // Runs one complete open and close and counts from its trace. A test adds the result to
        // its own skip, so that a fault meant for a calibration read does not hit an earlier flash
        // access of the open.
        Trace().Clear();
        ModuleSession* s = OpenModule();
        EXPECT_EQ(Vexlo_Close(s), VI_SUCCESS);
        std::uint64_t n = 0;
        for (const sim::Access& a : Trace().At(reg::DATA_FLASH_ADDR.offset)) {
            if (a.op == Op::Out32 && a.value >= CALIBRATION_BLOCK) break;
            n += a.op == Op::Out32 ? 1 : 0;
        }
        return n;
    }
};

TEST_F(CalibrationLoadTest, AFactoryModuleOpensWithItsRecordsAndWritesNothing) {
    Trace().Clear();
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    // Two reads per channel, primary then backup, channels in order.
    std::vector<ViUInt32> addresses;
    for (const sim::Access& a : Trace().At(reg::DATA_FLASH_ADDR.offset)) {
        // An open also reads flash below the calibration block; those addresses are left out of
        // the comparison.
        if (a.value >= CALIBRATION_BLOCK) addresses.push_back(a.value);
    }
    std::vector<ViUInt32> want;
    for (ViUInt32 i = 0; i < 16; ++i) {
        // Each channel takes 0x100 bytes with the backup 0x80 above the primary: channel 1 at
        // 0x20000 and 0x20080, channel 16 at 0x20F00 and 0x20F80.
        want.push_back(0x20000 + 0x100 * i);
        want.push_back(0x20000 + 0x100 * i + 0x80);
    }
    EXPECT_EQ(addresses, want);
    // No register written beyond the flash handshake: neither MODULE_CTRL nor a channel register.
    for (const sim::Access& a : Trace().Bar0Writes()) {
        EXPECT_TRUE(a.offset == reg::DATA_FLASH_CTRL.offset || a.offset == reg::DATA_FLASH_ADDR.offset)
            << sim::Describe(a);
    }
    EXPECT_FALSE(FlashWritten());
    for (unsigned c = 1; c <= 16; ++c) {
        EXPECT_EQ(Bytes(session_->calRecords[c - 1]), Factory(c)) << c;
        EXPECT_EQ(Bytes(session_->calBackupRecords[c - 1]), Factory(c)) << c;
    }
}

TEST_F(CalibrationLoadTest, AnErasedBlockOpensWithDefaultsAndTheWarning) {
    const std::vector<std::uint8_t> erased(0x10000, 0xFF);
    Flash().Store(CALIBRATION_BLOCK, erased.data(), 0x10000);
    session_ = OpenModule(sim::DEFAULT_RESOURCE, VI_WARN_CONFIG_NLOADED);
    ASSERT_NE(session_, nullptr);
    for (unsigned i = 0; i < 16; ++i) {
        // The stored crc word 0xFFFFFFFF matches no 16-bit CRC; crc and count stay as read.
        EXPECT_EQ(Bytes(session_->calRecords[i]), DefaultsOver(Filled(0xFF))) << i;
        // Eight bytes of 0xFF are a NaN, which the range check would have replaced. The backup
        // keeping its bytes shows that a copy with a wrong CRC is dropped without a range check.
        EXPECT_EQ(Bytes(session_->calBackupRecords[i]), Filled(0xFF)) << i;
    }
    EXPECT_FALSE(FlashWritten());
    ViSession vi = 0;
    EXPECT_EQ(Vexlo_QueryVisaInstrHandler(session_, &vi), VI_SUCCESS);  // the handle is valid
}

// One channel's two copies and what the load makes of them; the other channels keep their factory records.
struct LoadCase {
    const char* name;
    RecordBytes primary;
    RecordBytes backup;
    ViStatus want;
    bool rewritten;           // the whole block stored again (then both flash copies equal the working record)
    RecordBytes working;      // calRecords after the open
    RecordBytes backupAfter;  // calBackupRecords after the open
};

// G carries a count of 3 and H a count of 0, so the count in a result tells which copy it came
// from and whether it was copied or stored since.
const RecordBytes G = sim::EncodeCalibrationRecord(1.004, 0.021, 0.997, 0.00002, 3);
const RecordBytes H = sim::EncodeCalibrationRecord(0.995, -0.013, 1.003, -0.00001, 0);
const RecordBytes GAIN_TOO_HIGH = sim::EncodeCalibrationRecord(1.05, 0.0, 1.0, 0.0);  // a good CRC
const RecordBytes ZEROS = Filled(0x00);                                               // CRC of zeros is 0
const RecordBytes ERASED = Filled(0xFF);
const RecordBytes BOUNDS_LOW = sim::EncodeCalibrationRecord(0.98, -0.6, 0.98, -0.0004);
const RecordBytes BOUNDS_HIGH = sim::EncodeCalibrationRecord(1.02, 0.6, 1.02, 0.0004);

RecordBytes WithCrcUpperHalf(RecordBytes r) {
    // Byte 34 is the third byte of the 32-bit crc word, so a stored 0x0000BB3D would become
    // 0x0001BB3D. The lower half still matches, and the record is refused only if the whole word
    // is compared.
    r[34] = 0x01;
    return r;
}
RecordBytes Flipped(RecordBytes r) {
    // The bit lies low in the mantissa of voltageGain and moves a gain such as 1.004 by about
    // 0.00000006. The value stays in range, so the CRC alone can reveal the damage.
    r[3] ^= 0x10;
    return r;
}

// The counts follow from copy, then store. With G over H, the copy raises the backup's count from
// 3 to 4, then the store sets the working count to 0 and leaves calBackupRecords alone, hence 0
// and 4. With a bad primary, the working record receives the backup with its count raised, and the
// store brings that back to 0.
const LoadCase kLoadCases[] = {
    {"both valid and identical", G, G, VI_SUCCESS, false, G, G},
    {"both valid but different: the primary wins", G, H, VI_SUCCESS, true, WithCount(G, 0), WithCount(G, 4)},
    {"range-bad primary", GAIN_TOO_HIGH, H, VI_SUCCESS, true, H, H},
    {"32 zero bytes with CRC 0", ZEROS, G, VI_SUCCESS, true, WithCount(G, 0), G},
    {"crc word with a non-zero upper half", WithCrcUpperHalf(H), G, VI_SUCCESS, true, WithCount(G, 0), G},
    {"crc-bad primary", Flipped(G), H, VI_SUCCESS, true, H, H},
    {"range-bad backup", H, GAIN_TOO_HIGH, VI_SUCCESS, true, H, WithCount(H, 1)},
    {"erased backup", G, ERASED, VI_SUCCESS, true, WithCount(G, 0), WithCount(G, 4)},
    {"neither usable", ZEROS, ERASED, VI_WARN_CONFIG_NLOADED, false, DefaultsOver(ZEROS), ERASED},
    // the range check has already replaced the backup's bad gain in memory
    {"both range-bad", GAIN_TOO_HIGH, GAIN_TOO_HIGH, VI_WARN_CONFIG_NLOADED, false, DefaultsOver(GAIN_TOO_HIGH),
     DefaultsOver(GAIN_TOO_HIGH)},
    {"exact lower bounds valid", BOUNDS_LOW, BOUNDS_LOW, VI_SUCCESS, false, BOUNDS_LOW, BOUNDS_LOW},
    {"exact upper bounds valid", BOUNDS_HIGH, BOUNDS_HIGH, VI_SUCCESS, false, BOUNDS_HIGH, BOUNDS_HIGH},
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadDecisionTest : public CalibrationLoadTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadDecisionTest, DecidesBetweenTheCopies) {
    const LoadCase& c = GetParam();
    constexpr unsigned CHANNEL = 5;
    // The copies have to be in flash before the open, since the decision is made while opening.
    sim::StoreCalibrationRecord(Module(), CHANNEL, c.primary, c.backup);
    session_ = OpenModule(sim::DEFAULT_RESOURCE, c.want);
    ASSERT_NE(session_, nullptr);
    EXPECT_EQ(Bytes(session_->calRecords[CHANNEL - 1]), c.working);
    EXPECT_EQ(Bytes(session_->calBackupRecords[CHANNEL - 1]), c.backupAfter);

    if (c.rewritten) {
        EXPECT_EQ(Flash().erases, 1u);
        // Sixteen channels with two copies each: a repair of one channel programs the whole block,
        // because the erase before it takes the other records too.
        EXPECT_EQ(Flash().programs, 32u);
        // Both copies from the working record, counts 0, every channel.
        for (unsigned i = 0; i < 16; ++i) {
            EXPECT_EQ(session_->calRecords[i].restoreCount, 0u);
            EXPECT_EQ(FlashRecord(PrimaryRecordAddress(i)), Bytes(session_->calRecords[i])) << i;
            EXPECT_EQ(FlashRecord(BackupRecordAddress(i)), Bytes(session_->calRecords[i])) << i;
        }
        EXPECT_TRUE(reg::flash_ctrl::FLASH_WRITE_LOCK.IsSet(Module().Peek(reg::DATA_FLASH_CTRL)));
    } else {
        EXPECT_FALSE(FlashWritten());
        EXPECT_EQ(FlashRecord(PrimaryRecordAddress(CHANNEL - 1)), c.primary);
        EXPECT_EQ(FlashRecord(BackupRecordAddress(CHANNEL - 1)), c.backup);
    }
    // The other channels are untouched by the decision.
    EXPECT_EQ(Bytes(session_->calRecords[CHANNEL]), Factory(CHANNEL + 1));
}

INSTANTIATE_TEST_SUITE_P(Rows, LoadDecisionTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& p) { return CaseName(p.param.name); });

// A store writes every channel with a fresh CRC. Storing channel 9's repair would also put channel
// 5's defaults into flash as a valid record, and the next open would give no warning about them.
TEST_F(CalibrationLoadTest, ADefaultedChannelKeepsTheRepairsOfOthersOutOfFlash) {
    sim::StoreCalibrationRecord(Module(), 5, ZEROS, ERASED);
    sim::StoreCalibrationRecord(Module(), 9, Flipped(G), H);
    session_ = OpenModule(sim::DEFAULT_RESOURCE, VI_WARN_CONFIG_NLOADED);
    ASSERT_NE(session_, nullptr);
    EXPECT_EQ(Bytes(session_->calRecords[4]), DefaultsOver(ZEROS));
    // The count of 1 is left from the copy out of the backup; a store would have set it to 0.
    EXPECT_EQ(Bytes(session_->calRecords[8]), WithCount(H, 1));  // repaired in memory only
    EXPECT_FALSE(FlashWritten());
    EXPECT_EQ(FlashRecord(PrimaryRecordAddress(8)), Flipped(G));
}

TEST_F(CalibrationLoadTest, AFailingReadFailsTheOpenAndLeavesNothingOpen) {
    const std::uint64_t before = AddressWritesBeforeCalibration();
    // Five calibration reads pass: both copies of channels 1 and 2 and the primary of channel 3.
    // The sixth fails.
    Chassis().AddFault(FaultAt(Op::Out32, reg::DATA_FLASH_ADDR, before + 5));  // channel 3, backup copy
    // A marker that is compared but never dereferenced. It shows that a failed open does not write
    // to the caller's handle, not even a null.
    ModuleSession* untouched = reinterpret_cast<ModuleSession*>(0x1);
    ModuleSession* s = untouched;
    EXPECT_EQ(Vexlo_Open(rm_, const_cast<ViRsrc>(sim::DEFAULT_RESOURCE), 0, 0, &s), VI_ERROR_BERR);
    EXPECT_EQ(s, untouched);
    EXPECT_EQ(Chassis().OpenInstrumentSessionCount(), 0u);
}

TEST_F(CalibrationLoadTest, AFailingReadEndsTheLoadWhereItStands) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    // Placed after the open, so only the direct LoadCalibration call below meets two differing
    // copies.
    sim::StoreCalibrationRecord(Module(), 3, G, H);
    // No flash record in this test holds these values, so a record still equal to the sentinel was
    // not reached by the load.
    const CalibrationRecord sentinel{7.0, 7.0, 7.0, 7.0, 7, 7};
    session_->calRecords.fill(sentinel);
    session_->calBackupRecords.fill(sentinel);

    // No offset for earlier flash accesses is needed here: LoadCalibration is called directly and
    // starts with the calibration block.
    Chassis().AddFault(FaultAt(Op::Out32, reg::DATA_FLASH_ADDR, 5, VI_ERROR_TMO));  // channel 3, backup copy
    EXPECT_EQ(LoadCalibration(*session_), VI_ERROR_TMO);
    EXPECT_EQ(Bytes(session_->calRecords[1]), Factory(2));
    // G still has its count of 3 and the backup was never filled, so nothing was decided for
    // channel 3 once its second read failed.
    EXPECT_EQ(Bytes(session_->calRecords[2]), G);  // the primary copy, as read
    EXPECT_EQ(Bytes(session_->calBackupRecords[2]), Bytes(sentinel));
    for (unsigned i = 3; i < 16; ++i) EXPECT_EQ(Bytes(session_->calRecords[i]), Bytes(sentinel)) << i;
    EXPECT_FALSE(FlashWritten());
}

// ---- Store ----

struct StoreFailure {
    const char* name;
    Op op;
    Reg32 reg;
    std::uint64_t skip;   // matching accesses that pass first (for the relock: found by a first run)
    bool relock;          // the fault hits the final write that sets the write lock again
    bool unlockStep;      // the failure is in the unlock: nothing else follows
    bool erased;          // the sector was erased
    // Can be one more than bothCopies, because a record gets its crc and count in memory before
    // its first copy is programmed.
    unsigned updated;     // records given a fresh crc and a count of 0
    unsigned bothCopies;  // records with both copies in flash
    bool primaryOfNext;   // and the next record's primary copy too
};

// In a store the first write of DATA_FLASH_ADDR is the erase, followed by primary and backup of
// each channel. Channel n's primary is therefore reached with a skip of 2n - 1 and its backup with
// 2n: 14 for channel 7, 32 for channel 16.
const StoreFailure kStoreFailures[] = {
    {"unlock read", Op::In32, reg::DATA_FLASH_CTRL, 0, false, true, false, 0, 0, false},
    {"unlock write", Op::Out32, reg::DATA_FLASH_CTRL, 0, false, true, false, 0, 0, false},
    {"erase", Op::Out32, reg::DATA_FLASH_ADDR, 0, false, false, false, 0, 0, false},
    {"channel 1 primary", Op::Out32, reg::DATA_FLASH_ADDR, 1, false, false, true, 1, 0, false},
    {"channel 7 backup", Op::Out32, reg::DATA_FLASH_ADDR, 14, false, false, true, 7, 6, true},
    {"channel 16 backup", Op::Out32, reg::DATA_FLASH_ADDR, 32, false, false, true, 16, 15, true},
    {"relock after success", Op::Out32, reg::DATA_FLASH_CTRL, 0, true, false, true, 16, 16, false},
};

void PrintTo(const StoreFailure& c, std::ostream* os) { *os << c.name; }

class StoreFailureTest : public CalibrationLoadTest, public ::testing::WithParamInterface<StoreFailure> {
protected:
    void SetUp() override {
        CalibrationLoadTest::SetUp();
        session_ = OpenModule();
        ASSERT_NE(session_, nullptr);
        for (CalibrationRecord& r : session_->calRecords) {
            r.voltageOffset += 0.001;  // new coefficients, so the flash shows what was written
            // The zero crc and the count of 9 mark records the store has not reached; those it has
            // reached show a computed crc and a count of 0.
            r.crc = 0;
            r.restoreCount = 9;
        }
    }

    std::uint64_t ControlWrites() {
        std::uint64_t n = 0;
        // Reads are left out because the fault's skip counts writes only.
        for (const sim::Access& a : Trace().At(reg::DATA_FLASH_CTRL.offset)) n += a.op == Op::Out32 ? 1 : 0;
        return n;
    }
};

TEST_P(StoreFailureTest, StopsAtTheFailureAndLocksAgain) {
    const StoreFailure& c = GetParam();
    const auto before = session_->calRecords;
    std::uint64_t skip = c.skip;
    if (c.relock) {
        // The store's writes of DATA_FLASH_CTRL are counted on a first run; the repeat fails the last one.
        Trace().Clear();
        ASSERT_EQ(StoreCalibration(*session_), VI_SUCCESS);
        // The skip is the number of writes that pass, so failing the last of n takes n - 1.
        skip = ControlWrites() - 1;
        // The first run changed crc and count in memory; putting the records back gives the second
        // run the same start.
        session_->calRecords = before;
    }
    Trace().Clear();
    Chassis().AddFault(FaultAt(c.op, c.reg, skip));
    EXPECT_EQ(StoreCalibration(*session_), VI_ERROR_BERR);

    if (c.unlockStep) {
        EXPECT_TRUE(Trace().At(reg::DATA_FLASH_ADDR.offset).empty());  // no erase begun
        // None when the read of the control register fails, one when the write does.
        EXPECT_LE(Trace().Bar0Writes().size(), 1u);                    // the failed unlock write at most
        for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(Bytes(session_->calRecords[i]), Bytes(before[i])) << i;
        return;
    }
    // The lock is set again whatever the erase and programming did (unless that very write failed).
    EXPECT_EQ(reg::flash_ctrl::FLASH_WRITE_LOCK.IsSet(Module().Peek(reg::DATA_FLASH_CTRL)), !c.relock);
    for (unsigned i = 0; i < 16; ++i) {
        // Records from c.updated on are expected exactly as SetUp left them, with crc 0 and count
        // 9.
        CalibrationRecord want = before[i];
        if (i < c.updated) {  // a fresh CRC and a count of 0 before the record is programmed
            want.crc = CalibrationCrc(want);
            want.restoreCount = 0;
        }
        EXPECT_EQ(Bytes(session_->calRecords[i]), Bytes(want)) << i;
        // A copy that was not programmed reads as 0xFF after the erase, or still holds the factory
        // record if the erase itself failed.
        const RecordBytes untouched = c.erased ? ERASED : Factory(i + 1);
        // In the row "channel 7 backup" bothCopies is 6, so index 6 has its new primary while its
        // backup is still erased.
        const bool primaryWritten = i < c.bothCopies || (i == c.bothCopies && c.primaryOfNext);
        EXPECT_EQ(FlashRecord(PrimaryRecordAddress(i)), primaryWritten ? Bytes(want) : untouched) << i;
        EXPECT_EQ(FlashRecord(BackupRecordAddress(i)), i < c.bothCopies ? Bytes(want) : untouched) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, StoreFailureTest, ::testing::ValuesIn(kStoreFailures),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(CalibrationLoadTest, AFailedRelockWinsOverAFailedProgram) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    const auto records = session_->calRecords;
    // The erase and both copies of channel 1 pass, and channel 2's primary fails.
    Chassis().AddFault(FaultAt(Op::Out32, reg::DATA_FLASH_ADDR, 3, VI_ERROR_TMO));
    Trace().Clear();
    ASSERT_EQ(StoreCalibration(*session_), VI_ERROR_TMO);
    std::uint64_t writes = 0;
    // Counted on a run that fails at the same point, because a store cut short may write the
    // control register a different number of times than a complete one.
    for (const sim::Access& a : Trace().At(reg::DATA_FLASH_CTRL.offset)) writes += a.op == Op::Out32 ? 1 : 0;

    session_->calRecords = records;
    Chassis().AddFault(FaultAt(Op::Out32, reg::DATA_FLASH_ADDR, 3, VI_ERROR_TMO));
    // The two faults carry different statuses, so the returned one shows which failure was
    // reported: the relock's VI_ERROR_BERR, not the VI_ERROR_TMO that came first.
    Chassis().AddFault(FaultAt(Op::Out32, reg::DATA_FLASH_CTRL, writes - 1, VI_ERROR_BERR));
    EXPECT_EQ(StoreCalibration(*session_), VI_ERROR_BERR);
}

}  // namespace
}  // namespace vexlo::test
