// Writing the serial number, board revision and calibration date: the date form, the erase-and-program frame
// with its write lock, the fields as stored, and the session's copies after success and after each failure.
#include "core/module_session.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/factory_image.h"
#include "vexlo_sim/flash_presets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using namespace std::string_literals;
using namespace reg::flash_ctrl;
using sim::Op;

// Sets bits 10, 13, 15, 21, 23, 26, 27 and 29. None of them belongs to the lock, command, start or
// count fields, so a read-modify-write that drops or disturbs a foreign bit shows up in the traced
// value.
constexpr ViUInt32 FLASH_CTRL_JUNK = 0x2CA0'A400u;
constexpr ViBusAddress CTRL = reg::DATA_FLASH_CTRL.offset;
constexpr ViBusAddress ADDR = reg::DATA_FLASH_ADDR.offset;

// Opens one session per test and offers two views of the stored texts: the query helpers return
// the copies the session holds, while FlashText reads the simulated flash itself. The tests
// compare both, because a writer has to keep them in step.
class BoardInfoTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        session_ = OpenModule();
        // A fatal assertion in SetUp makes GoogleTest skip the test body, so the tests can use
        // session_ without a null check.
        ASSERT_NE(session_, nullptr);
    }

    // Takes the library's query function as a pointer so that the three texts share one path. A
    // null session means session_. The buffer has the serial number's size for all three, so the
    // other two texts have to fit in it too.
    std::string Query(ViStatus (*query)(ModuleSession*, ViChar*), ModuleSession* s = nullptr) {
        char text[VEXLO_SERIAL_NUMBER_SIZE] = {};
        EXPECT_EQ(query(s != nullptr ? s : session_, text), VI_SUCCESS);
        // strnlen stops at the end of the buffer, so a text without a terminator fails the
        // comparison instead of reading past the array.
        return std::string(text, strnlen(text, sizeof text));
    }
    std::string Serial(ModuleSession* s = nullptr) { return Query(Vexlo_QuerySerialNumber, s); }
    std::string Board(ModuleSession* s = nullptr) { return Query(Vexlo_QueryBoardRevision, s); }
    std::string Date(ModuleSession* s = nullptr) { return Query(Vexlo_QueryCalibrationDate, s); }

    // Builds the string from the byte range, so zero bytes and erased 0xFF bytes stay in it and
    // count in a comparison.
    std::string FlashText(ViUInt32 address, ViUInt32 length) {
        const std::vector<std::uint8_t> b = Module().DataFlash().Bytes(address, length);
        return std::string(b.begin(), b.end());
    }
    // The first two 0x10000-byte sectors: sector 0 holds the serial number and board revision,
    // sector 1 the calibration date.
    std::vector<std::uint8_t> IdentitySectors() { return Module().DataFlash().Bytes(0, 0x20000); }

    // Opens another session on the module, reads the three texts, and closes it.
    struct Texts {
        std::string serial, board, date;
    };
    // Uses a second session while session_ stays open. The new one has no earlier copies, so its
    // texts show what an open makes of the flash contents.
    Texts Reopened() {
        ModuleSession* s = OpenModule();
        Texts t{Serial(s), Board(s), Date(s)};
        EXPECT_EQ(Vexlo_Close(s), VI_SUCCESS);
        return t;
    }
};

// ---- The date form ----

