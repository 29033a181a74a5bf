// Trigger routing: channel trigger sources, PXI line directions, sample clock sources, the one-role rule of each
// line, and the entry checks of every trigger, clock and digital I/O export.
#include "support/timing_fixture.h"
#include "timing/arm_channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

class RoutingTest : public TimingTest {};

// ---- The role matrix: a line is driven, or listened to by channel triggers, or by sample clocks ----

enum class Role { Driven, ChannelTrigger, SampleClock };

// The role strings become part of GoogleTest names, so they may hold only letters, digits and
// underscores.
const char* RoleName(Role r) {
    switch (r) {
        case Role::Driven: return "driven";
        case Role::ChannelTrigger: return "channel_trigger";
        case Role::SampleClock: return "sample_clock";
    }
    return "?";
}

// For the two listening roles, holder and newcomer are different channels or sample clocks, so a
// shared role means two users of one line and not one user set twice.
struct RoleCase {
    std::string name;
    Role held;  // given first, on heldLine, by the last channel or sample clock the checks visit
    unsigned heldLine;
    Role attempted;  // then asked for on line, by another channel or sample clock
    unsigned line;
    ViStatus want;
};
void PrintTo(const RoleCase& c, std::ostream* os) { *os << c.name; }

// Builds each pair of roles on each line, plus two neighbour cases per pair, under names such as
// driven_then_sample_clock_line3.
std::vector<RoleCase> RoleCases() {
    std::vector<RoleCase> cases;
    const Role roles[] = {Role::Driven, Role::ChannelTrigger, Role::SampleClock};
    for (Role held : roles) {
        for (Role attempted : roles) {
            const std::string pair = std::string(RoleName(held)) + "_then_" + RoleName(attempted);
            // The same role is shared freely; two roles on one line are refused; other lines are no concern.
            for (unsigned line = 0; line < VEXLO_PXI_LINE_COUNT; ++line) {
                // Only equal roles may meet on a line: driven_then_driven_line3 expects
                // VI_SUCCESS, driven_then_sample_clock_line3 expects VI_ERROR_INV_SETUP.
                cases.push_back({pair + "_line" + std::to_string(line), held, line, attempted, line,
                                 held == attempted ? ViStatus{VI_SUCCESS} : ViStatus{VI_ERROR_INV_SETUP}});
            }
            cases.push_back({pair + "_line8_beside_line7", held, 8, attempted, 7, VI_SUCCESS});
            cases.push_back({pair + "_line0_beside_line8", held, 0, attempted, 8, VI_SUCCESS});
        }
    }
    return cases;
}

class RoleMatrixTest : public RoutingTest, public ::testing::WithParamInterface<RoleCase> {};

