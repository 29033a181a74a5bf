// The identity load of every open and the identity and status queries: the accesses of the load in their order,
// the texts as flash holds them (and their defaults), the bounded copies into the caller's buffers, the live
// status words, and the open's failure on each step of the load.
#include "core/module_session.h"
#include "storage/identity.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/factory_image.h"
#include "vexlo_sim/flash_presets.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using namespace std::string_literals;
using sim::IdentityField;
using sim::Op;

// Poked into the control register before an open, so that the lock write can be checked to set its
// own bit and carry the other bits through unchanged.
constexpr ViUInt32 FLASH_CTRL_JUNK = 0x2CA0'A45Au;  // foreign bits and a stale count in DATA_FLASH_CTRL

// The tests open the module themselves instead of in SetUp, because the load runs once, inside the
// open: flash contents, register values and faults must be in place before OpenModule to have an
// effect.
class IdentityTest : public SimTest {
protected:
    // The eight queries, each with a valid out-argument of its kind (channel 1 for the channel status).
    struct Query {
        const char* name;
        std::function<ViStatus(ModuleSession*)> call;
        std::function<ViStatus(ModuleSession*)> callWithNull;
    };
    // The lambdas capture nothing, so the out-arguments are static: they must still exist when a
    // test calls the query, after this function has returned. The text queries share one buffer,
    // so its content is that of the last one called.
    std::vector<Query> Queries() {
        static ViChar text[64];
        static ViInt16 slot;
        static ViUInt32 word;
        static ViInt32 count;
        return {
            {"slot", [](ModuleSession* s) { return Vexlo_QuerySlotNumber(s, &slot); },
             [](ModuleSession* s) { return Vexlo_QuerySlotNumber(s, nullptr); }},
            {"serial", [](ModuleSession* s) { return Vexlo_QuerySerialNumber(s, text); },
             [](ModuleSession* s) { return Vexlo_QuerySerialNumber(s, nullptr); }},
            {"board revision", [](ModuleSession* s) { return Vexlo_QueryBoardRevision(s, text); },
             [](ModuleSession* s) { return Vexlo_QueryBoardRevision(s, nullptr); }},
            {"calibration date", [](ModuleSession* s) { return Vexlo_QueryCalibrationDate(s, text); },
             [](ModuleSession* s) { return Vexlo_QueryCalibrationDate(s, nullptr); }},
            {"FPGA revision", [](ModuleSession* s) { return Vexlo_QueryFPGARevision(s, text); },
             [](ModuleSession* s) { return Vexlo_QueryFPGARevision(s, nullptr); }},
            {"driver revision", [](ModuleSession* s) { return Vexlo_QueryDriverRevision(s, text); },
             [](ModuleSession* s) { return Vexlo_QueryDriverRevision(s, nullptr); }},
            {"module status", [](ModuleSession* s) { return Vexlo_QueryModuleStatus(s, &word); },
             [](ModuleSession* s) { return Vexlo_QueryModuleStatus(s, nullptr); }},
            {"channel status", [](ModuleSession* s) { return Vexlo_QueryChannelStatus(s, 1, &count); },
             [](ModuleSession* s) { return Vexlo_QueryChannelStatus(s, 1, nullptr); }},
        };
    }

    // A serial may fill its 20 characters with no NUL, so strnlen stops at the buffer's end where
    // strlen could run past it. A failing query is recorded by EXPECT and does not stop the test,
    // since ASSERT cannot be used in a function that returns a value.
    std::string Serial() {
        char text[VEXLO_SERIAL_NUMBER_SIZE] = {};
        EXPECT_EQ(Vexlo_QuerySerialNumber(session_, text), VI_SUCCESS);
        return std::string(text, strnlen(text, sizeof text));
    }
    // Takes the query as a pointer because the board, calibration date, FPGA and driver queries
    // share one signature and one buffer size.
    std::string Revision(ViStatus (*query)(ModuleSession*, ViChar*)) {
        char text[VEXLO_REVISION_SIZE] = {};
        EXPECT_EQ(query(session_, text), VI_SUCCESS);
        return std::string(text, strnlen(text, sizeof text));
    }
};

// ---- The load ----