struct DateCase {
    const char* name;
    const char* text;
    bool accepted;
    // A std::string rather than a C string, because a stored field can contain a zero byte.
    std::string stored;  // the 8 bytes of the field when accepted
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of DateCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

// The accepted form is a four-character year from 2000 to 2100, a two-character month from 1 to 12
// and a day from 1 to 31, whatever the month. "2014021" thus reads as 2014, 02 and 1, and its
// eighth stored byte is zero. That row needs the s suffix: a plain literal would end at the zero
// byte and compare seven bytes with eight.
const DateCase kDateCases[] = {
    // accepted, stored as given
    {"20140227", "20140227", true, "20140227"},
    {"year 2000", "20000101", true, "20000101"},
    {"year 2100", "21001231", true, "21001231"},
    {"day 31 in April", "20140431", true, "20140431"},
    {"day 31 in February", "20140231", true, "20140231"},
    {"day 30 in February", "20140230", true, "20140230"},
    {"seven digits, a one-digit day", "2014021", true, "2014021\0"s},
    {"trailing characters", "20140227ab", true, "20140227"},
    {"white space before month and day", "2014 2 3", true, "2014 2 3"},
    // refused
    {"year 1999", "19991231", false, ""},
    {"year 2101", "21010101", false, ""},
    {"month 0", "20140027", false, ""},
    {"month 13", "20141327", false, ""},
    {"day 0", "20140200", false, ""},
    {"day 32", "20140232", false, ""},
    {"no day", "201402", false, ""},
    {"empty", "", false, ""},
    {"letters", "abcdefgh", false, ""},
    {"negative month", "2014-2-3", false, ""},
};

class DateFormTest : public BoardInfoTest, public ::testing::WithParamInterface<DateCase> {};

// Runs each text through both writers, since they share the date rule. The serial number is valid
// in every case, which leaves the date as the only ground for a refusal.
TEST_P(DateFormTest, BoardRevisionAndCalibrationDate) {
    const DateCase& c = GetParam();
    const std::vector<std::uint8_t> before = IdentitySectors();
    const std::string oldSerial = Serial();
    const std::string oldBoard = Board();
    const std::string oldDate = Date();

    // Cleared after the snapshots and queries, so the trace holds only what the two writers do.
    Trace().Clear();
    EXPECT_EQ(Vexlo_ConfigBoardInformation(session_, "SN-DATE", c.text),
              c.accepted ? VI_SUCCESS : VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_ConfigCalibrationDate(session_, c.text), c.accepted ? VI_SUCCESS : VI_ERROR_INV_PARAMETER);
    if (!c.accepted) {
        EXPECT_TRUE(Trace().Bar0().empty());  // refused before the flash is touched
        EXPECT_EQ(IdentitySectors(), before);
        EXPECT_EQ(Serial(), oldSerial);
        EXPECT_EQ(Board(), oldBoard);
        EXPECT_EQ(Date(), oldDate);
        return;
    }
    EXPECT_EQ(FlashText(sim::BOARD_REVISION_ADDRESS, 8), c.stored);
    EXPECT_EQ(FlashText(sim::CALIBRATION_DATE_ADDRESS, 8), c.stored);
    // Cuts the field at its first zero byte: "2014021\0" becomes "2014021". With eight digits find
    // returns npos and substr keeps the whole string.
    const std::string text = c.stored.substr(0, c.stored.find('\0'));
    EXPECT_EQ(Board(), text);
    EXPECT_EQ(Date(), text);
    const Texts again = Reopened();
    EXPECT_EQ(again.board, text);
    EXPECT_EQ(again.date, text);
}

// GoogleTest allows only letters, digits and underscores in a test name, and the case names
// contain spaces, so they go through CaseName.
INSTANTIATE_TEST_SUITE_P(Forms, DateFormTest, ::testing::ValuesIn(kDateCases),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(BoardInfoTest, Day31IsAcceptedInEveryMonth) {
    for (int month = 1; month <= 12; ++month) {
        char text[16];
        // Gives eight characters, for example "20240231" for February, which is accepted and
        // stored although no such day exists.
        std::snprintf(text, sizeof text, "2024%02d31", month);
        EXPECT_EQ(Vexlo_ConfigCalibrationDate(session_, text), VI_SUCCESS) << text;
        EXPECT_EQ(Date(), text);
    }
}

// ---- The frame and the stored fields ----

TEST_F(BoardInfoTest, BoardInformationUnlocksErasesSectorZeroProgramsBothFieldsAndLocks) {
    // Starts from a locked register with foreign bits set, so the first write can be compared
    // exactly: it must equal the junk alone.
    Module().Poke(reg::DATA_FLASH_CTRL, FLASH_CTRL_JUNK | FLASH_WRITE_LOCK.mask);
    Trace().Clear();
    ASSERT_EQ(Vexlo_ConfigBoardInformation(session_, "SN-12345", "20250102"), VI_SUCCESS);

    const std::vector<sim::Access> ctrl = Trace().At(CTRL);
    // Four entries are the least that keep the unlock pair at the front and the relock pair at the
    // back apart.
    ASSERT_GE(ctrl.size(), 4u);
    EXPECT_EQ(ctrl.front().op, Op::In32);
    EXPECT_EQ(ctrl[1].op, Op::Out32);
    EXPECT_EQ(ctrl[1].value, FLASH_CTRL_JUNK);  // only the lock cleared
    // Covers everything between the first read and the last write, including the read that begins
    // the relock. The lock has to stay clear for all of it, or the flash would refuse the erase or
    // a program.
    for (std::size_t i = 1; i + 1 < ctrl.size(); ++i) {
        EXPECT_EQ(ctrl[i].value & FLASH_CTRL_JUNK, FLASH_CTRL_JUNK) << sim::Describe(ctrl[i]);
        EXPECT_FALSE(FLASH_WRITE_LOCK.IsSet(ctrl[i].value)) << sim::Describe(ctrl[i]);
    }
    // The relock is a read-modify-write of its own, so it picks up the bits the flash operations
    // left in the register.
    EXPECT_EQ(ctrl[ctrl.size() - 2].op, Op::In32);
    EXPECT_EQ(ctrl.back().op, Op::Out32);
    EXPECT_TRUE(FLASH_WRITE_LOCK.IsSet(ctrl.back().value));

    // One erase at 0, then programs of 20 bytes at 0 and 8 bytes at 0x20.
    std::vector<std::pair<ViUInt32, ViUInt32>> commands;  // (command bits and count, address)
    // Remembers the latest command so that it can be paired with the address write that follows
    // it. The write that sets FLASH_START repeats the command and is left out.
    ViUInt32 command = 0;
    for (const sim::Access& a : Trace().Bar0Writes()) {
        if (a.offset == CTRL && (a.value & (FLASH_ERASE.mask | FLASH_WRITE.mask)) != 0 && !FLASH_START.IsSet(a.value)) {
            // Drops the foreign bits. The erase is expected with a count of zero because the
            // register started with none and an erase does not set one.
            command = a.value & (FLASH_ERASE.mask | FLASH_WRITE.mask | FLASH_COUNT.mask);
        }
        if (a.offset == ADDR) commands.emplace_back(command, static_cast<ViUInt32>(a.value));
    }
    // One erase has to serve both fields, as they share sector 0: a second erase before the
    // revision would wipe the serial number just programmed.
    EXPECT_EQ(commands, (std::vector<std::pair<ViUInt32, ViUInt32>>{
                            {FLASH_ERASE.mask, 0x0}, {FLASH_WRITE.mask | 20u, 0x0}, {FLASH_WRITE.mask | 8u, 0x20}}));

    // The 0x28 bytes are the 20-byte serial field (8 characters and 12 zeros), 12 bytes still
    // erased up to 0x20, and the 8-byte revision.
    EXPECT_EQ(FlashText(0, 0x28), "SN-12345"s + std::string(12, '\0') + std::string(12, '\xFF') + "20250102");
    // 0x28 + 0xFFD8 = 0x10000, the end of sector 0.
    EXPECT_EQ(Module().DataFlash().Bytes(0x28, 0xFFD8), std::vector<std::uint8_t>(0xFFD8, 0xFF));  // rest erased
    EXPECT_EQ(FlashText(sim::CALIBRATION_DATE_ADDRESS, 8), sim::FACTORY_CALIBRATION_DATE);  // sector 1 untouched
}

TEST_F(BoardInfoTest, CalibrationDateErasesSectorOneOnly) {
    // Sectors 0 and 2 are the neighbours of the erased sector, so a wrong sector number or too
    // wide an erase would change one of them.
    const std::vector<std::uint8_t> sector0 = Module().DataFlash().Bytes(0, 0x10000);
    const std::vector<std::uint8_t> sector2 = Module().DataFlash().Bytes(0x20000, 0x10000);
    Trace().Clear();
    ASSERT_EQ(Vexlo_ConfigCalibrationDate(session_, "20250707"), VI_SUCCESS);
    std::vector<ViUInt32> addresses;
    for (const sim::Access& a : Trace().At(ADDR)) addresses.push_back(a.value);
    // Two address writes with the same value: the erase of sector 1, then the program at its first
    // byte.
    EXPECT_EQ(addresses, (std::vector<ViUInt32>{0x10000, 0x10000}));
    // The ninth byte is still erased, so the program stopped after the eight digits.
    EXPECT_EQ(FlashText(0x10000, 9), "20250707\xFF"s);
    EXPECT_EQ(Module().DataFlash().Bytes(0, 0x10000), sector0);
    EXPECT_EQ(Module().DataFlash().Bytes(0x20000, 0x10000), sector2);
    EXPECT_TRUE(FLASH_WRITE_LOCK.IsSet(Module().Peek(reg::DATA_FLASH_CTRL)));
}

TEST_F(BoardInfoTest, SerialNumbersAreStoredUpTo20CharactersZeroPadded) {
    struct Case {
        const char* name;
        const char* serial;
        std::string field;  // the 20 bytes stored
        std::string query;
    };
    const Case cases[] = {
        {"short", "AB-1", "AB-1"s + std::string(16, '\0'), "AB-1"},
        {"exactly 20", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"longer than 20", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"empty", "", std::string(20, '\0'), ""},
        // not checked when written: the next open shows the default
        {"unprintable", "AB\tC", "AB\tC"s + std::string(16, '\0'), "AB\tC"},
    };
    // The cases rewrite the same field in turn, so a short serial number after a long one also
    // shows that nothing of the old text remains.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Vexlo_ConfigBoardInformation(session_, c.serial, "20250102"), VI_SUCCESS);
        EXPECT_EQ(FlashText(0, 20), c.field);
        EXPECT_EQ(Serial(), c.query);
        // A 20-character serial number fills its field without a terminator, so the session's copy
        // needs a zero at index 20.
        EXPECT_EQ(session_->serialNumber[20], '\0');
        EXPECT_EQ(Reopened().serial, std::string(c.name) == "unprintable" ? "--------------------" : c.query);
    }
}

TEST_F(BoardInfoTest, OtherSessionsKeepTheirCopiesUntilReopened) {
    // Opened before the writes, so it holds the factory texts. A writer updates the copies of the
    // session it is called with and no others.
    ModuleSession* other = OpenModule();
    ASSERT_NE(other, nullptr);
    const std::string oldSerial = Serial(other);
    ASSERT_EQ(Vexlo_ConfigBoardInformation(session_, "NEW-SERIAL", "20250102"), VI_SUCCESS);
    ASSERT_EQ(Vexlo_ConfigCalibrationDate(session_, "20250103"), VI_SUCCESS);
    EXPECT_EQ(Serial(), "NEW-SERIAL");
    EXPECT_EQ(Board(), "20250102");
    EXPECT_EQ(Date(), "20250103");
    EXPECT_EQ(Serial(other), oldSerial);
    EXPECT_EQ(Board(other), sim::FACTORY_BOARD_REVISION);
    EXPECT_EQ(Date(other), sim::FACTORY_CALIBRATION_DATE);
    EXPECT_EQ(Vexlo_Close(other), VI_SUCCESS);
}

// ---- Refusals ----

TEST_F(BoardInfoTest, NullTextsAndBadHandlesAreRefusedBeforeAnyWrite) {
    Trace().Clear();
    EXPECT_EQ(Vexlo_ConfigBoardInformation(session_, nullptr, "20250102"), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_ConfigBoardInformation(session_, "SN", nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_ConfigCalibrationDate(session_, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_ConfigBoardInformation(nullptr, "SN", "20250102"), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_ConfigCalibrationDate(nullptr, "20250102"), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
    // The entry checks come before the argument checks.
    const ViUInt32 tag = session_->pciId;
    // Makes the handle unrecognisable. The next two calls pass null texts as well, so
    // VI_ERROR_INV_OBJECT can only come out if the handle is checked first.
    session_->pciId = 0;
    EXPECT_EQ(Vexlo_ConfigBoardInformation(session_, nullptr, nullptr), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(Vexlo_ConfigCalibrationDate(session_, nullptr), VI_ERROR_INV_OBJECT);
    // Has to be restored before the next calls, which would otherwise stop at the handle check and
    // not reach the connection check.
    session_->pciId = tag;
    // A PCI read from a device that no longer answers returns all ones, which the library reports
    // as a lost connection.
    Module().OverridePciId(0xFFFF'FFFFu);
    EXPECT_EQ(Vexlo_ConfigBoardInformation(session_, "SN", "20250102"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(Vexlo_ConfigCalibrationDate(session_, "20250102"), VI_ERROR_CONN_LOST);
    Module().OverridePciId(std::nullopt);
    // The trace has run since the start of the test, so this covers every refusal above. It looks
    // at writes only; reads are allowed here.
    EXPECT_TRUE(Trace().Bar0Writes().empty());
}

// ---- Failures: the lock comes back, the session copies follow the programs that succeeded ----

enum class Writer { BoardInformation, CalibrationDate };

// One failing step of a writer and the state expected after it. With flashFault set, op, offset
// and skip do not place a fault.
struct WriteFailure {
    const char* name;
    Writer writer;
    Op op;
    ViBusAddress offset;
    std::uint64_t skip;   // matching accesses after the writer's entry check that pass first
    bool flashFault;      // instead of an access fault: the data flash never acknowledges
    // Serves twice: it is the status the access fault injects and the status the writer has to
    // return.
    ViStatus want;
    bool locked;          // FLASH_WRITE_LOCK set afterwards
    bool serialNew, boardNew, dateNew;  // the session holds the new text
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

// The skip counts follow from the sequence. ADDR is written once per operation: for the board, 0
// is the erase, 1 the serial number and 2 the revision. CTRL is written once to unlock and three
// times per operation (command, start, end). The board's three operations make 1 + 3 * 3 = 10
// writes before the relock, the date's two make 1 + 3 * 2 = 7.
const WriteFailure kWriteFailures[] = {
    // unlocking fails: nothing else happens
    {"board: unlock read", Writer::BoardInformation, Op::In32, CTRL, 0, false, VI_ERROR_BERR, true, false, false,
     false},
    {"board: unlock write", Writer::BoardInformation, Op::Out32, CTRL, 0, false, VI_ERROR_BERR, true, false, false,
     false},
    {"date: unlock write", Writer::CalibrationDate, Op::Out32, CTRL, 0, false, VI_ERROR_BERR, true, false, false,
     false},
    // a step fails after unlocking: the lock is set again, the copies follow the programs done
    {"board: erase not acknowledged", Writer::BoardInformation, Op::In32, CTRL, 0, true, VI_ERROR_TMO, true, false,
     false, false},
    {"board: serial program fails", Writer::BoardInformation, Op::Out32, ADDR, 1, false, VI_ERROR_BERR, true, false,
     false, false},
    {"board: revision program fails", Writer::BoardInformation, Op::Out32, ADDR, 2, false, VI_ERROR_BERR, true, true,
     false, false},
    {"date: erase address write", Writer::CalibrationDate, Op::Out32, ADDR, 0, false, VI_ERROR_BERR, true, false,
     false, false},
    {"date: program fails", Writer::CalibrationDate, Op::Out32, ADDR, 1, false, VI_ERROR_BERR, true, false, false,
     false},
    // the lock's own failure is the result, even after the steps succeeded
    {"board: relock write", Writer::BoardInformation, Op::Out32, CTRL, 10, false, VI_ERROR_SYSTEM_ERROR, false, true,
     true, false},
    {"date: relock write", Writer::CalibrationDate, Op::Out32, CTRL, 7, false, VI_ERROR_SYSTEM_ERROR, false, false,
     false, true},
};

class BoardInfoFailureTest : public BoardInfoTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(BoardInfoFailureTest, SetsTheLockAgainAndKeepsTheCopiesOfWhatWasProgrammed) {
    const WriteFailure& c = GetParam();
    const std::string oldSerial = Serial();
    const std::string oldBoard = Board();
    const std::string oldDate = Date();
    if (c.flashFault) {
        Module().DataFlash().faults.neverAcknowledge = true;
    } else {
        // Added after the queries above, right before the writer runs, so that skip counts the
        // writer's accesses.
        Chassis().AddFault(sim::Fault::OnOp(c.op, c.want, c.offset, c.skip));
    }
    Trace().Clear();
    const ViStatus st = c.writer == Writer::BoardInformation
                            ? Vexlo_ConfigBoardInformation(session_, "SN-NEW", "20250102")
                            : Vexlo_ConfigCalibrationDate(session_, "20250103");
    EXPECT_EQ(st, c.want);
    // A failed unlock also leaves the lock set, because the register keeps the state it had before
    // the call.
    EXPECT_EQ(FLASH_WRITE_LOCK.IsSet(Module().Peek(reg::DATA_FLASH_CTRL)), c.locked);
    EXPECT_EQ(Serial(), c.serialNew ? "SN-NEW" : oldSerial);
    EXPECT_EQ(Board(), c.boardNew ? "20250102" : oldBoard);
    EXPECT_EQ(Date(), c.dateNew ? "20250103" : oldDate);
    const std::vector<sim::Access> ctrl = Trace().At(CTRL);
    // Picks out the failed unlocks, where the failing access has to be the last one. The
    // flashFault test is needed because the unacknowledged erase also has offset CTRL and skip 0.
    // The relock failures match neither branch, as their last write did not take effect.
    if (c.skip == 0 && c.offset == CTRL && !c.flashFault) {
        EXPECT_EQ(Trace().Bar0().back().status, c.want) << "nothing after a failed unlock";
    } else if (c.locked) {
        ASSERT_FALSE(ctrl.empty());
        EXPECT_EQ(ctrl.back().op, Op::Out32);
        EXPECT_TRUE(FLASH_WRITE_LOCK.IsSet(ctrl.back().value));  // the last access of all sets the lock
        EXPECT_EQ(Trace().Bar0().back().offset, CTRL);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, BoardInfoFailureTest, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(BoardInfoTest, ASerialProgrammedBeforeAFailureShowsOnReopenWithTheRevisionErased) {
    // The board revision's program fails.
    Chassis().AddFault(sim::Fault::OnOp(Op::Out32, VI_ERROR_BERR, ADDR, 2));
    // The erase and the serial number's program succeed before the third address write fails, so
    // the flash holds the new serial number and an erased revision.
    EXPECT_EQ(Vexlo_ConfigBoardInformation(session_, "SN-HALF", "20250102"), VI_ERROR_BERR);
    EXPECT_EQ(Serial(), "SN-HALF");
    // The session still shows the old revision although the flash has lost it; the copy changes
    // only after a successful program.
    EXPECT_EQ(Board(), sim::FACTORY_BOARD_REVISION);
    const Texts again = Reopened();
    EXPECT_EQ(again.serial, "SN-HALF");
    // The eight erased bytes are 0xFF, not printable text, so the open shows the default of eight
    // hyphens.
    EXPECT_EQ(again.board, "--------");
}

}  // namespace
}  // namespace vexlo::test