// The first switch gives the line its role, the trace is cleared, and only the second call is
// judged. A success must write exactly one register, that of the role asked for; a refusal must
// write none.
TEST_P(RoleMatrixTest, OneRolePerLine) {
    const RoleCase& c = GetParam();
    switch (c.held) {
        case Role::Driven: ASSERT_EQ(Vexlo_ConfigPxiTriggers(session_, ViUInt16(c.heldLine), 1), VI_SUCCESS); break;
        case Role::ChannelTrigger:
            // Channel 16 here and sample clock 4 below are the far ends of the scans, so a scan
            // that stops early would miss the holder and let the second call succeed.
            ASSERT_EQ(Vexlo_ConfigTrigSource(session_, 16, TrigBit(c.heldLine), 0), VI_SUCCESS);
            break;
        case Role::SampleClock:
            ASSERT_EQ(Vexlo_ConfigSampleClockSource(session_, 4, ClockCode(c.heldLine)), VI_SUCCESS);
    }
    Trace().Clear();
    ViStatus st = VI_SUCCESS;
    ViBusAddress target = 0;
    switch (c.attempted) {
        case Role::Driven:
            // Direction 2 follows a first call with direction 1: a line already driven may change
            // its driven mode without being in conflict with itself.
            st = Vexlo_ConfigPxiTriggers(session_, ViUInt16(c.line), 2);
            target = LineConfig(c.line);
            break;
        case Role::ChannelTrigger:
            // The software bit is added so that the line's bit has to be picked out of a mask with
            // more than one bit set.
            st = Vexlo_ConfigTrigSource(session_, 1, ViUInt16(VEXLO_TRIG_SOFTWARE | TrigBit(c.line)), 1);
            target = ChControl(1);
            break;
        case Role::SampleClock:
            st = Vexlo_ConfigSampleClockSource(session_, 1, ClockCode(c.line));
            target = SampleClk(1);
    }
    EXPECT_EQ(st, c.want) << Trace().Dump();
    const auto writes = Trace().Bar0Writes();
    if (c.want == VI_SUCCESS) {
        ASSERT_EQ(writes.size(), 1u) << Trace().Dump();
        EXPECT_EQ(writes[0].offset, target);
    } else {
        EXPECT_TRUE(writes.empty()) << Trace().Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, RoleMatrixTest, ::testing::ValuesIn(RoleCases()),
                         [](const auto& p) { return p.param.name; });

// ---- Channel trigger sources ----

TEST_F(RoutingTest, SoftwareAndEleventhSourceAreNeverCrossChecked) {
    // Every line driven, every sample clock on every line, every channel on every source: none of it matters.
    for (unsigned line = 0; line < VEXLO_PXI_LINE_COUNT; ++line) {
        Module().Poke(LineConfig(line), reg::pxi_line_config::DRIVEN_MODE1_VALUE);
    }
    for (unsigned k = 1; k <= 4; ++k) Module().Poke(SampleClk(k), 0x7FF);
    for (unsigned c = 1; c <= 16; ++c) Module().Poke(ChControl(c), 0x7FF);

    // The four sample clock registers are read whatever the mask holds, but with no line bit in it
    // no PXI_LINE_CONFIG read follows and the values found do not matter. Mask 0x401 ends as
    // 0x00004401: the old 0x7FF is replaced and bit 14 is set.
    for (ViUInt16 mask : {0x001, 0x400, 0x401}) {
        Trace().Clear();
        EXPECT_EQ(Vexlo_ConfigTrigSource(session_, 2, mask, 0), VI_SUCCESS) << mask;
        // The text is 26 characters plus the terminator, so 32 bytes are enough.
        char write[32];
        std::snprintf(write, sizeof write, "W CH_CONTROL[2]=0x%08X", 0x4000u | mask);
        EXPECT_EQ(Accesses(),
                  (std::vector<std::string>{"R PCI_ID", "R SAMPLE_CLK_SOURCE1", "R SAMPLE_CLK_SOURCE2",
                                            "R SAMPLE_CLK_SOURCE3", "R SAMPLE_CLK_SOURCE4", "R CH_CONTROL[2]", write}));
    }
    // Neither code names a line, so the call goes from PCI_ID straight to its write: bit 0 for
    // code 0, bit 10 for the other.
    for (ViUInt16 code : {VEXLO_SAMPLE_CLK_DEFAULT, VEXLO_SAMPLE_CLK_SOURCE_11}) {
        Trace().Clear();
        EXPECT_EQ(Vexlo_ConfigSampleClockSource(session_, 3, code), VI_SUCCESS) << code;
        EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", code == 0 ? "W SAMPLE_CLK_SOURCE3=0x00000001"
                                                                              : "W SAMPLE_CLK_SOURCE3=0x00000400"}));
    }
}

struct TrigSourceArgs {
    const char* name;
    ViUInt16 channel;
    ViUInt16 source;
    ViUInt16 flag;
    ViStatus want;
};
void PrintTo(const TrigSourceArgs& c, std::ostream* os) { *os << c.name; }