TEST_F(IdentityTest, OpenReadsModuleCtrlFirstThenLoadsTheIdentity) {
    // Set before the trace is cleared and the module opened, so that the load's first read of the
    // register finds these bits.
    Module().Poke(reg::DATA_FLASH_CTRL, FLASH_CTRL_JUNK);
    Trace().Clear();
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);

    // Past the resource checks and the PCI_ID read: the BAR0 accesses of the bring-up and the slot attribute.
    std::vector<sim::Access> t;
    // Attribute reads are kept whatever their kind, register accesses only in BAR0; that drops the
    // PCI_ID read and leaves the order of the rest intact.
    for (const sim::Access& a : Trace().Entries()) {
        if (a.op == Op::GetAttribute || ((a.op == Op::In32 || a.op == Op::Out32) && a.space == VI_PXI_BAR0_SPACE)) {
            t.push_back(a);
        }
    }
    // Guards the erase of the first two entries below, which would be undefined on a shorter list.
    ASSERT_GE(t.size(), 8u);
    t.erase(t.begin(), t.begin() + 2);  // the manufacturer and model attributes
    // The identity load ends with the slot attribute; the calibration load follows it.
    for (std::size_t i = 0; i < t.size(); ++i) {
        // With the first two attribute reads gone, the next one is the slot. Cutting the list just
        // after it lets the checks below count back from the end.
        if (t[i].op == Op::GetAttribute) {
            t.resize(i + 1);
            break;
        }
    }
    EXPECT_EQ(t.front().op, Op::In32);
    EXPECT_EQ(t.front().offset, reg::MODULE_CTRL.offset);
    EXPECT_EQ(t[1].op, Op::In32);
    EXPECT_EQ(t[1].offset, reg::DATA_FLASH_CTRL.offset);
    EXPECT_EQ(t[2].op, Op::Out32);
    EXPECT_EQ(t[2].offset, reg::DATA_FLASH_CTRL.offset);
    // The expected value is the word that was read with the lock bit ORed in, so a lock write that
    // built the register from zero would fail here.
    EXPECT_EQ(t[2].value, FLASH_CTRL_JUNK | reg::flash_ctrl::FLASH_WRITE_LOCK.mask);  // locked before any flash read

    // Three flash reads: address and byte count of each.
    std::vector<std::pair<ViUInt32, ViUInt32>> reads;
    // Holds the byte count of the latest read set-up until the address write that belongs to it.
    ViUInt32 count = 0;
    for (const sim::Access& a : t) {
        // A control write with FLASH_READ set and FLASH_START clear is the set-up of a read;
        // writes that carry FLASH_START are passed over. For the serial number the set-up gives
        // 20, then the address write of 0x00000 completes the pair {0x00000, 20}.
        if (a.op == Op::Out32 && a.offset == reg::DATA_FLASH_CTRL.offset &&
            reg::flash_ctrl::FLASH_READ.IsSet(a.value) && !reg::flash_ctrl::FLASH_START.IsSet(a.value)) {
            count = reg::flash_ctrl::FLASH_COUNT.Get(a.value);
        }
        if (a.op == Op::Out32 && a.offset == reg::DATA_FLASH_ADDR.offset) reads.emplace_back(a.value, count);
    }
    // In order: the serial number of 20 bytes, the board revision of 8 and the calibration date of
    // 8. The failure table further down relies on this order to hit the third read.
    EXPECT_EQ(reads, (std::vector<std::pair<ViUInt32, ViUInt32>>{{0x00000, 20}, {0x00020, 8}, {0x10000, 8}}));

    // Then FPGA_REVISION, MODULE_CTRL once more for the waveform option, and the slot last.
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[t.size() - 3].offset, reg::FPGA_REVISION.offset);
    EXPECT_EQ(t[t.size() - 2].offset, reg::MODULE_CTRL.offset);
    EXPECT_EQ(t.back().op, Op::GetAttribute);
    EXPECT_EQ(t.back().offset, VI_ATTR_SLOT);

    // Nothing written but the lock and the flash handshake: no MODULE_CTRL, no channel register.
    for (const sim::Access& a : Trace().Bar0Writes()) {
        EXPECT_TRUE(a.offset == reg::DATA_FLASH_CTRL.offset || a.offset == reg::DATA_FLASH_ADDR.offset)
            << sim::Describe(a);
    }
    EXPECT_TRUE(Module().Violations().empty());
}

