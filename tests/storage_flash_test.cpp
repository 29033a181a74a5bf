// The flash handshake at register level, against the simulated flash: the exchanges of erase, read and program
// with the exact control words, the byte count, the bits every operation keeps, the clean-up of each failing
// step, the time-outs, and the pauses on the virtual clock.
#include "storage/flash.h"
#include "support/flash_pauses.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/factory_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using namespace reg::flash_ctrl;
using sim::Op;

constexpr ViUInt32 JUNK = 0x2CA0'A400u;  // foreign bits of a control register: 10, 13, 15, 21, 23, 26, 27, 29
constexpr ViUInt32 JUNK_COUNT = 0x5Au;   // a stale byte count in bits 0-7
constexpr ViUInt32 COUNT_256 = 0x100u;   // a count of 256: bits 0-7 zero, bit 8 set

// One millisecond in seconds, the unit of the virtual clock and of the trace times.
constexpr double MS = 0.001;
constexpr double CLOCK_SLACK = 50e-6;  // a pause on the virtual clock overshoots by a few clock steps

// One expected register access. The value is what a read returned or what a write carried.
struct Row {
    Op op;
    ViBusAddress offset;
    ViUInt32 value;
};

// Formats a trace one access per line for failure messages.
std::string Rows(const std::vector<sim::Access>& t) {
    std::string out;
    for (const sim::Access& a : t) out += sim::Describe(a) + "\n";
    return out;
}

// The register offsets of one flash, so that a test can run the same exchange on both devices. The
// window is the 256-byte buffer of 64 words through which data passes.
struct Device {
    const char* name;
    FlashDevice device;
    ViBusAddress ctrl;
    ViBusAddress addr;
    ViBusAddress window;
    ViUInt32 erasedAddress;  // a block that is erased in the factory contents
};

const Device kData{"data flash", FlashDevice::DataFlash, reg::DATA_FLASH_CTRL.offset, reg::DATA_FLASH_ADDR.offset,
                   reg::DATA_FLASH_BUFFER.offset, 0x30010};
const Device kFpga{"FPGA flash", FlashDevice::FpgaFlash, reg::FPGA_FLASH_CTRL.offset, reg::FPGA_FLASH_ADDR.offset,
                   reg::FPGA_FLASH_BUFFER.offset, 0x1000};
// Copies the two objects above, so it has to stay below them: initialization within a file runs
// from top to bottom.
const Device kDevices[] = {kData, kFpga};

// Puts the first byte in the lowest bits: 0x31, 0x32, 0x33, 0x34 give 0x34333231. The casts come
// before the shifts because a byte promotes to int, where shifting 0x80 by 24 would reach the sign
// bit.
ViUInt32 WordOf(const std::uint8_t* bytes) {
    return static_cast<ViUInt32>(bytes[0]) | static_cast<ViUInt32>(bytes[1]) << 8 |
           static_cast<ViUInt32>(bytes[2]) << 16 | static_cast<ViUInt32>(bytes[3]) << 24;
}

// Calls the flash functions with a plain VISA session and no module session, so the trace holds
// nothing but the handshake.
class FlashTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(viOpen(rm_, sim::DEFAULT_RESOURCE, 0, 0, &vi_), VI_SUCCESS);
        // Busy times that make the number of completion polls exact: a read and a program are done within the
        // first 1 ms pause, an erase within the fourth 10 ms pause.
        for (sim::FlashController* f : {&Module().DataFlash(), &Module().FpgaFlash()}) {
            // With the erase at 35 ms, the completion polls at about 0, 10, 20 and 30 ms find the
            // flash busy and the one at 40 ms finds it idle. The exchanges below rely on these
            // counts.
            f->timings = sim::FlashTimings{30e-6, 400e-6, 0.035};
        }
    }

    sim::FlashController& Flash(const Device& d) {
        return d.device == FlashDevice::DataFlash ? Module().DataFlash() : Module().FpgaFlash();
    }

    // Compares the whole BAR0 trace with the expected list: operation, offset and value, in order.
    // The size is compared first, so the loop cannot run past either list. A mismatch gives one
    // failure with both lists in full, as a missing access would shift all later rows.
    void ExpectExchange(const std::vector<Row>& want) {
        const std::vector<sim::Access> t = Trace().Bar0();
        bool same = t.size() == want.size();
        for (std::size_t i = 0; same && i < t.size(); ++i) {
            same = t[i].op == want[i].op && t[i].offset == want[i].offset && t[i].value == want[i].value;
        }
        std::string wanted;
        for (const Row& r : want) {
            // The name can be null for an offset without a register name, and passing null to %s
            // is undefined, hence the question mark.
            const char* name = Module().RegisterName(r.offset);
            char line[96];
            std::snprintf(line, sizeof line, "%s %s = 0x%08X\n", sim::OpName(r.op), name != nullptr ? name : "?",
                          static_cast<unsigned>(r.value));
            wanted += line;
        }
        EXPECT_TRUE(same) << "got:\n" << Rows(t) << "want:\n" << wanted;
    }

    ViSession vi_ = 0;
};

// ---- The exchanges, on both devices ----