// Masks have eleven bits, so 0x7FF is the largest accepted and 0x800 the first refused above it.
// Each refused row has a single bad argument, which ties the status to that one check.
const TrigSourceArgs kTrigSourceArgs[] = {
    // the mask: 0x001 to 0x7FF
    {"empty mask", 1, 0x000, 0, VI_ERROR_INV_PARAMETER},
    {"mask above eleven bits", 1, 0x800, 0, VI_ERROR_INV_PARAMETER},
    {"mask all ones", 1, 0xFFFF, 0, VI_ERROR_INV_PARAMETER},
    {"every source on free lines", 1, 0x7FF, 1, VI_SUCCESS},
    {"software only", 16, 0x001, 0, VI_SUCCESS},
    // the flag: 0 or 1
    {"flag 2", 1, 0x001, 2, VI_ERROR_INV_PARAMETER},
    // the channel, checked last
    {"channel 0", 0, 0x001, 0, VI_ERROR_INV_PARAMETER},
    {"channel 17", 17, 0x001, 1, VI_ERROR_INV_PARAMETER},
};

class TrigSourceArgsTest : public RoutingTest, public ::testing::WithParamInterface<TrigSourceArgs> {};

TEST_P(TrigSourceArgsTest, RangesAreCheckedBeforeAnyModuleRegister) {
    const TrigSourceArgs& c = GetParam();
    EXPECT_EQ(Vexlo_ConfigTrigSource(session_, c.channel, c.source, c.flag), c.want);
    if (c.want != VI_SUCCESS) {
        EXPECT_TRUE(Trace().Bar0().empty()) << Trace().Dump();
    } else {
        // Comparing the whole word also requires the upper half to be zero: mask 0x7FF with flag 1
        // gives 0x67FF, mask 0x001 with flag 0 gives 0x4001.
        EXPECT_EQ(Module().Peek(ChControl(c.channel)), 0x4000u | (c.flag != 0 ? 0x2000u : 0u) | c.source);
    }
}