// The texts are compared with the simulator's factory values, then the flash is changed under the
// open session to show that queries answer from the copy made at open.
TEST_F(IdentityTest, QueriesReturnWhatTheOpenLoaded) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    EXPECT_EQ(Serial(), sim::FactorySerialNumber(Module()));
    EXPECT_EQ(Revision(Vexlo_QueryBoardRevision), sim::FACTORY_BOARD_REVISION);
    EXPECT_EQ(Revision(Vexlo_QueryCalibrationDate), sim::FACTORY_CALIBRATION_DATE);
    EXPECT_EQ(Revision(Vexlo_QueryFPGARevision), "20240612");
    EXPECT_EQ(Revision(Vexlo_QueryDriverRevision), "20140227");
    ViInt16 slot = 0;
    EXPECT_EQ(Vexlo_QuerySlotNumber(session_, &slot), VI_SUCCESS);
    EXPECT_EQ(slot, sim::DEFAULT_SLOT);
    EXPECT_EQ(session_->waveformUnsupported, 0);
    // Identity changes in flash after the open are not seen by the session.
    sim::StoreIdentityField(Module(), IdentityField::SerialNumber, "CHANGED"s);
    EXPECT_EQ(Serial(), sim::FactorySerialNumber(Module()));
}

TEST_F(IdentityTest, TheFpgaRevisionHasOneCharacterPerGroup) {
    sim::ModuleConfig config;
    config.slot = 7;
    config.bus = 7;
    // Each group of 4 bits becomes the character '0' plus its value, highest group first, with no
    // switch to letters above 9: 0xA gives ':' (0x30 + 10), 0xF gives '?' (0x30 + 15), and the
    // last two groups give "90".
    config.fpgaRevision = 0xABCD'EF90u;
    Chassis().AddModule(config);
    session_ = OpenModule("PXI0::CHASSIS1::SLOT7::INSTR");
    ASSERT_NE(session_, nullptr);
    EXPECT_EQ(Revision(Vexlo_QueryFPGARevision), ":;<=>?90");
    ViInt16 slot = 0;
    EXPECT_EQ(Vexlo_QuerySlotNumber(session_, &slot), VI_SUCCESS);
    EXPECT_EQ(slot, 7);
}

TEST_F(IdentityTest, TheWaveformOptionIsBit14OfModuleCtrl) {
    // Foreign bits of MODULE_CTRL do not matter; only bit 14 does.
    Module().Poke(reg::MODULE_CTRL, 0xFFFF'BFFFu);
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    EXPECT_EQ(session_->waveformUnsupported, 0);
    ModuleSession* without = OpenModule("PXI0::CHASSIS1::SLOT6::INSTR");
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->waveformUnsupported, 1);
    // Closed here because session_ holds the other module's session and this one is known only to
    // the local pointer.
    EXPECT_EQ(Vexlo_Close(without), VI_SUCCESS);
}

// Erased flash reads as 0xFF, which is not printable, so each of the three fields falls back to
// dashes over its full width, and the open still succeeds.
TEST_F(IdentityTest, ErasedIdentityFlashOpensWithTheDefaultTexts) {
    sim::EraseIdentityFlash(Module());
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    EXPECT_EQ(Serial(), "--------------------");
    EXPECT_EQ(Revision(Vexlo_QueryBoardRevision), "--------");
    EXPECT_EQ(Revision(Vexlo_QueryCalibrationDate), "--------");
}

// ---- Texts as flash holds them ----

struct TextCase {
    const char* name;
    IdentityField field;
    std::string bytes;  // the field's bytes in flash (the rest of the field erased)
    std::string want;   // the text the query returns
};

// Lets a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Defined ahead of the table that copies them: objects of one source file are initialised from top
// to bottom, so a table placed first would copy strings not yet constructed.
const std::string kDashes20 = "--------------------";
const std::string kDashes8 = "--------";