TEST_F(FlashTest, EraseExchangeKeepsForeignBitsAndPollsEvery10ms) {
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        // Sector 3 of the data flash starts at 3 * 0x10000 = 0x30000, sector 1024 of the FPGA
        // flash at 1024 * 0x1000 = 0x400000.
        const ViUInt32 sector = d.device == FlashDevice::DataFlash ? 3u : 1024u;
        const ViUInt32 address = sector * GeometryOf(d.device).sectorSize;
        // The stale count is part of the expected words because an erase has no length and leaves
        // bits 0-7 alone.
        const ViUInt32 v = JUNK | JUNK_COUNT;
        Module().Poke(d.ctrl, v);
        // Puts a byte into the sector first, so that the final check cannot pass on a sector that
        // was blank from the start.
        Flash(d).Store(address + 100, "x", 1);
        Trace().Clear();
        ASSERT_EQ(EraseFlashSector(vi_, d.device, sector), VI_SUCCESS);
        // Command, address and start go out as separate writes, then the start is acknowledged by
        // FLASH_BUSY. The end write is the last word read with command and start cleared, which is
        // why it still carries FLASH_BUSY.
        ExpectExchange({
            {Op::In32, d.ctrl, v},
            {Op::Out32, d.ctrl, v | FLASH_ERASE.mask},
            {Op::Out32, d.addr, address},
            {Op::Out32, d.ctrl, v | FLASH_ERASE.mask | FLASH_START.mask},
            {Op::In32, d.ctrl, v | FLASH_ERASE.mask | FLASH_START.mask | FLASH_BUSY.mask},  // acknowledged
            {Op::Out32, d.ctrl, v | FLASH_BUSY.mask},  // the request ended, FLASH_BUSY as last seen
            {Op::In32, d.ctrl, v | FLASH_BUSY.mask},
            {Op::In32, d.ctrl, v | FLASH_BUSY.mask},
            {Op::In32, d.ctrl, v | FLASH_BUSY.mask},
            {Op::In32, d.ctrl, v | FLASH_BUSY.mask},
            {Op::In32, d.ctrl, v},
        });
        const std::vector<sim::Access> t = Trace().Bar0();
        ASSERT_EQ(t.size(), 11u);
        // Entries 6 to 10 are the five completion reads, so these are the four pauses between
        // them.
        for (std::size_t i = 6; i < 10; ++i) {
            EXPECT_GE(t[i + 1].time - t[i].time, 10 * MS);
            EXPECT_LT(t[i + 1].time - t[i].time, 10 * MS + CLOCK_SLACK);
        }
        EXPECT_TRUE(Flash(d).SectorErased(sector));
    }
}

TEST_F(FlashTest, ReadExchangeFillsTheDestinationFromTheWindow) {
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        const ViUInt32 address = d.device == FlashDevice::DataFlash ? sim::CALIBRATION_BLOCK_ADDRESS
                                                                    : sim::FPGA_IMAGE_REGION_ADDRESS + 0x100;
        // Taken from the simulated flash directly, so the expected data does not depend on the
        // read under test.
        const std::vector<std::uint8_t> stored = Flash(d).Bytes(address, 256);
        const ViUInt32 v = JUNK | JUNK_COUNT;
        Module().Poke(d.ctrl, v);
        Trace().Clear();
        std::uint8_t back[256] = {};
        ASSERT_EQ(ReadFlashBlock(vi_, d.device, address, 256, back), VI_SUCCESS);
        // The count replaces the stale 0x5A: 256 does not fit in bits 0-7, so they become zero and
        // bit 8 is set.
        const ViUInt32 counted = JUNK | COUNT_256;
        std::vector<Row> want{
            {Op::In32, d.ctrl, v},
            {Op::Out32, d.ctrl, counted | FLASH_READ.mask},
            {Op::Out32, d.addr, address},
            {Op::Out32, d.ctrl, counted | FLASH_READ.mask | FLASH_START.mask},
            {Op::In32, d.ctrl, counted | FLASH_READ.mask | FLASH_START.mask | FLASH_BUSY.mask},
            {Op::Out32, d.ctrl, counted | FLASH_BUSY.mask},
            {Op::In32, d.ctrl, counted | FLASH_BUSY.mask},  // still reading: 1 ms
            {Op::In32, d.ctrl, counted},
        };
        // The window is read only after the flash is idle; earlier it would not yet hold the
        // block. Each word is compared with the four stored bytes it stands for.
        for (unsigned k = 0; k < 64; ++k) want.push_back({Op::In32, d.window + 4 * k, WordOf(&stored[4 * k])});
        ExpectExchange(want);
        EXPECT_EQ(std::memcmp(back, stored.data(), 256), 0);
        const std::vector<sim::Access> t = Trace().Bar0();
        ASSERT_GT(t.size(), 7u);
        // Entry 6 is the completion read that finds the flash busy and entry 7 the one that finds
        // it idle.
        EXPECT_GE(t[7].time - t[6].time, MS);
    }
}