INSTANTIATE_TEST_SUITE_P(Args, TrigSourceArgsTest, ::testing::ValuesIn(kTrigSourceArgs),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(RoutingTest, TriggerSourceKeepsTheUpperHalfOfChControl) {
    // Junk everywhere: the old mask, bits 11, 12 and 15, and the bits of the relay, RUN, outputs and period.
    Module().Poke(ChControl(5), 0x5A6B'FFFFu);
    ASSERT_EQ(Vexlo_ConfigTrigSource(session_, 5, 0x005, 1), VI_SUCCESS);
    EXPECT_EQ(Module().Peek(ChControl(5)), 0x5A6B'6005u);  // mask 0x005, bits 13 and 14 set, 11, 12, 15 clear
    // The simulated module's own decoding is asked as well as the driver's query, so an encoding
    // error mirrored in the query would still show.
    const sim::ChannelTriggerSetup seen = Module().Routing().ChannelTrigger(5);
    EXPECT_EQ(seen.sources, 0x005u);
    EXPECT_TRUE(seen.flag);
    EXPECT_TRUE(seen.configured);
    ViUInt16 mask = 0;
    ViUInt16 flag = 0;
    EXPECT_EQ(Vexlo_QueryTrigSource(session_, 5, &mask, &flag), VI_SUCCESS);
    EXPECT_EQ(mask, 0x005);
    EXPECT_EQ(flag, 1);

    // The second setup must drop what the first one left: bits 0 and 2 and the flag go, the low
    // half becomes 0x4000 | 0x400 = 0x4400, and the upper 0x5A6B stays.
    ASSERT_EQ(Vexlo_ConfigTrigSource(session_, 5, 0x400, 0), VI_SUCCESS);
    EXPECT_EQ(Module().Peek(ChControl(5)), 0x5A6B'4400u);
    EXPECT_EQ(Vexlo_QueryTrigSource(session_, 5, &mask, &flag), VI_SUCCESS);
    EXPECT_EQ(mask, 0x400);
    EXPECT_EQ(flag, 0);
}

TEST_F(RoutingTest, EachLineOfTheMaskIsAskedThroughTheQueryLinesZeroToSevenThenEight) {
    ASSERT_EQ(Vexlo_ConfigTrigSource(session_, 1, 0x3FE, 0), VI_SUCCESS);
    std::vector<std::string> want{"R PCI_ID", "R SAMPLE_CLK_SOURCE1", "R SAMPLE_CLK_SOURCE2", "R SAMPLE_CLK_SOURCE3",
                                  "R SAMPLE_CLK_SOURCE4"};
    for (unsigned line : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        want.push_back("R PCI_ID");  // each nested query makes its own entry checks
        want.push_back("R PXI_LINE_CONFIG" + std::to_string(line));
    }
    want.push_back("R CH_CONTROL[1]");
    want.push_back("W CH_CONTROL[1]=0x000043FE");
    EXPECT_EQ(Accesses(), want);
    EXPECT_TRUE(Trace().At(0x70).empty());
}

// Channels 0 and 17 lie just outside the valid 1 to 16. The empty BAR0 trace at the end covers all
// four refusals at once.
TEST_F(RoutingTest, QueryTrigSourceRefusesNullPointersAndChannelsBeforeReading) {
    ViUInt16 mask = 0;
    ViUInt16 flag = 0;
    EXPECT_EQ(Vexlo_QueryTrigSource(session_, 1, nullptr, &flag), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryTrigSource(session_, 1, &mask, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryTrigSource(session_, 0, &mask, &flag), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryTrigSource(session_, 17, &mask, &flag), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
}

// ---- PXI line directions ----

TEST_F(RoutingTest, EveryLineAndDirectionWritesItsValueWhole) {
    // Both arrays are indexed by direction: 0 is input, 1 and 2 are the two driven modes.
    const ViUInt32 values[] = {0x0001'0001u, 0x0002'0001u, 0x0004'0019u};
    const sim::LineMode modes[] = {sim::LineMode::Input, sim::LineMode::DrivenMode1, sim::LineMode::DrivenMode2};
    for (ViUInt16 line = 0; line < VEXLO_PXI_LINE_COUNT; ++line) {
        // Direction 0 comes last, so each line is released again before the next one is driven.
        for (ViUInt16 direction : {1, 2, 0}) {
            Module().Poke(LineConfig(line), 0xFFFF'FFFFu);  // nothing of the old value survives: no read first
            Trace().Clear();
            ASSERT_EQ(Vexlo_ConfigPxiTriggers(session_, line, direction), VI_SUCCESS);
            const auto writes = Trace().Bar0Writes();
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0].offset, line == 8 ? 0x74u : 0x50u + 4u * line);
            EXPECT_EQ(writes[0].value, values[direction]);
            EXPECT_EQ(Module().Routing().Mode(line), modes[direction]);
            // The one access is the write already counted above; a read of the register would make
            // it two.
            EXPECT_TRUE(Trace().At(LineConfig(line)).size() == 1u) << "the line register is not read";
            ViUInt16 back = 9;
            EXPECT_EQ(Vexlo_QueryPxiTriggers(session_, line, &back), VI_SUCCESS);
            EXPECT_EQ(back, direction);
        }
    }
}

TEST_F(RoutingTest, ReleasingALineChecksNothing) {
    for (unsigned c = 1; c <= 16; ++c) Module().Poke(ChControl(c), 0x7FF);
    Module().Poke(SampleClk(2), 0x020);
    EXPECT_EQ(Vexlo_ConfigPxiTriggers(session_, 3, 0), VI_SUCCESS);
    EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", "W PXI_LINE_CONFIG3=0x00010001"}));
}

TEST_F(RoutingTest, ADirectionOutOfRangeIsAConflictOnALineInUse) {
    // A free line: all the cross-checks, then the range check.
    EXPECT_EQ(Vexlo_ConfigPxiTriggers(session_, 3, 3), VI_ERROR_INV_PARAMETER);
    std::vector<std::string> want{"R PCI_ID"};
    for (unsigned c = 1; c <= 16; ++c) want.push_back("R CH_CONTROL[" + std::to_string(c) + "]");
    for (unsigned k = 1; k <= 4; ++k) {
        want.push_back("R PCI_ID");
        want.push_back("R SAMPLE_CLK_SOURCE" + std::to_string(k));
    }
    EXPECT_EQ(Accesses(), want);

    // A line a channel listens to, or a sample clock takes: the conflict is found first.
    Module().Poke(ChControl(9), VEXLO_TRIG_PXI_LINE(3));
    EXPECT_EQ(Vexlo_ConfigPxiTriggers(session_, 3, 3), VI_ERROR_INV_SETUP);
    Module().Poke(ChControl(9), 0);
    Module().Poke(SampleClk(4), 0x020);
    EXPECT_EQ(Vexlo_ConfigPxiTriggers(session_, 3, 0xFFFF), VI_ERROR_INV_SETUP);
    EXPECT_TRUE(Trace().Bar0Writes().empty());
}

TEST_F(RoutingTest, LineNineIsRefusedAfterOneReadOrNoneWhenReleased) {
    EXPECT_EQ(Vexlo_ConfigPxiTriggers(session_, 9, 0), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
    for (ViUInt16 direction : {1, 3}) {
        Trace().Clear();
        EXPECT_EQ(Vexlo_ConfigPxiTriggers(session_, 9, direction), VI_ERROR_INV_PARAMETER);
        EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", "R CH_CONTROL[1]"}));
    }
}

TEST_F(RoutingTest, DrivingALineNeedsEverySampleClockToHoldAKnownSource) {
    Module().Poke(SampleClk(3), 0);
    EXPECT_EQ(Vexlo_ConfigPxiTriggers(session_, 5, 1), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0Writes().empty());
}

// Bit 17 means direction 1 and bit 18 direction 2. With neither set the line counts as an input,
// so 0xFFF9FFFF, which has every bit but those two, gives 0.
TEST_F(RoutingTest, LineDirectionIsDecodedFromTheDrivenModeBits) {
    struct Case {
        ViUInt32 word;
        ViUInt16 direction;
    };
    const Case cases[] = {
        {0x0006'0000u, 1},  // both driven-mode bits: the first mode wins
        {0x0002'0000u, 1}, {0x0004'0000u, 2}, {0x0004'0019u, 2},
        {0x0001'0001u, 0}, {0xFFF9'FFFFu, 0},  // bit 16 and the low bits are not examined
        {0x0000'0000u, 0},
    };
    for (const Case& c : cases) {
        Module().Poke(LineConfig(8), c.word);
        ViUInt16 direction = 9;
        EXPECT_EQ(Vexlo_QueryPxiTriggers(session_, 8, &direction), VI_SUCCESS);
        EXPECT_EQ(direction, c.direction) << std::hex << c.word;
    }
    Trace().Clear();
    ViUInt16 direction = 0;
    EXPECT_EQ(Vexlo_QueryPxiTriggers(session_, 0, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryPxiTriggers(session_, 9, &direction), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
}

// ---- Sample clock sources ----

TEST_F(RoutingTest, EverySourceCodeWritesItsBitAndReadsBack) {
    struct Case {
        ViUInt16 code;
        ViUInt32 bit;
    };
    const Case cases[] = {{0, 0x001},  {10, 0x002}, {20, 0x004}, {21, 0x008}, {22, 0x010}, {23, 0x020},
                          {24, 0x040}, {25, 0x080}, {26, 0x100}, {27, 0x200}, {29, 0x400}};
    ViUInt16 k = 1;
    for (const Case& c : cases) {
        // With all ones in the register beforehand, a written word with a single bit shows that
        // nothing of the old value is merged in.
        Module().Poke(SampleClk(k), 0xFFFF'FFFFu);
        Trace().Clear();
        ASSERT_EQ(Vexlo_ConfigSampleClockSource(session_, k, c.code), VI_SUCCESS) << c.code;
        const auto writes = Trace().Bar0Writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].offset, SampleClk(k));
        EXPECT_EQ(writes[0].value, c.bit) << c.code;
        ViUInt16 back = 0xBEEF;
        EXPECT_EQ(Vexlo_QuerySampleClockSource(session_, k, &back), VI_SUCCESS);
        EXPECT_EQ(back, c.code);
        // k runs 1, 2, 3, 4, 1 and so on, so the eleven codes reach all four registers.
        k = static_cast<ViUInt16>(k % 4 + 1);
    }
}

TEST_F(RoutingTest, AnUnknownSourceCodeIsRefusedAfterOneRead) {
    for (ViUInt16 code : {1, 9, 11, 15, 19, 28, 30, 0xFFFF}) {
        Trace().Clear();
        EXPECT_EQ(Vexlo_ConfigSampleClockSource(session_, 1, code), VI_ERROR_INV_PARAMETER) << code;
        EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", "R CH_CONTROL[1]"})) << code;
    }
}

TEST_F(RoutingTest, TheSampleClockNumberIsCheckedAfterTheLineChecks) {
    // No line: refused at once.
    for (ViUInt16 k : {0, 5}) {
        Trace().Clear();
        EXPECT_EQ(Vexlo_ConfigSampleClockSource(session_, k, 0), VI_ERROR_INV_PARAMETER);
        EXPECT_TRUE(Trace().Bar0().empty());
    }
    // A free line: every check, then the refusal.
    Trace().Clear();
    EXPECT_EQ(Vexlo_ConfigSampleClockSource(session_, 5, VEXLO_SAMPLE_CLK_PXI_LINE(3)), VI_ERROR_INV_PARAMETER);
    std::vector<std::string> want{"R PCI_ID"};
    for (unsigned c = 1; c <= 16; ++c) want.push_back("R CH_CONTROL[" + std::to_string(c) + "]");
    want.push_back("R PCI_ID");
    want.push_back("R PXI_LINE_CONFIG3");
    EXPECT_EQ(Accesses(), want);
    // A line in use: the conflict.
    Module().Poke(ChControl(12), VEXLO_TRIG_PXI_LINE(3) | 0xFFFF'F800u);
    EXPECT_EQ(Vexlo_ConfigSampleClockSource(session_, 5, VEXLO_SAMPLE_CLK_PXI_LINE(3)), VI_ERROR_INV_SETUP);
    EXPECT_TRUE(Trace().Bar0Writes().empty());
}

TEST_F(RoutingTest, SampleClockSourceIsTheLowestOfElevenBits) {
    struct Case {
        ViUInt32 word;
        ViStatus want;
        ViUInt16 code;
    };
    // The lowest set bit wins: 0x005 has bits 0 and 2 and gives code 0, 0x600 has bits 9 and 10
    // and gives 27. Bits from 11 up are ignored, so 0xFFFFF810 gives 22.
    const Case cases[] = {
        {0x005u, VI_SUCCESS, 0},
        {0x600u, VI_SUCCESS, 27},
        {0x002u, VI_SUCCESS, 10},
        {0x400u, VI_SUCCESS, 29},
        {0xFFFF'F800u | 0x010u, VI_SUCCESS, 22},
        // none of bits 0-10: no known source, the output unwritten
        {0x000u, VI_ERROR_INV_PARAMETER, 0xBEEF},
        {0x800u, VI_ERROR_INV_PARAMETER, 0xBEEF},
        {0xFFFF'F800u, VI_ERROR_INV_PARAMETER, 0xBEEF},
    };
    for (const Case& c : cases) {
        Module().Poke(SampleClk(2), c.word);
        ViUInt16 code = 0xBEEF;
        EXPECT_EQ(Vexlo_QuerySampleClockSource(session_, 2, &code), c.want) << std::hex << c.word;
        EXPECT_EQ(code, c.code) << std::hex << c.word;
    }
    Trace().Clear();
    ViUInt16 code = 0;
    EXPECT_EQ(Vexlo_QuerySampleClockSource(session_, 1, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QuerySampleClockSource(session_, 0, &code), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QuerySampleClockSource(session_, 5, &code), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
}

// The simulated module stores what it is given and reports what it makes of it.
TEST_F(RoutingTest, TheModuleReportsValuesThatAreNoneOfItsEncodings) {
    ViSession vi = 0;
    // The words are written through the raw VISA session because the config exports write complete
    // encodings and would not produce them.
    ASSERT_EQ(Vexlo_QueryVisaInstrHandler(session_, &vi), VI_SUCCESS);
    ASSERT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, LineConfig(0), 0x0001'0000u), VI_SUCCESS);
    ASSERT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, SampleClk(1), 0x3u), VI_SUCCESS);
    ASSERT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, SampleClk(2), 0x400u), VI_SUCCESS);
    EXPECT_EQ(Module().Routing().Line(0), 0x0001'0000u);
    EXPECT_EQ(Module().Routing().Mode(0), sim::LineMode::Unknown);
    EXPECT_EQ(Module().Routing().Mode(1), sim::LineMode::Input);
    // 0x3 has two bits set. The driver's query would settle for the lowest, but the simulation
    // reports no source.
    EXPECT_FALSE(Module().Routing().SampleClockSourceBit(1).has_value());
    EXPECT_EQ(Module().Routing().SampleClockSourceBit(2), 10u);  // the eleventh source
}

// ---- A failing access ends the call with its status, whichever access it is ----

struct FailingCall {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing and
    // convert to it.
    ViStatus (*call)(ModuleSession*);
};
void PrintTo(const FailingCall& c, std::ostream* os) { *os << c.name; }

const FailingCall kFailingCalls[] = {
    {"trigger source on lines 0 and 8", [](ModuleSession* s) { return Vexlo_ConfigTrigSource(s, 4, 0x006, 1); }},
    {"drive line 4", [](ModuleSession* s) { return Vexlo_ConfigPxiTriggers(s, 4, 1); }},
    {"sample clock on line 3", [](ModuleSession* s) { return Vexlo_ConfigSampleClockSource(s, 2, 23); }},
};

class FailingAccessTest : public RoutingTest, public ::testing::WithParamInterface<FailingCall> {};

// The first run is undisturbed and counts the accesses; the call is then repeated with the k-th
// access failing, for each k. The same call can be repeated because a role that a line already has
// is no conflict, so it takes the same path.
TEST_P(FailingAccessTest, EndsTheCallWithItsStatusAndNothingWritten) {
    const FailingCall& c = GetParam();
    const std::uint64_t before = Chassis().CallCount();
    ASSERT_EQ(c.call(session_), VI_SUCCESS);
    const std::uint64_t calls = Chassis().CallCount() - before;
    for (std::uint64_t k = 1; k <= calls; ++k) {
        for (ViStatus injected : {VI_ERROR_BERR, VI_WARN_UNKNOWN_STATUS}) {
            // VISA errors are negative and warnings positive, so only the warning on the last
            // access is skipped. A warning on a read must still end the call.
            if (injected > VI_SUCCESS && k == calls) continue;  // a warning on the write lets it take effect
            Trace().Clear();
            Chassis().FailCall(k, injected);
            EXPECT_EQ(c.call(session_), injected) << "access " << k;
            // When the last access fails, the attempted write is in the trace but must have had no
            // effect, so only effective writes are counted here.
            EXPECT_TRUE(EffectiveWrites().empty()) << "access " << k << "\n" << Trace().Dump();
            EXPECT_EQ(Trace().Entries().size(), k) << "nothing after the failing access\n" << Trace().Dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FailingAccessTest, ::testing::ValuesIn(kFailingCalls),
                         [](const auto& p) { return CaseName(p.param.name); });

// ---- Entry checks of every trigger, clock and digital I/O operation ----

struct EntryCall {
    const char* name;
    ViStatus (*call)(ModuleSession*);
};
void PrintTo(const EntryCall& c, std::ostream* os) { *os << c.name; }

// ConfigClkSource gets the valid source 2, because it refuses a source out of range ahead of the
// entry checks and would hide them here.
const EntryCall kEntryCalls[] = {
    // bad arguments everywhere: the entry checks come first
    {"ConfigTrigSource", [](ModuleSession* s) { return Vexlo_ConfigTrigSource(s, 0, 0, 2); }},
    {"QueryTrigSource", [](ModuleSession* s) { return Vexlo_QueryTrigSource(s, 0, nullptr, nullptr); }},
    {"ConfigPxiTriggers", [](ModuleSession* s) { return Vexlo_ConfigPxiTriggers(s, 9, 3); }},
    {"QueryPxiTriggers", [](ModuleSession* s) { return Vexlo_QueryPxiTriggers(s, 9, nullptr); }},
    {"ConfigSampleClockSource", [](ModuleSession* s) { return Vexlo_ConfigSampleClockSource(s, 5, 15); }},
    {"QuerySampleClockSource", [](ModuleSession* s) { return Vexlo_QuerySampleClockSource(s, 5, nullptr); }},
    {"InitiateTrigger", [](ModuleSession* s) { return Vexlo_InitiateTrigger(s, 0); }},
    {"AbortTrigger", [](ModuleSession* s) { return Vexlo_AbortTrigger(s, 17); }},
    {"ForceTrigger", [](ModuleSession* s) { return Vexlo_ForceTrigger(s, 4); }},
    {"ArmChannel", [](ModuleSession* s) { return ArmChannel(s, 0); }},
    {"ConfigClkSource", [](ModuleSession* s) { return Vexlo_ConfigClkSource(s, 2); }},
    {"QuerySystemClockSource", [](ModuleSession* s) { return Vexlo_QuerySystemClockSource(s, nullptr); }},
    {"ConfigFrontClkIO", [](ModuleSession* s) { return Vexlo_ConfigFrontClkIO(s, 2); }},
    {"QueryFrontClkIO", [](ModuleSession* s) { return Vexlo_QueryFrontClkIO(s, nullptr); }},
    {"ConfigDigitalIODirection", [](ModuleSession* s) { return Vexlo_ConfigDigitalIODirection(s, 3, 2); }},
    {"QueryDigitalIODirection", [](ModuleSession* s) { return Vexlo_QueryDigitalIODirection(s, 3, nullptr); }},
    {"ConfigDigitalIOLines", [](ModuleSession* s) { return Vexlo_ConfigDigitalIOLines(s, 3, nullptr); }},
    {"QueryDigitalIOLines", [](ModuleSession* s) { return Vexlo_QueryDigitalIOLines(s, 3, nullptr); }},
};

class EntryCheckTest : public RoutingTest, public ::testing::WithParamInterface<EntryCall> {};

TEST_P(EntryCheckTest, NullHandleTagAndIdentityInThatOrder) {
    const EntryCall& c = GetParam();
    // Bad arguments share this status with the null handle. The order shows in the next step,
    // where the same arguments give VI_ERROR_INV_OBJECT.
    EXPECT_EQ(c.call(nullptr), VI_ERROR_INV_PARAMETER);
    const ViUInt32 tag = session_->pciId;
    session_->pciId = 0x1234'5678u;
    EXPECT_EQ(c.call(session_), VI_ERROR_INV_OBJECT);
    // The tag is put back because the calls below have to get as far as the PCI_ID read.
    session_->pciId = tag;
    EXPECT_TRUE(Trace().Entries().empty()) << Trace().Dump();

    // Call 1 is the PCI_ID read itself; its failure is returned as it is and not turned into
    // VI_ERROR_CONN_LOST.
    Chassis().FailCall(1, VI_ERROR_BERR);
    EXPECT_EQ(c.call(session_), VI_ERROR_BERR);
    // A PCI device that no longer answers typically reads as all ones, so a successful read of
    // this value has to count as a lost module.
    Module().OverridePciId(0xFFFF'FFFFu);
    EXPECT_EQ(c.call(session_), VI_ERROR_CONN_LOST);
    Module().OverridePciId(std::nullopt);
    EXPECT_TRUE(Trace().Bar0().empty()) << Trace().Dump();
}

INSTANTIATE_TEST_SUITE_P(Exports, EntryCheckTest, ::testing::ValuesIn(kEntryCalls),
                         [](const auto& p) { return CaseName(p.param.name); });

}  // namespace
}  // namespace vexlo::test