// The s suffix keeps bytes after an embedded NUL, where a plain literal would be cut at it.
// "AB\x7F" "CD\0" is written in two pieces because C and D are hex digits and would be read as
// part of the escape. Space (0x20) and tilde (0x7E) are the ends of the accepted range; 0x7F and
// 0x80 lie just past it.
const TextCase kTextCases[] = {
    // printable texts stand as they are
    {"serial of 20 characters without NUL", IdentityField::SerialNumber, "ABCDEFGHIJKLMNOPQRST",
     "ABCDEFGHIJKLMNOPQRST"},
    {"serial with space and tilde", IdentityField::SerialNumber, " ~ x\0"s, " ~ x"},
    {"serial of two letters, NUL, then erased bytes", IdentityField::SerialNumber, "AB\0\xFF\xFF"s, "AB"},
    {"serial with an unprintable byte after its NUL", IdentityField::SerialNumber, "AB\0\x01\x7F"s, "AB"},
    {"serial whose first byte is NUL", IdentityField::SerialNumber, "\0ABC"s, ""},
    {"board revision of 8 characters", IdentityField::BoardRevision, "20230901", "20230901"},
    // an unprintable byte before the NUL (or the field's end) gives the default
    {"serial with 0x7F", IdentityField::SerialNumber, "AB\x7F" "CD\0"s, kDashes20},
    {"serial with a tab", IdentityField::SerialNumber, "AB\tCD\0"s, kDashes20},
    {"serial with 0x80", IdentityField::SerialNumber, "AB\x80\0"s, kDashes20},
    {"serial erased", IdentityField::SerialNumber, "", kDashes20},
    {"board revision with 0x7F in its last byte", IdentityField::BoardRevision, "2023090\x7F", kDashes8},
    {"calibration date with 0x09", IdentityField::CalibrationDate, "2023\t901", kDashes8},
    {"calibration date erased", IdentityField::CalibrationDate, "", kDashes8},
};

class IdentityTextTest : public IdentityTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(IdentityTextTest, LoadsAsTheFlashHoldsIt) {
    const TextCase& c = GetParam();
    sim::StoreIdentityField(Module(), c.field, c.bytes);
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    // The last branch serves CalibrationDate, so a new identity field in the table needs a branch
    // of its own here.
    const std::string got = c.field == IdentityField::SerialNumber      ? Serial()
                            : c.field == IdentityField::BoardRevision ? Revision(Vexlo_QueryBoardRevision)
                                                                      : Revision(Vexlo_QueryCalibrationDate);
    EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(Fields, IdentityTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& p) { return CaseName(p.param.name); });

// Calls the function directly, since the byte just past the field cannot be seen through the
// queries.
TEST(SanitizeIdentityFieldTest, WritesTheDefaultAndItsNulOverTheWholeField) {
    // Eight bytes of field and one more for the NUL: when the default is written it takes size + 1
    // bytes, so a caller must provide that room.
    char field[9];
    // The 0x01 in second place rejects the field. The 0xEE in the ninth byte must end up as the
    // default's NUL.
    std::memcpy(field, "A\x01" "BCDEFG\xEE", 9);
    SanitizeIdentityField(field, 8, "--------");
    EXPECT_EQ(std::memcmp(field, "--------\0", 9), 0);
    // The text ends at its NUL after "AB", so the unprintable bytes behind it do not count. The
    // 0xEE stays as well: an accepted field gets no terminator written.
    std::memcpy(field, "AB\0\x01\x02\x03\x04\x05\xEE", 9);
    SanitizeIdentityField(field, 8, "--------");
    EXPECT_EQ(std::memcmp(field, "AB\0\x01\x02\x03\x04\x05\xEE", 9), 0);  // untouched, even after the NUL
}

// ---- The copies into the caller's buffers ----