TEST_F(FlashTest, ProgramOf8BytesWritesTheWholeWindowAndCounts8) {
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        // Includes a zero byte and bytes with the top bit set, so a text copy or a sign extension
        // would be noticed.
        const std::uint8_t data[8] = {0x31, 0x32, 0x33, 0x34, 0xA5, 0x00, 0x7F, 0x80};
        const ViUInt32 v = JUNK | JUNK_COUNT;
        Module().Poke(d.ctrl, v);
        Trace().Clear();
        ASSERT_EQ(WriteFlashBlock(vi_, d.device, d.erasedAddress, data, 8), VI_SUCCESS);
        const ViUInt32 counted = JUNK | 8u;
        // The command word goes out before the window is filled, and the address and start follow
        // only after the window has been written and read back.
        std::vector<Row> want{{Op::In32, d.ctrl, v}, {Op::Out32, d.ctrl, counted | FLASH_WRITE.mask}};
        const ViUInt32 words[2] = {WordOf(data), WordOf(data + 4)};
        // All 64 words are written even for 8 bytes: the first two carry data and the other 62 are
        // zero.
        for (unsigned k = 0; k < 64; ++k) want.push_back({Op::Out32, d.window + 4 * k, k < 2 ? words[k] : 0u});
        for (unsigned k = 0; k < 64; ++k) want.push_back({Op::In32, d.window + 4 * k, k < 2 ? words[k] : 0u});
        want.insert(want.end(), {
                                    {Op::Out32, d.addr, d.erasedAddress},
                                    {Op::Out32, d.ctrl, counted | FLASH_WRITE.mask | FLASH_START.mask},
                                    {Op::In32, d.ctrl, counted | FLASH_WRITE.mask | FLASH_START.mask | FLASH_BUSY.mask},
                                    {Op::Out32, d.ctrl, counted | FLASH_BUSY.mask},
                                    {Op::In32, d.ctrl, counted | FLASH_BUSY.mask},
                                    {Op::In32, d.ctrl, counted},
                                });
        ExpectExchange(want);
        // 1 ms after each word written to the window.
        const std::vector<sim::Access> t = Trace().Bar0();
        ASSERT_EQ(t.size(), want.size());
        // Entries 2 to 65 are the window writes. The last gap runs to the first read-back at entry
        // 66, so the pause follows the final word too.
        for (std::size_t i = 2; i < 66; ++i) {
            EXPECT_GE(t[i + 1].time - t[i].time, MS) << i;
            EXPECT_LT(t[i + 1].time - t[i].time, MS + CLOCK_SLACK) << i;
        }
        // Only the counted bytes reach the flash, although the window holds zeros after them.
        const std::vector<std::uint8_t> stored = Flash(d).Bytes(d.erasedAddress, 9);
        EXPECT_EQ(std::memcmp(stored.data(), data, 8), 0);
        // The ninth byte would be zero if the flash had programmed the window beyond the count.
        EXPECT_EQ(stored[8], 0xFF);
    }
}

// A short count changes only bits 0-7, so bit 8 from the first program stays: a later count of 8
// appears as 0x108. The data comparisons show that the short operations still work with that bit
// set.
TEST_F(FlashTest, ACountOf256LeavesBit8SetForLaterOperations) {
    std::uint8_t block[256];
    for (unsigned i = 0; i < 256; ++i) block[i] = static_cast<std::uint8_t>(255 - i);
    Module().Poke(kFpga.ctrl, JUNK);
    Trace().Clear();
    ASSERT_EQ(WriteFlashBlock(vi_, FlashDevice::FpgaFlash, 0x2000, block, 256), VI_SUCCESS);
    std::uint8_t back[8] = {};
    ASSERT_EQ(ReadFlashBlock(vi_, FlashDevice::FpgaFlash, 0x2000, 8, back), VI_SUCCESS);
    ASSERT_EQ(WriteFlashBlock(vi_, FlashDevice::FpgaFlash, 0x2100, block, 8), VI_SUCCESS);
    ASSERT_EQ(EraseFlashSector(vi_, FlashDevice::FpgaFlash, 3), VI_SUCCESS);

    // The command writes of the four operations, in order.
    std::vector<ViUInt32> commands;
    for (const sim::Access& a : Trace().At(kFpga.ctrl)) {
        // Keeps one write per operation: the end write has no command bit left, and the start
        // write is excluded by FLASH_START.
        if (a.op == Op::Out32 && (a.value & (FLASH_READ.mask | FLASH_WRITE.mask | FLASH_ERASE.mask)) != 0 &&
            !FLASH_START.IsSet(a.value)) {
            commands.push_back(a.value);
        }
    }
    EXPECT_EQ(commands, (std::vector<ViUInt32>{
                            JUNK | COUNT_256 | FLASH_WRITE.mask,
                            JUNK | COUNT_256 | 8u | FLASH_READ.mask,
                            JUNK | COUNT_256 | 8u | FLASH_WRITE.mask,
                            JUNK | COUNT_256 | 8u | FLASH_ERASE.mask,  // an erase keeps the count as it finds it
                        }));
    // Beyond the command words, every control write of the four operations has to carry the bit,
    // the start and end writes included.
    for (const sim::Access& a : Trace().At(kFpga.ctrl)) {
        if (a.op == Op::Out32) {
            EXPECT_TRUE((a.value & COUNT_256) != 0) << sim::Describe(a);
        }
    }
    EXPECT_EQ(std::memcmp(back, block, 8), 0);
    // The block counts down from 255, so its last byte is 0. An erased byte would read 0xFF, so
    // this shows that all 256 bytes were programmed. The erase of sector 3 starts at 0x3000 and
    // does not reach it.
    EXPECT_EQ(Module().FpgaFlash().Bytes(0x20FF, 1)[0], 0x00);  // the 256th byte of the first program
}

