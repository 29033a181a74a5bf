// Output function, output mode and output relays: the read-modify-writes of CH_CONTROL, the busy refusals, the
// connect and disconnect sequences with their 1 ms, and the order of the argument checks.
#include "core/module_session.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

namespace vexlo::test {
namespace {

using sim::Op;
using namespace reg::ch_control;

// The calls in this test treat these four bits differently: function and mode are replaced, the
// relay bit is set or cleared, and RUN blocks a function change and is cleared by a disconnect.
constexpr ViUInt32 RELAY = OUTPUT_RELAY.mask;
constexpr ViUInt32 RUN_BIT = RUN.mask;
constexpr ViUInt32 FUNCTION_BIT = WAVEFORM_OUTPUT.mask;
constexpr ViUInt32 MODE_BIT = CURRENT_OUTPUT.mask;
// Every bit this subsystem does not own, set: trigger bits, status bit, unused bits, playback and period.
constexpr ViUInt32 FOREIGN = ~(RELAY | RUN_BIT | FUNCTION_BIT | MODE_BIT);

// Channels count from 1, with blocks 0x40 apart: channel 7 has its control word at 0x280. The
// argument is not checked, and 0 would wrap around.
ViBusAddress Control(unsigned channel) { return 0x100 + 0x40 * (channel - 1); }

// skip is the number of matching accesses that still succeed before the fault strikes, so 1 hits
// the second write to a register.
sim::Fault FaultAt(Op op, ViBusAddress offset, std::uint64_t skip = 0, ViStatus status = VI_ERROR_BERR) {
    return sim::Fault::OnOp(op, status, offset, skip);
}

class OutputTest : public OpenedModuleTest {
protected:
    void Poke(unsigned channel, ViUInt32 v) { Module().Poke(Control(channel), v); }
    ViUInt32 Peek(unsigned channel) { return Module().Peek(Control(channel)); }
};

// ---- Output function ----

TEST_F(OutputTest, ConfigOutputFunctionChangesOnlyItsTwoBits) {
    struct Case {
        ViUInt16 function;
        ViUInt16 mode;
        ViUInt32 before;
        ViUInt32 after;
    };
    // The rows set both bits, swap them in each direction and clear both. A bit the call must not
    // own is carried in most of them, so the write has to be built from the word just read.
    const Case cases[] = {
        {1, 1, FOREIGN, FOREIGN | FUNCTION_BIT | MODE_BIT},
        {0, 1, FOREIGN | FUNCTION_BIT | RELAY, FOREIGN | MODE_BIT | RELAY},
        {1, 0, MODE_BIT, FUNCTION_BIT},
        {0, 0, FOREIGN | FUNCTION_BIT | MODE_BIT, FOREIGN},
    };
    for (const Case& c : cases) {
        Poke(7, c.before);
        // Each round counts its own accesses; without this the expected count of two would hold
        // for the first case only.
        Trace().Clear();
        EXPECT_EQ(Vexlo_ConfigOutputFunction(session_, 7, c.function, c.mode), VI_SUCCESS);
        const auto t = Trace().Bar0();
        ASSERT_EQ(t.size(), 2u) << Trace().Dump();
        EXPECT_EQ(t[0].op, Op::In32);
        EXPECT_EQ(t[0].offset, Control(7));
        EXPECT_EQ(t[1].op, Op::Out32);
        EXPECT_EQ(t[1].offset, Control(7));
        EXPECT_EQ(t[1].value, c.after) << std::hex << c.before;
    }
}

// The refusal comes after the single read that shows RUN set, and nothing is written, so the
// running channel keeps its word unchanged.
TEST_F(OutputTest, ARunningChannelRefusesAFunctionOrModeChange) {
    Poke(4, FOREIGN | RUN_BIT);
    EXPECT_EQ(Vexlo_ConfigOutputFunction(session_, 4, 0, 1), VI_ERROR_RSRC_BUSY);
    EXPECT_TRUE(Trace().Bar0Writes().empty());
    EXPECT_EQ(Trace().Bar0().size(), 1u);
    EXPECT_EQ(Peek(4), FOREIGN | RUN_BIT);
}

// The order of the checks: values, then the waveform capability, then the channel.
struct FunctionArgs {
    const char* name;
    bool waveformUnsupported;
    ViUInt16 channel;
    ViUInt16 function;
    ViUInt16 mode;
    ViStatus want;
};

// Has to stay in the namespace of FunctionArgs for GoogleTest to find it; failures then print the
// case name.
void PrintTo(const FunctionArgs& a, std::ostream* os) { *os << a.name; }

// Several rows break two rules at once, and the expected status tells which check ran first.
// Function 2 without the capability gives VI_ERROR_INV_PARAMETER, so values come before the
// capability; a waveform on channel 17 without it gives VI_ERROR_NSUP_OPER, so the capability
// comes before the channel. The DC rows show that the flag does not affect function 0.
const FunctionArgs kFunctionArgs[] = {
    {"function 2", false, 1, 2, 0, VI_ERROR_INV_PARAMETER},
    {"mode 2", false, 1, 0, 2, VI_ERROR_INV_PARAMETER},
    {"function 2 before capability", true, 1, 2, 0, VI_ERROR_INV_PARAMETER},
    {"mode 2 before capability", true, 1, 1, 2, VI_ERROR_INV_PARAMETER},
    {"waveform without capability", true, 3, 1, 0, VI_ERROR_NSUP_OPER},
    {"waveform without capability channel 0", true, 0, 1, 1, VI_ERROR_NSUP_OPER},
    {"waveform without capability channel 17", true, 17, 1, 0, VI_ERROR_NSUP_OPER},
    {"channel 0", false, 0, 0, 0, VI_ERROR_INV_PARAMETER},
    {"channel 17", false, 17, 1, 1, VI_ERROR_INV_PARAMETER},
    {"DC without capability channel 17", true, 17, 0, 0, VI_ERROR_INV_PARAMETER},
    {"DC without capability", true, 16, 0, 1, VI_SUCCESS},
    {"waveform with capability", false, 16, 1, 1, VI_SUCCESS},
};

class FunctionArgsTest : public OutputTest, public ::testing::WithParamInterface<FunctionArgs> {};

TEST_P(FunctionArgsTest, ChecksInOrder) {
    const FunctionArgs& a = GetParam();
    session_->waveformUnsupported = a.waveformUnsupported ? 1 : 0;
    EXPECT_EQ(Vexlo_ConfigOutputFunction(session_, a.channel, a.function, a.mode), a.want);
    // All these refusals are decided from the arguments and the session alone, so no module
    // register may be read, let alone written.
    if (a.want != VI_SUCCESS) {
        EXPECT_TRUE(Trace().Bar0().empty()) << Trace().Dump();
    }
}

// The case names become part of the test names, so two rows must not share one.
INSTANTIATE_TEST_SUITE_P(Order, FunctionArgsTest, ::testing::ValuesIn(kFunctionArgs),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(OutputTest, QueryOutputFunctionReportsZeroOrOne) {
    // Neither RUN nor the waveform capability matter to the query.
    session_->waveformUnsupported = 1;
    // The braces give the elements one common type, which the deduction of the list requires. The
    // words cover neither bit, both bits and each bit alone.
    for (const ViUInt32 v : {ViUInt32{FOREIGN | RUN_BIT}, ViUInt32{~0u}, FUNCTION_BIT, MODE_BIT}) {
        Poke(9, v);
        // 7 is neither possible answer, so a value the query failed to store would show.
        ViUInt16 function = 7;
        ViUInt16 mode = 7;
        EXPECT_EQ(Vexlo_QueryOutputFunction(session_, 9, &function, &mode), VI_SUCCESS);
        // The result has to be exactly 0 or 1, not the masked bit at its position in the register.
        EXPECT_EQ(function, (v & FUNCTION_BIT) != 0 ? 1 : 0) << std::hex << v;
        EXPECT_EQ(mode, (v & MODE_BIT) != 0 ? 1 : 0) << std::hex << v;
    }
    EXPECT_TRUE(Trace().Bar0Writes().empty());
}

TEST_F(OutputTest, QueryOutputFunctionRefusalsAndFailures) {
    ViUInt16 function = 7;
    ViUInt16 mode = 7;
    // The null pointer and the bad channel come one at a time or together, and each gives the same
    // status before any register is read.
    EXPECT_EQ(Vexlo_QueryOutputFunction(session_, 0, nullptr, &mode), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryOutputFunction(session_, 1, &function, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryOutputFunction(session_, 0, &function, &mode), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryOutputFunction(session_, 17, &function, &mode), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
    // A failed read must leave both outputs at 7; storing zeros would look like a valid DC voltage
    // setting.
    Chassis().AddFault(FaultAt(Op::In32, Control(2)));
    EXPECT_EQ(Vexlo_QueryOutputFunction(session_, 2, &function, &mode), VI_ERROR_BERR);
    EXPECT_EQ(function, 7);
    EXPECT_EQ(mode, 7);
}

// ---- Connect and disconnect ----

struct Sequence {
    const char* name;
    ViUInt32 before;
    ViUInt16 state;
    ViUInt32 first;
    ViUInt32 second;
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

// Disconnecting clears RUN in the first word and opens the relay only in the second, so the output
// has stopped before the contact moves. Connecting closes the relay in the first word and repeats
// it, and RUN stays as it was. The two writes happen even if the relay is already in the requested
// state.
const Sequence kSequences[] = {
    {"connect an open relay", FOREIGN, 1, FOREIGN | RELAY, FOREIGN | RELAY},
    {"connect a connected channel writes the word twice", FOREIGN | RELAY, 1, FOREIGN | RELAY, FOREIGN | RELAY},
    {"connect leaves RUN alone", RUN_BIT | FUNCTION_BIT, 1, RUN_BIT | FUNCTION_BIT | RELAY,
     RUN_BIT | FUNCTION_BIT | RELAY},
    {"disconnect a running channel stops it first", FOREIGN | RELAY | RUN_BIT, 0, FOREIGN | RELAY, FOREIGN},
    {"disconnect an idle connected channel", MODE_BIT | RELAY, 0, MODE_BIT | RELAY, MODE_BIT},
    {"disconnect an open relay", FOREIGN, 0, FOREIGN, FOREIGN},
};

class SequenceTest : public OutputTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(SequenceTest, TwoWritesOneMillisecondApart) {
    const Sequence& s = GetParam();
    Poke(12, s.before);
    Trace().Clear();
    EXPECT_EQ(Vexlo_SingleChOutputConnect(session_, 12, s.state), VI_SUCCESS);
    const auto t = Trace().Bar0();
    // One read serves both writes: the second word is derived from the first and the register is
    // not read again in between.
    ASSERT_EQ(t.size(), 3u) << Trace().Dump();
    EXPECT_EQ(t[0].op, Op::In32);
    for (const sim::Access& a : t) EXPECT_EQ(a.offset, Control(12));
    EXPECT_EQ(t[1].op, Op::Out32);
    EXPECT_EQ(t[1].value, s.first);
    EXPECT_EQ(t[2].op, Op::Out32);
    EXPECT_EQ(t[2].value, s.second);
    // Times are in seconds. The lower bound is the 1 ms between the writes, and the upper one
    // catches a wait that is made twice or is much too long.
    EXPECT_GE(t[2].time - t[1].time, 0.001);
    EXPECT_LT(t[2].time - t[1].time, 0.0011);
    EXPECT_EQ(Peek(12), s.second);
}

INSTANTIATE_TEST_SUITE_P(Single, SequenceTest, ::testing::ValuesIn(kSequences),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(OutputTest, ConnectRefusalsTouchNoRegister) {
    // The last pair has both a bad channel and a bad state; the others break one rule each.
    for (const auto& [channel, state] : {std::pair<ViUInt16, ViUInt16>{1, 2}, {0, 1}, {17, 0}, {0, 2}}) {
        EXPECT_EQ(Vexlo_SingleChOutputConnect(session_, channel, state), VI_ERROR_INV_PARAMETER);
    }
    ViUInt16 state = 7;
    EXPECT_EQ(Vexlo_QuerySingleChOutputConnect(session_, 1, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QuerySingleChOutputConnect(session_, 17, &state), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_MultiChOutputConnect(session_, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryMultiChOutputConnect(session_, nullptr), VI_ERROR_INV_PARAMETER);
    // The first fifteen states are valid, so an implementation that checked each element just
    // before using it would already have switched fifteen relays.
    std::array<ViUInt16, 16> states{};
    states[15] = 2;  // element 16 out of range: no channel is touched
    EXPECT_EQ(Vexlo_MultiChOutputConnect(session_, states.data()), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty()) << Trace().Dump();
    EXPECT_EQ(state, 7);
}

TEST_F(OutputTest, AFailureBetweenTheWritesLeavesTheChannelStoppedWithItsRelayClosed) {
    Poke(3, RELAY | RUN_BIT);
    // Skipping one match lets the write that clears RUN succeed and fails the one that opens the
    // relay. The word stays at RELAY, as nothing is rolled back.
    Chassis().AddFault(FaultAt(Op::Out32, Control(3), 1));
    EXPECT_EQ(Vexlo_SingleChOutputConnect(session_, 3, 0), VI_ERROR_BERR);
    EXPECT_EQ(Peek(3), RELAY);
}

TEST_F(OutputTest, QuerySingleReportsTheRelay) {
    for (const ViUInt32 v : {FOREIGN, ViUInt32{~0u}, RELAY}) {
        Poke(16, v);
        ViUInt16 state = 7;
        EXPECT_EQ(Vexlo_QuerySingleChOutputConnect(session_, 16, &state), VI_SUCCESS);
        EXPECT_EQ(state, (v & RELAY) != 0 ? 1 : 0);
    }
    ViUInt16 state = 7;
    // The failed read must not report an open relay: the marker 7 has to survive.
    Chassis().AddFault(FaultAt(Op::In32, Control(16)));
    EXPECT_EQ(Vexlo_QuerySingleChOutputConnect(session_, 16, &state), VI_ERROR_BERR);
    EXPECT_EQ(state, 7);
}

TEST_F(OutputTest, MultiConnectRunsTheSequenceOnChannelsOneToSixteen) {
    std::array<ViUInt16, 16> states{};
    // Multiples of 3 are disconnected and even channels start running with the relay closed, which
    // gives all four combinations: 1 connects from open, 2 connects while running, 3 disconnects
    // from open and 6 disconnects while running.
    for (unsigned c = 1; c <= 16; ++c) {
        states[c - 1] = c % 3 == 0 ? 0 : 1;
        Poke(c, FOREIGN | (c % 2 == 0 ? RUN_BIT | RELAY : 0u));
    }
    Trace().Clear();
    EXPECT_EQ(Vexlo_MultiChOutputConnect(session_, states.data()), VI_SUCCESS);
    const auto t = Trace().Bar0();
    // Sixteen channels take three accesses each. The loop below points into t up to index 47, so a
    // short trace must stop the test here.
    ASSERT_EQ(t.size(), 48u) << Trace().Dump();
    for (unsigned c = 1; c <= 16; ++c) {
        // The three accesses of a channel are adjacent, which shows that one channel is finished
        // before the next begins. Channel 6 starts at index 15, and its two words are FOREIGN with
        // RELAY, then FOREIGN alone.
        const sim::Access* a = &t[3 * (c - 1)];
        const ViUInt32 before = FOREIGN | (c % 2 == 0 ? RUN_BIT | RELAY : 0u);
        const ViUInt32 first = states[c - 1] == 1 ? before | RELAY : before & ~RUN_BIT;
        const ViUInt32 second = states[c - 1] == 1 ? first : first & ~RELAY;
        EXPECT_EQ(a[0].op, Op::In32) << c;
        EXPECT_EQ(a[0].offset, Control(c)) << c;
        EXPECT_EQ(a[1].value, first) << c;
        EXPECT_EQ(a[2].value, second) << c;
        EXPECT_EQ(a[2].offset, Control(c)) << c;
        // Each channel has its own wait, so a full call takes at least 16 ms.
        EXPECT_GE(a[2].time - a[1].time, 0.001) << c;
    }
}

TEST_F(OutputTest, MultiConnectStopsAtAFailureAndKeepsTheChannelsBefore) {
    std::array<ViUInt16, 16> states;
    states.fill(1);
    // The fault hits the read of channel 5, so channels 1 to 4 stay connected and 5 to 16 keep
    // their initial 0. The call does not undo what it has already done.
    Chassis().AddFault(FaultAt(Op::In32, Control(5), 0, VI_ERROR_TMO));
    EXPECT_EQ(Vexlo_MultiChOutputConnect(session_, states.data()), VI_ERROR_TMO);
    for (unsigned c = 1; c <= 16; ++c) EXPECT_EQ(Peek(c), c < 5 ? RELAY : 0u) << c;
}

TEST_F(OutputTest, QueryMultiReportsEveryRelayAndStopsAtAFailedRead) {
    for (unsigned c = 1; c <= 16; ++c) Poke(c, FOREIGN | (c % 4 == 1 ? RELAY : 0u));
    std::array<ViUInt16, 16> states;
    states.fill(7);
    EXPECT_EQ(Vexlo_QueryMultiChOutputConnect(session_, states.data()), VI_SUCCESS);
    for (unsigned c = 1; c <= 16; ++c) EXPECT_EQ(states[c - 1], c % 4 == 1 ? 1 : 0) << c;
    EXPECT_TRUE(Trace().Bar0Writes().empty());

    states.fill(7);
    Chassis().AddFault(FaultAt(Op::In32, Control(6)));
    EXPECT_EQ(Vexlo_QueryMultiChOutputConnect(session_, states.data()), VI_ERROR_BERR);
    // Results are stored as the reads succeed. With channel 6 failing, the array starts 1, 0, 0,
    // 0, 1 and the remaining eleven elements keep the marker 7, so after an error the caller has a
    // partly filled array.
    for (unsigned c = 1; c <= 16; ++c) EXPECT_EQ(states[c - 1], c < 6 ? (c % 4 == 1 ? 1 : 0) : 7) << c;
}

TEST_F(OutputTest, EveryExportMakesTheEntryChecksFirst) {
    ViUInt16 a = 0;
    ViUInt16 b = 0;
    std::array<ViUInt16, 16> states{};
    // These calls also get bad values or null pointers, so the status proves that the session
    // check comes first. It needs no bus access, not even the configuration read, which is why the
    // whole trace is checked and not only BAR0.
    session_->pciId = 0;
    EXPECT_EQ(Vexlo_ConfigOutputFunction(session_, 0, 2, 2), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(Vexlo_QueryOutputFunction(session_, 0, nullptr, nullptr), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(Vexlo_SingleChOutputConnect(session_, 0, 2), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(Vexlo_QuerySingleChOutputConnect(session_, 0, nullptr), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(Vexlo_MultiChOutputConnect(session_, nullptr), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(Vexlo_QueryMultiChOutputConnect(session_, nullptr), VI_ERROR_INV_OBJECT);
    // The id has to be valid again, or the calls below would stop at the session check and never
    // notice the lost module.
    session_->pciId = MODULE_PCI_ID;
    EXPECT_TRUE(Trace().Entries().empty());
    // All ones is what a PCI read returns when no device answers. The arguments are valid here, so
    // the lost connection is the one reason to refuse, and it must be found before any BAR0
    // access.
    Module().OverridePciId(0xFFFF'FFFFu);
    EXPECT_EQ(Vexlo_ConfigOutputFunction(session_, 1, 0, 0), VI_ERROR_CONN_LOST);
    EXPECT_EQ(Vexlo_QueryOutputFunction(session_, 1, &a, &b), VI_ERROR_CONN_LOST);
    EXPECT_EQ(Vexlo_SingleChOutputConnect(session_, 1, 1), VI_ERROR_CONN_LOST);
    EXPECT_EQ(Vexlo_QuerySingleChOutputConnect(session_, 1, &a), VI_ERROR_CONN_LOST);
    EXPECT_EQ(Vexlo_MultiChOutputConnect(session_, states.data()), VI_ERROR_CONN_LOST);
    EXPECT_EQ(Vexlo_QueryMultiChOutputConnect(session_, states.data()), VI_ERROR_CONN_LOST);
    Module().OverridePciId(std::nullopt);
    EXPECT_TRUE(Trace().Bar0().empty());
}

}  // namespace
}  // namespace vexlo::test