TEST_F(IdentityTest, TextQueriesFillExactlyTheBufferWithNulPadding) {
    // One text shorter than its field and one that fills all 8 bytes, so both the padding and the
    // unterminated end are exercised.
    sim::StoreIdentityField(Module(), IdentityField::SerialNumber, "SN-7\0"s);
    sim::StoreIdentityField(Module(), IdentityField::BoardRevision, "ABCDEFGH");
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    struct Case {
        const char* name;
        ViStatus (*query)(ModuleSession*, ViChar*);
        std::size_t size;
        std::string text;
    };
    const Case cases[] = {
        {"serial", Vexlo_QuerySerialNumber, VEXLO_SERIAL_NUMBER_SIZE, "SN-7"},
        {"board revision", Vexlo_QueryBoardRevision, VEXLO_REVISION_SIZE, "ABCDEFGH"},
        {"calibration date", Vexlo_QueryCalibrationDate, VEXLO_REVISION_SIZE, sim::FACTORY_CALIBRATION_DATE},
        {"FPGA revision", Vexlo_QueryFPGARevision, VEXLO_REVISION_SIZE, "20240612"},
        {"driver revision", Vexlo_QueryDriverRevision, VEXLO_REVISION_SIZE, "20140227"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[40];
        // 0xAA differs from the NUL padding and from the texts' characters, so a byte the query
        // failed to write, or wrote past the end, shows up.
        std::memset(buffer, 0xAA, sizeof buffer);
        Trace().Clear();
        ASSERT_EQ(c.query(session_, buffer), VI_SUCCESS);
        std::string want = c.text;
        // Pads the expected text with NULs to the full buffer size. Both strings are compared by
        // length, so the bytes after "SN-7" must be NUL too.
        want.resize(c.size, '\0');
        EXPECT_EQ(std::string(buffer, c.size), want);
        EXPECT_EQ(static_cast<unsigned char>(buffer[c.size]), 0xAA);  // nothing beyond the buffer's size
        EXPECT_TRUE(Trace().Bar0().empty());                           // the session's copy, no register
    }
    ViInt16 slot = 0;
    Trace().Clear();
    EXPECT_EQ(Vexlo_QuerySlotNumber(session_, &slot), VI_SUCCESS);
    EXPECT_TRUE(Trace().Bar0().empty());
    // The slot comes from the session as well; a query that asked VISA again would leave an
    // attribute read in the trace.
    EXPECT_TRUE(Trace().Calls(Op::GetAttribute).empty());
}

TEST_F(IdentityTest, EveryQueryMakesTheEntryChecksThenRefusesANullOutArgument) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    // Each refusal is undone before the next step, so every query starts from a valid session and
    // the closing success shows that no refusal left a lasting mark on it.
    for (const Query& q : Queries()) {
        SCOPED_TRACE(q.name);
        EXPECT_EQ(q.call(nullptr), VI_ERROR_INV_PARAMETER);
        Trace().Clear();
        EXPECT_EQ(q.callWithNull(session_), VI_ERROR_INV_PARAMETER);
        EXPECT_TRUE(Trace().Bar0().empty());
        const ViUInt32 tag = session_->pciId;
        // A session whose pciId is wrong is refused as an invalid object, so the real value is
        // kept aside and put back.
        session_->pciId = 0;
        EXPECT_EQ(q.call(session_), VI_ERROR_INV_OBJECT);
        session_->pciId = tag;
        // All ones is what a PCI read gives when no device answers, so the query must report the
        // connection as lost.
        Module().OverridePciId(0xFFFF'FFFFu);
        EXPECT_EQ(q.call(session_), VI_ERROR_CONN_LOST);
        Module().OverridePciId(std::nullopt);
        EXPECT_EQ(q.call(session_), VI_SUCCESS);
    }
}

// ---- Live status words ----

TEST_F(IdentityTest, ModuleStatusIsTheRegisterAsReadNow) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    ViUInt32 status = 0;
    // All ones is a legal status word here: it must come back as data with success, since a lost
    // connection is judged on PCI_ID and not on this register.
    for (ViUInt32 word : {0xDEAD'BEEFu, 0u, 0xFFFF'FFFFu}) {
        Module().Poke(reg::MODULE_STATUS, word);
        EXPECT_EQ(Vexlo_QueryModuleStatus(session_, &status), VI_SUCCESS);
        EXPECT_EQ(status, word);
    }
    // A marker to show that a failed register read leaves the caller's variable as it was.
    status = 0x1234;
    Chassis().FailCall(2, VI_ERROR_BERR);  // after the entry check's PCI_ID read
    EXPECT_EQ(Vexlo_QueryModuleStatus(session_, &status), VI_ERROR_BERR);
    EXPECT_EQ(status, 0x1234u);
}