// The flash functions neither clear the lock nor report it: the handshake completes and the call
// returns VI_SUCCESS even when the flash ignored the command. Unlocking beforehand is therefore up
// to the caller.
TEST_F(FlashTest, EveryOperationKeepsTheWriteLockAsItFindsIt) {
    const ViUInt32 locked = JUNK | JUNK_COUNT | FLASH_WRITE_LOCK.mask;
    std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The bytes at the target of the refused program, compared at the end to show that neither the
    // program nor the erase of sector 3 changed them.
    const auto refusedBefore = Module().DataFlash().Bytes(kData.erasedAddress, 8);
    const struct {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer; the session
        // and the buffer come in as arguments.
        ViStatus (*run)(ViSession, std::uint8_t*);
    } ops[] = {
        {"read", [](ViSession vi, std::uint8_t* b) { return ReadFlashBlock(vi, FlashDevice::DataFlash, 0, 8, b); }},
        {"program",
         [](ViSession vi, std::uint8_t* b) { return WriteFlashBlock(vi, FlashDevice::DataFlash, 0x30010, b, 8); }},
        {"erase", [](ViSession vi, std::uint8_t*) { return EraseFlashSector(vi, FlashDevice::DataFlash, 3); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        // Set again for each operation, so that one which cleared the lock could not affect the
        // next.
        Module().Poke(kData.ctrl, locked);
        Trace().Clear();
        EXPECT_EQ(op.run(vi_, bytes), VI_SUCCESS);
        // Checks reads as well as writes, so the lock may not drop even for a moment during the
        // operation.
        for (const sim::Access& a : Trace().At(kData.ctrl)) {
            EXPECT_TRUE(FLASH_WRITE_LOCK.IsSet(a.value)) << sim::Describe(a);
            EXPECT_EQ(a.value & JUNK, JUNK) << sim::Describe(a);
        }
        EXPECT_TRUE(FLASH_WRITE_LOCK.IsSet(Module().Peek(reg::DATA_FLASH_CTRL)));
    }
    // The locked flash refused the program and the erase, and said so.
    ASSERT_EQ(Module().Violations().size(), 2u);
    for (const std::string& v : Module().Violations()) EXPECT_NE(v.find("FLASH_WRITE_LOCK"), std::string::npos) << v;
    Module().ClearViolations();
    EXPECT_EQ(Module().DataFlash().Bytes(kData.erasedAddress, 8), refusedBefore);
}

TEST_F(FlashTest, SetFlashWriteLockChangesOnlyBit24) {
    Module().Poke(kData.ctrl, JUNK | JUNK_COUNT);
    Trace().Clear();
    ASSERT_EQ(SetFlashWriteLock(vi_, true), VI_SUCCESS);
    ASSERT_EQ(SetFlashWriteLock(vi_, false), VI_SUCCESS);
    // Each call is one read and one write, and the second call ends at the word the first one
    // started from.
    ExpectExchange({{Op::In32, kData.ctrl, JUNK | JUNK_COUNT},
                    {Op::Out32, kData.ctrl, JUNK | JUNK_COUNT | FLASH_WRITE_LOCK.mask},
                    {Op::In32, kData.ctrl, JUNK | JUNK_COUNT | FLASH_WRITE_LOCK.mask},
                    {Op::Out32, kData.ctrl, JUNK | JUNK_COUNT}});

    // The first call is the register read. Without its value the other bits are unknown, so no
    // write may follow.
    Chassis().FailCall(1, VI_ERROR_BERR);
    Trace().Clear();
    EXPECT_EQ(SetFlashWriteLock(vi_, true), VI_ERROR_BERR);
    EXPECT_TRUE(Trace().Bar0Writes().empty());
    // The second call is the write, whose status has to reach the caller.
    Chassis().FailCall(2, VI_ERROR_SYSTEM_ERROR);
    EXPECT_EQ(SetFlashWriteLock(vi_, true), VI_ERROR_SYSTEM_ERROR);
}

// ---- Arguments ----

TEST_F(FlashTest, RefusedArgumentsTouchNoRegister) {
    struct Case {
        const char* name;
        FlashDevice device;
        ViUInt32 sector;
        ViStatus want;
        ViUInt32 address;  // written to the address register when accepted
    };
    const Case cases[] = {
        {"data flash sector 4, the limit", FlashDevice::DataFlash, 4, VI_SUCCESS, 0x40000},
        {"data flash sector 5", FlashDevice::DataFlash, 5, VI_ERROR_INV_PARAMETER, 0},
        {"FPGA flash sector 2048, the limit", FlashDevice::FpgaFlash, 2048, VI_SUCCESS, 0x800000},
        {"FPGA flash sector 2049", FlashDevice::FpgaFlash, 2049, VI_ERROR_INV_PARAMETER, 0},
        {"sector 0xFFFFFFFF", FlashDevice::DataFlash, 0xFFFF'FFFFu, VI_ERROR_INV_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace().Clear();
        EXPECT_EQ(EraseFlashSector(vi_, c.device, c.sector), c.want);
        if (c.want != VI_SUCCESS) {
            // Looks at the whole trace, not just BAR0, so a refused call may make no access of
            // another kind either.
            EXPECT_TRUE(Trace().Entries().empty());
        } else {
            const ViBusAddress addr = c.device == FlashDevice::DataFlash ? kData.addr : kFpga.addr;
            ASSERT_EQ(Trace().At(addr).size(), 1u);
            EXPECT_EQ(Trace().At(addr)[0].value, c.address);
        }
    }
    std::uint8_t buffer[8] = {};
    Trace().Clear();
    EXPECT_EQ(EraseFlashSector(VI_NULL, FlashDevice::DataFlash, 0), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(ReadFlashBlock(VI_NULL, FlashDevice::DataFlash, 0, 8, buffer), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(ReadFlashBlock(vi_, FlashDevice::DataFlash, 0, 8, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(WriteFlashBlock(VI_NULL, FlashDevice::DataFlash, 0, buffer, 8), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(WriteFlashBlock(vi_, FlashDevice::DataFlash, 0, nullptr, 8), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Entries().empty());
}

// ---- Time-outs ----

TEST_F(FlashTest, BusyAtTheStartTimesOutWithNothingWritten) {
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        Flash(d).faults.stuckBusy = true;
        std::uint8_t buffer[8] = {};
        // Runs erase, read and program in turn. A busy flash ends each of them at its first
        // control read: there is no waiting for it to become idle, and no command is written over
        // the running one.
        for (int op = 0; op < 3; ++op) {
            Trace().Clear();
            const ViStatus st = op == 0   ? EraseFlashSector(vi_, d.device, 0)
                                : op == 1 ? ReadFlashBlock(vi_, d.device, 0, 8, buffer)
                                          : WriteFlashBlock(vi_, d.device, d.erasedAddress, buffer, 8);
            EXPECT_EQ(st, VI_ERROR_TMO) << op;
            const std::vector<sim::Access> t = Trace().Bar0();
            ASSERT_EQ(t.size(), 1u) << Rows(t);
            EXPECT_EQ(t[0].op, Op::In32);
            EXPECT_EQ(t[0].offset, d.ctrl);
        }
    }
}

// The acknowledge phase: the reads of the control register between the write that sets FLASH_START and the next
// write of it.
std::vector<sim::Access> AcknowledgeReads(const std::vector<sim::Access>& ctrl, std::size_t* startIndex) {
    // Expects accesses to the control register only; any other access mixed in would end the run
    // of reads early. If no start write is found, startIndex is the size of the trace and the
    // result is empty.
    std::vector<sim::Access> reads;
    std::size_t i = 0;
    while (i < ctrl.size() && !(ctrl[i].op == Op::Out32 && FLASH_START.IsSet(ctrl[i].value))) ++i;
    *startIndex = i;
    // The first step skips the start write itself, and the next write, which ends the request,
    // stops the loop.
    for (++i; i < ctrl.size() && ctrl[i].op == Op::In32; ++i) reads.push_back(ctrl[i]);
    return reads;
}

// The read and the two others part ways here: after ten unanswered polls a read goes on and
// returns whatever the window holds, while a program or an erase clears its request and returns
// VI_ERROR_TMO.
TEST_F(FlashTest, AnUnacknowledgedReadStillSucceedsWhileProgramAndEraseTimeOut) {
    Module().FpgaFlash().faults.neverAcknowledge = true;
    std::uint8_t pattern[256];
    for (unsigned i = 0; i < 256; ++i) pattern[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    // Fills the window with a known pattern, so the test can tell that the bytes returned came
    // from there and not from the flash.
    for (unsigned k = 0; k < 64; ++k) Module().Poke(kFpga.window + 4 * k, WordOf(&pattern[4 * k]));

    Trace().Clear();
    std::uint8_t back[16] = {};
    EXPECT_EQ(ReadFlashBlock(vi_, FlashDevice::FpgaFlash, 0x400000, 16, back), VI_SUCCESS);
    EXPECT_EQ(std::memcmp(back, pattern, 16), 0);  // the window as it was: the flash never answered
    {
        const std::vector<sim::Access> ctrl = Trace().At(kFpga.ctrl);
        std::size_t start = 0;
        const std::vector<sim::Access> acks = AcknowledgeReads(ctrl, &start);
        ASSERT_EQ(acks.size(), 10u) << Rows(ctrl);
        for (std::size_t i = 0; i < acks.size(); ++i) {
            // The ten reads stand at start + 1 to start + 10, so the last pause is measured up to
            // the end write at start + 11.
            const double next = i + 1 < acks.size() ? acks[i + 1].time : ctrl[start + 11].time;
            EXPECT_GE(next - acks[i].time, MS) << i;
        }
        ASSERT_GE(ctrl.size(), start + 13);
        EXPECT_EQ(ctrl[start + 11].op, Op::Out32);  // the request ended
        EXPECT_EQ(ctrl[start + 11].value & (FLASH_START.mask | FLASH_READ.mask), 0u);
        EXPECT_EQ(ctrl[start + 12].op, Op::In32);  // one completion read finds it idle
        // This counts reads of the window's first word alone, which has to be fetched exactly
        // once.
        EXPECT_EQ(Trace().At(kFpga.window).size(), 1u);
    }

    std::uint8_t bytes[8] = {};
    for (int erase = 0; erase < 2; ++erase) {
        SCOPED_TRACE(erase != 0 ? "erase" : "program");
        Trace().Clear();
        const ViStatus st = erase != 0 ? EraseFlashSector(vi_, FlashDevice::FpgaFlash, 2)
                                       : WriteFlashBlock(vi_, FlashDevice::FpgaFlash, 0x1000, bytes, 8);
        EXPECT_EQ(st, VI_ERROR_TMO);
        const std::vector<sim::Access> ctrl = Trace().At(kFpga.ctrl);
        std::size_t start = 0;
        EXPECT_EQ(AcknowledgeReads(ctrl, &start).size(), 10u) << Rows(ctrl);
        // The clean-up write is the last access of all.
        const std::vector<sim::Access> all = Trace().Bar0();
        ASSERT_FALSE(all.empty());
        const sim::Access& last = all.back();
        EXPECT_EQ(last.op, Op::Out32);
        EXPECT_EQ(last.offset, kFpga.ctrl);
        EXPECT_EQ(last.value & (FLASH_START.mask | FLASH_WRITE.mask | FLASH_ERASE.mask), 0u);
        // The start write, ten polls and one clean-up write: start + 12 entries and no completion
        // read.
        EXPECT_EQ(ctrl.size(), start + 12);
    }
}

// Here the flash acknowledges but stays busy, so the time-out comes from the completion polls and
// not from the acknowledge phase.
TEST_F(FlashTest, AnOperationThatNeverCompletesTimesOutAfterItsPolls) {
    struct Case {
        const char* name;
        int op;
        std::size_t polls;
        double pause;
    };
    // An erase gets 500 polls of 10 ms, about 5 s. A read or a program gets 50 polls of 1 ms,
    // about 50 ms.
    const Case cases[] = {{"erase", 0, 500, 10 * MS}, {"read", 1, 50, MS}, {"program", 2, 50, MS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A flash left busy by one case would stop the next at its busy check, so each case starts
        // with a reset chassis. The trace is enabled again, the clock rebuilt, and both handles
        // opened anew before the fault is set.
        Chassis().Reset();
        Trace().Enable(true);
        clock_.reset();
        clock_.emplace();
        ASSERT_EQ(Vexlo_OpenDefaultRM(&rm_), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm_, sim::DEFAULT_RESOURCE, 0, 0, &vi_), VI_SUCCESS);
        Module().FpgaFlash().faults.neverComplete = true;
        std::uint8_t buffer[8] = {};
        Trace().Clear();
        const ViStatus st = c.op == 0   ? EraseFlashSector(vi_, FlashDevice::FpgaFlash, 2)
                            : c.op == 1 ? ReadFlashBlock(vi_, FlashDevice::FpgaFlash, 0, 8, buffer)
                                        : WriteFlashBlock(vi_, FlashDevice::FpgaFlash, 0x1000, buffer, 8);
        EXPECT_EQ(st, VI_ERROR_TMO);
        // After the write that ended the request: the polls, all busy, and nothing else.
        const std::vector<sim::Access> ctrl = Trace().At(kFpga.ctrl);
        // Walks back over the trailing reads, so that end - 1 is the last write and everything
        // from end on is a completion poll.
        std::size_t end = ctrl.size();
        while (end > 0 && ctrl[end - 1].op == Op::In32) --end;
        ASSERT_GT(end, 0u);
        EXPECT_EQ(ctrl[end - 1].value & (FLASH_START.mask | FLASH_READ.mask | FLASH_WRITE.mask | FLASH_ERASE.mask), 0u);
        EXPECT_EQ(ctrl.size() - end, c.polls);
        // Works on neighbouring pairs, so the last poll serves only as the end of the final pause.
        for (std::size_t i = end; i + 1 < ctrl.size(); ++i) {
            EXPECT_TRUE(FLASH_BUSY.IsSet(ctrl[i].value));
            EXPECT_GE(ctrl[i + 1].time - ctrl[i].time, c.pause);
        }
        EXPECT_EQ(Trace().Bar0().back().offset, kFpga.ctrl);
    }
}

// ---- Clean-up ----

enum class Operation { Erase, Read, Program };

// One access that fails during an operation and how the operation has to end.
struct CleanUpCase {
    const char* name;
    Operation operation;
    Op op;               // the failing access
    ViBusAddress offset;
    std::uint64_t skip;  // matching accesses that pass first
    ViStatus status;
    bool cleanUp;        // true: FLASH_START and the command are cleared by one more write; false: returned at once
};

// Short names for the FPGA flash's control, address and window offsets, which keep the table rows
// readable.
constexpr ViBusAddress FC = reg::FPGA_FLASH_CTRL.offset;
constexpr ViBusAddress FA = reg::FPGA_FLASH_ADDR.offset;
constexpr ViBusAddress FW = reg::FPGA_FLASH_BUFFER.offset;

// In each operation the control writes are 0 the command, 1 the start and 2 the end, and the
// control reads are 0 the busy check, 1 the acknowledgement and 2 the completion. The operations
// differ in two places: a failed command write is cleaned up only by a program, and a failed end
// write by an erase and a program but not by a read.
const CleanUpCase kCleanUpCases[] = {
    // erase
    {"erase busy check read", Operation::Erase, Op::In32, FC, 0, VI_ERROR_BERR, false},
    {"erase command write", Operation::Erase, Op::Out32, FC, 0, VI_ERROR_BERR, false},
    {"erase address write", Operation::Erase, Op::Out32, FA, 0, VI_ERROR_BERR, true},
    {"erase start write", Operation::Erase, Op::Out32, FC, 1, VI_ERROR_BERR, true},
    {"erase acknowledge read", Operation::Erase, Op::In32, FC, 1, VI_ERROR_BERR, true},
    {"erase end write", Operation::Erase, Op::Out32, FC, 2, VI_ERROR_BERR, true},
    {"erase completion read", Operation::Erase, Op::In32, FC, 2, VI_ERROR_BERR, false},
    // read
    {"read busy check read", Operation::Read, Op::In32, FC, 0, VI_ERROR_BERR, false},
    {"read command write", Operation::Read, Op::Out32, FC, 0, VI_ERROR_BERR, false},
    {"read address write", Operation::Read, Op::Out32, FA, 0, VI_ERROR_BERR, true},
    {"read start write", Operation::Read, Op::Out32, FC, 1, VI_ERROR_BERR, true},
    {"read acknowledge read", Operation::Read, Op::In32, FC, 1, VI_ERROR_BERR, true},
    {"read end write", Operation::Read, Op::Out32, FC, 2, VI_ERROR_BERR, false},
    {"read completion read", Operation::Read, Op::In32, FC, 2, VI_ERROR_BERR, false},
    {"read window read", Operation::Read, Op::In32, FW + 4 * 7, 0, VI_ERROR_BERR, false},
    // program
    {"program busy check read", Operation::Program, Op::In32, FC, 0, VI_ERROR_BERR, false},
    {"program command write", Operation::Program, Op::Out32, FC, 0, VI_ERROR_BERR, true},
    {"program window write", Operation::Program, Op::Out32, FW + 4 * 5, 0, VI_ERROR_BERR, true},
    {"program window read-back", Operation::Program, Op::In32, FW + 4 * 5, 0, VI_ERROR_BERR, false},
    {"program address write", Operation::Program, Op::Out32, FA, 0, VI_ERROR_BERR, true},
    {"program start write", Operation::Program, Op::Out32, FC, 1, VI_ERROR_BERR, true},
    {"program acknowledge read", Operation::Program, Op::In32, FC, 1, VI_ERROR_BERR, true},
    {"program end write", Operation::Program, Op::Out32, FC, 2, VI_ERROR_BERR, true},
    {"program completion read", Operation::Program, Op::In32, FC, 2, VI_ERROR_BERR, false},
    // a warning ends an operation as an error does
    {"program address write warns", Operation::Program, Op::Out32, FA, 0, VI_WARN_UNKNOWN_STATUS, true},
    {"read completion read warns", Operation::Read, Op::In32, FC, 2, VI_WARN_UNKNOWN_STATUS, false},
};

void PrintTo(const CleanUpCase& c, std::ostream* os) { *os << c.name; }

// Runs each operation on the FPGA flash with valid arguments, so that only the injected fault can
// end it early.
class FlashCleanUpTest : public FlashTest, public ::testing::WithParamInterface<CleanUpCase> {
protected:
    ViStatus Run(Operation operation) {
        std::uint8_t buffer[16] = {9, 8, 7};
        switch (operation) {
            case Operation::Erase: return EraseFlashSector(vi_, FlashDevice::FpgaFlash, 2);
            case Operation::Read: return ReadFlashBlock(vi_, FlashDevice::FpgaFlash, 0x400000, 16, buffer);
            case Operation::Program: return WriteFlashBlock(vi_, FlashDevice::FpgaFlash, 0x1000, buffer, 16);
        }
        // Reached only by a value that is none of the three enumerators.
        return VI_SUCCESS;
    }
    static ViUInt32 Command(Operation operation) {
        return operation == Operation::Erase  ? FLASH_ERASE.mask
               : operation == Operation::Read ? FLASH_READ.mask
                                              : FLASH_WRITE.mask;
    }
    // Reorders the arguments to match the table's columns; OnOp takes the status before the
    // offset.
    static sim::Fault At(Op op, ViBusAddress offset, std::uint64_t skip, ViStatus status) {
        return sim::Fault::OnOp(op, status, offset, skip);
    }
};

TEST_P(FlashCleanUpTest, EndsAsItsStepSays) {
    const CleanUpCase& c = GetParam();
    // Foreign bits and a stale count, so the clean-up value also shows whether these survive.
    Module().Poke(FC, JUNK | JUNK_COUNT);
    Chassis().AddFault(At(c.op, c.offset, c.skip, c.status));
    Trace().Clear();
    EXPECT_EQ(Run(c.operation), c.status);

    const std::vector<sim::Access> t = Trace().Bar0();
    // The first access that did not return VI_SUCCESS. Comparing with VI_SUCCESS rather than
    // testing for negative values also finds the warning cases.
    const auto failed = std::find_if(t.begin(), t.end(), [](const sim::Access& a) { return a.status != VI_SUCCESS; });
    ASSERT_NE(failed, t.end()) << Rows(t);
    EXPECT_EQ(failed->op, c.op);
    EXPECT_EQ(failed->offset, c.offset);
    const auto index = static_cast<std::size_t>(failed - t.begin());
    if (!c.cleanUp) {
        EXPECT_EQ(index + 1, t.size()) << "no access after the failing one:\n" << Rows(t);
        return;
    }
    // The clean-up write comes directly after the failing access, with no further poll or window
    // access between them.
    ASSERT_EQ(index + 2, t.size()) << "exactly one clean-up write:\n" << Rows(t);
    // The value the operation holds: what the failed write carried, else the last control word seen.
    ViUInt32 value = 0;
    // A failed control write still counts as the value held. When the erase's start write fails,
    // its word is 0x2CA0A45A with erase and start set, and the clean-up writes 0x2CA0A45A.
    if (failed->op == Op::Out32 && failed->offset == FC) {
        value = failed->value;
    } else {
        // Otherwise it is the last control word read or written successfully. For a failed address
        // write that is the command word, for a failed acknowledge read the start word.
        for (std::size_t i = 0; i < index; ++i) {
            if (t[i].offset == FC && t[i].status == VI_SUCCESS) value = t[i].value;
        }
    }
    const sim::Access& cleanUp = t.back();
    EXPECT_EQ(cleanUp.op, Op::Out32);
    EXPECT_EQ(cleanUp.offset, FC);
    EXPECT_EQ(cleanUp.value, value & ~(FLASH_START.mask | Command(c.operation)));
    // The trace shows what was written; this checks that the register itself ends without a
    // request.
    EXPECT_FALSE(FLASH_START.IsSet(Module().Peek(FC)));
}

INSTANTIATE_TEST_SUITE_P(Steps, FlashCleanUpTest, ::testing::ValuesIn(kCleanUpCases),
                         [](const auto& p) { return CaseName(p.param.name); });

// Uses the fixture for its helpers only and takes no parameter, hence TEST_F.
TEST_F(FlashCleanUpTest, AFailingCleanUpWriteWins) {
    for (Operation operation : {Operation::Erase, Operation::Read, Operation::Program}) {
        Chassis().AddFault(At(Op::Out32, FA, 0, VI_ERROR_BERR));
        // Skip 1 lets the command write pass. After the address write fails, the next control
        // write is the clean-up, so the caller gets its status instead of the first error.
        Chassis().AddFault(At(Op::Out32, FC, 1, VI_ERROR_SYSTEM_ERROR));  // the write after the address write
        Trace().Clear();
        EXPECT_EQ(Run(operation), VI_ERROR_SYSTEM_ERROR);
        EXPECT_EQ(Trace().Bar0().back().status, VI_ERROR_SYSTEM_ERROR);
        // Removes the faults so that the next operation starts with a fresh pair and its own skip
        // count.
        Chassis().ClearFaults();
    }
}

// ---- Pauses ----

TEST_F(FlashTest, ThePausesAreThoseOfTheHandshakeAndNoMore) {
    std::uint8_t bytes[40];
    for (unsigned i = 0; i < 40; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    // Longer than the fixture's 35 ms, so the erase needs many polls and an extra or missing pause
    // would change the sum.
    Module().DataFlash().timings.erase = 0.25;
    for (int erase = 0; erase < 2; ++erase) {
        Trace().Clear();
        const double t0 = clock_.value()->Now();
        ASSERT_EQ(erase != 0 ? EraseFlashSector(vi_, FlashDevice::DataFlash, 3)
                             : WriteFlashBlock(vi_, FlashDevice::DataFlash, 0x30100, bytes, 40),
                  VI_SUCCESS);
        const double elapsed = clock_.value()->Now() - t0;
        // Adds up the pauses the code asked for, taken from the trace. This sum is exact, unlike
        // the elapsed time, which includes the register accesses.
        const double pauses = FlashPausesRequested(Trace().Entries());
        // The program pauses 64 times 1 ms for the window, whatever the byte count, and 1 ms for
        // one poll: 0.065 s. The erase pauses 25 times 10 ms: 0.25 s.
        EXPECT_NEAR(pauses, erase != 0 ? 0.25 : 0.065, 1e-9);  // 25 polls of 10 ms; 64 window words and one poll
        EXPECT_GE(elapsed, pauses);
        // Leaves 2 ms for the register accesses and clock steps, so a longer wait that the trace
        // does not show as a pause would fail here.
        EXPECT_LT(elapsed, pauses + 2 * MS);
    }
}

}  // namespace
}  // namespace vexlo::test