TEST_F(IdentityTest, ChannelStatusCountsRunAndTheStatusBit) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    constexpr ViUInt32 RUN = reg::ch_control::RUN.mask;
    constexpr ViUInt32 STATUS = reg::ch_control::CHANNEL_STATUS.mask;
    // 0xFFF9'FFFF leaves bits 17 and 18 clear.
    constexpr ViUInt32 OTHERS = 0xFFF9'FFFFu;  // every other bit set
    struct Case {
        const char* name;
        ViInt16 channel;
        ViUInt32 control;
        ViInt32 want;
    };
    // The result is a count, not a bit pattern: either bit alone gives 1 and both give 2. The
    // foreign bits in three of the rows must not add to it.
    const Case cases[] = {
        {"neither", 1, OTHERS & ~(RUN | STATUS), 0}, {"run only", 16, RUN, 1},
        {"status bit only", 7, STATUS | (OTHERS & 0x00F0'0000u), 1}, {"both", 3, OTHERS | RUN | STATUS, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Channel blocks start at 0x100 and are 0x40 apart, with channels numbered from 1: channel
        // 3 is at 0x180 and channel 16 at 0x4C0.
        Module().Poke(reg::CH_CONTROL.In(0x100 + 0x40 * static_cast<ViBusAddress>(c.channel - 1)), c.control);
        ViInt32 status = -1;
        EXPECT_EQ(Vexlo_QueryChannelStatus(session_, c.channel, &status), VI_SUCCESS);
        EXPECT_EQ(status, c.want);
    }
    // The neighbours of the valid range 1 to 16, a negative number, and the lowest 16-bit value,
    // which would wrap if 1 were subtracted in 16 bits before the range check.
    for (ViInt16 channel : {ViInt16{0}, ViInt16{17}, ViInt16{-1}, ViInt16{SHRT_MIN}}) {
        SCOPED_TRACE(channel);
        ViInt32 status = 99;
        Trace().Clear();
        EXPECT_EQ(Vexlo_QueryChannelStatus(session_, channel, &status), VI_ERROR_INV_PARAMETER);
        EXPECT_TRUE(Trace().Bar0().empty());
        EXPECT_EQ(status, 99);
    }
    ViInt32 status = 99;
    // The second call is the channel's control read, after the PCI_ID read of the entry check.
    Chassis().FailCall(2, VI_ERROR_BERR);
    EXPECT_EQ(Vexlo_QueryChannelStatus(session_, 2, &status), VI_ERROR_BERR);
    EXPECT_EQ(status, 99);
}

// ---- A failing load fails the open ----

struct LoadFailure {
    const char* name;
    Op op;
    // Without a value the fault matches the operation at any offset.
    std::optional<ViBusAddress> offset;
    // How many matching accesses succeed before the one that fails.
    std::uint64_t skip;
    ViStatus status;
    // When set, op, offset and skip are not used; status is still the result expected from the
    // open.
    bool flashStuckBusy;  // instead of the fault: the data flash is busy from the start
};

void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }

// The rows follow the order of the load. Skip 2 on the flash buffer passes the serial number and
// board revision reads and hits the calibration date; skip 2 on the attributes passes manufacturer
// and model and hits the slot. In the last row a warning, a positive status, fails the open just
// as an error does.
const LoadFailure kLoadFailures[] = {
    {"first MODULE_CTRL read", Op::In32, reg::MODULE_CTRL.offset, 0, VI_ERROR_BERR, false},
    {"write lock read", Op::In32, reg::DATA_FLASH_CTRL.offset, 0, VI_ERROR_BERR, false},
    {"write lock write", Op::Out32, reg::DATA_FLASH_CTRL.offset, 0, VI_ERROR_SYSTEM_ERROR, false},
    {"serial number read times out", Op::In32, std::nullopt, 0, VI_ERROR_TMO, true},
    {"calibration date window read", Op::In32, reg::DATA_FLASH_BUFFER.offset, 2, VI_ERROR_BERR, false},
    {"FPGA_REVISION read", Op::In32, reg::FPGA_REVISION.offset, 0, VI_ERROR_BERR, false},
    {"second MODULE_CTRL read", Op::In32, reg::MODULE_CTRL.offset, 1, VI_ERROR_BERR, false},
    {"slot attribute", Op::GetAttribute, std::nullopt, 2, VI_ERROR_NSUP_ATTR, false},
    {"slot attribute warns", Op::GetAttribute, std::nullopt, 2, VI_WARN_UNKNOWN_STATUS, false},
};

class IdentityLoadFailureTest : public IdentityTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(IdentityLoadFailureTest, FailsTheOpenAndLeavesNothingOpen) {
    const LoadFailure& c = GetParam();
    if (c.flashStuckBusy) {
        Module().DataFlash().faults.stuckBusy = true;
    } else {
        Chassis().AddFault(sim::Fault::OnOp(c.op, c.status, c.offset, c.skip));
    }
    // An address that is compared but never dereferenced; unlike a null start value, it also
    // reveals an open that sets the pointer to null on failure.
    ModuleSession* untouched = reinterpret_cast<ModuleSession*>(0x1);
    ModuleSession* s = untouched;
    EXPECT_EQ(Vexlo_Open(rm_, const_cast<ViRsrc>(sim::DEFAULT_RESOURCE), 0, 0, &s), c.status);
    EXPECT_EQ(s, untouched);
    // The load runs after the VISA session to the instrument has been opened, so a failing step
    // has to close it again.
    EXPECT_EQ(Chassis().OpenInstrumentSessionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, IdentityLoadFailureTest, ::testing::ValuesIn(kLoadFailures),
                         [](const auto& p) { return CaseName(p.param.name); });

}  // namespace
}  // namespace vexlo::test
