// The two digital I/O ports in DIGITAL_IO: directions and lines by read-modify-write of one port's bits, the
// direction checked before the read and the port after it, the queries' zeros written before the port check.
#include "support/timing_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

// Checks the digital I/O calls on a simulated module: a test plants a word in DIGITAL_IO, calls
// the export, then compares the access trace and the register or outputs. In that word bits 0-3
// are the lines of port 1, bits 4-7 those of port 2, and bits 16 and 17 the two directions, 1
// meaning output. The expected traces begin with the PCI_ID read of the entry checks, so they also
// pin the order of argument checks and reads. The trace accumulates until it is cleared, hence the
// Clear() between calls.
class DioTest : public TimingTest {};

// Port 1 output with lines {1, 0, 1, 0}, port 2 input with lines {0, 1, 0, 1}, junk in every unused bit.
constexpr ViUInt32 DIO_JUNK = 0xA5A5'5AA5u;
constexpr ViUInt32 DIO_OFFSET = reg::DIGITAL_IO.offset;

// The accesses are the whole expected trace, so a refused case also shows how far the call got:
// PCI_ID alone means the direction stopped it, a DIGITAL_IO read after it means the port did.
struct DirectionCase {
    const char* name;
    ViUInt16 port;
    ViUInt16 direction;
    ViStatus want;
    std::vector<std::string> accesses;
};
// GoogleTest finds PrintTo through argument-dependent lookup, so it has to stay in the namespace
// of its type.
void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

// From 0xA5A55AA5, port 1 to input clears bit 16 (A5A5 becomes A5A4) and port 2 to output sets bit
// 17 (A5A5 becomes A5A7). A direction the port already has is still written back.
const DirectionCase kDirectionCases[] = {
    {"port 1 input", 1, 0, VI_SUCCESS, {"R PCI_ID", "R DIGITAL_IO", "W DIGITAL_IO=0xA5A45AA5"}},
    {"port 1 output again", 1, 1, VI_SUCCESS, {"R PCI_ID", "R DIGITAL_IO", "W DIGITAL_IO=0xA5A55AA5"}},
    {"port 2 output", 2, 1, VI_SUCCESS, {"R PCI_ID", "R DIGITAL_IO", "W DIGITAL_IO=0xA5A75AA5"}},
    {"port 2 input again", 2, 0, VI_SUCCESS, {"R PCI_ID", "R DIGITAL_IO", "W DIGITAL_IO=0xA5A55AA5"}},
    // the direction before the read, the port after it
    {"direction 2", 1, 2, VI_ERROR_INV_PARAMETER, {"R PCI_ID"}},
    {"direction 2 on port 3", 3, 2, VI_ERROR_INV_PARAMETER, {"R PCI_ID"}},
    {"port 3", 3, 0, VI_ERROR_INV_PARAMETER, {"R PCI_ID", "R DIGITAL_IO"}},
    {"port 0", 0, 1, VI_ERROR_INV_PARAMETER, {"R PCI_ID", "R DIGITAL_IO"}},
};

class DirectionTest : public DioTest, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(DirectionTest, ChangesOnlyThePortsDirectionBit) {
    const DirectionCase& c = GetParam();
    Module().Poke(DIO_OFFSET, DIO_JUNK);
    EXPECT_EQ(Vexlo_ConfigDigitalIODirection(session_, c.port, c.direction), c.want);
    EXPECT_EQ(Accesses(), c.accesses);
}

// The case names contain spaces, which GoogleTest does not accept in a test name, so they go
// through CaseName.
INSTANTIATE_TEST_SUITE_P(Cases, DirectionTest, ::testing::ValuesIn(kDirectionCases),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(DioTest, LinesAreWrittenOnePortAtATimeWhateverItsDirection) {
    // Port 2 is an input: its lines are written all the same. Any non-zero element sets its line.
    Module().Poke(DIO_OFFSET, DIO_JUNK);
    const ViUInt16 port2[4] = {5, 0, 65535, 0};
    // {5, 0, 65535, 0} makes 0101 with element 0 in the lowest bit, so bits 4-7 go from A to 5.
    ASSERT_EQ(Vexlo_ConfigDigitalIOLines(session_, 2, port2), VI_SUCCESS);
    EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", "R DIGITAL_IO", "W DIGITAL_IO=0xA5A55A55"}));
    EXPECT_FALSE(Module().Dio().IsOutput(2));
    EXPECT_EQ(Module().Dio().Lines(2), 0x5u);

    const ViUInt16 port1[4] = {1, 1, 0, 7};
    ASSERT_EQ(Vexlo_ConfigDigitalIOLines(session_, 1, port1), VI_SUCCESS);
    // {1, 1, 0, 7} makes 1011, so the low nibble goes from 5 to B while the 5 just written for
    // port 2 stays.
    EXPECT_EQ(Module().Peek(DIO_OFFSET), 0xA5A5'5A5Bu);

    Trace().Clear();
    EXPECT_EQ(Vexlo_ConfigDigitalIOLines(session_, 3, port1), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", "R DIGITAL_IO"}));
    Trace().Clear();
    EXPECT_EQ(Vexlo_ConfigDigitalIOLines(session_, 1, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
}

TEST_F(DioTest, QueriesDecodeEachPortFromOneRead) {
    Module().Poke(DIO_OFFSET, (1u << 5) | (1u << 7) | (1u << 17));
    struct Case {
        ViUInt16 port;
        ViUInt16 direction;
        std::array<ViUInt16, 4> lines;
    };
    const Case cases[] = {{1, 0, {0, 0, 0, 0}}, {2, 1, {0, 1, 0, 1}}};
    for (const Case& c : cases) {
        Trace().Clear();
        // 0xBEEF is no valid result, so an expected zero proves that the query wrote the output.
        ViUInt16 direction = 0xBEEF;
        std::array<ViUInt16, 4> lines{0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
        EXPECT_EQ(Vexlo_QueryDigitalIODirection(session_, c.port, &direction), VI_SUCCESS);
        EXPECT_EQ(Vexlo_QueryDigitalIOLines(session_, c.port, lines.data()), VI_SUCCESS);
        EXPECT_EQ(direction, c.direction) << c.port;
        EXPECT_EQ(lines, c.lines) << c.port;
        EXPECT_EQ(Trace().Bar0().size(), 2u);
    }
}

TEST_F(DioTest, QueriesOfABadPortReturnZerosAfterOneRead) {
    // With all ones in the register, the zeros expected below cannot have been read from it.
    Module().Poke(DIO_OFFSET, 0xFFFF'FFFFu);
    for (ViUInt16 port : {0, 3}) {
        Trace().Clear();
        ViUInt16 direction = 0xBEEF;
        std::array<ViUInt16, 4> lines{0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
        EXPECT_EQ(Vexlo_QueryDigitalIODirection(session_, port, &direction), VI_ERROR_INV_PARAMETER);
        EXPECT_EQ(Vexlo_QueryDigitalIOLines(session_, port, lines.data()), VI_ERROR_INV_PARAMETER);
        EXPECT_EQ(direction, 0);
        EXPECT_EQ(lines, (std::array<ViUInt16, 4>{0, 0, 0, 0}));
        EXPECT_EQ(Accesses(), (std::vector<std::string>{"R PCI_ID", "R DIGITAL_IO", "R PCI_ID", "R DIGITAL_IO"}));
    }
    Trace().Clear();
    EXPECT_EQ(Vexlo_QueryDigitalIODirection(session_, 1, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_QueryDigitalIOLines(session_, 1, nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_TRUE(Trace().Bar0().empty());
}

TEST_F(DioTest, AFailingReadLeavesTheOutputsAlone) {
    ViUInt16 direction = 0xBEEF;
    std::array<ViUInt16, 4> lines{0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    // Call 2 is the DIGITAL_IO read, after PCI_ID. Port 3 would get zeros, but only once that read
    // has succeeded.
    Chassis().FailCall(2, VI_ERROR_BERR);
    EXPECT_EQ(Vexlo_QueryDigitalIODirection(session_, 3, &direction), VI_ERROR_BERR);
    Chassis().FailCall(2, VI_ERROR_BERR);
    EXPECT_EQ(Vexlo_QueryDigitalIOLines(session_, 3, lines.data()), VI_ERROR_BERR);
    EXPECT_EQ(direction, 0xBEEF);
    EXPECT_EQ(lines[0], 0xBEEF);
    // Without the word read there is nothing to modify, so the call must end before its write.
    Chassis().FailCall(2, VI_ERROR_BERR);
    EXPECT_EQ(Vexlo_ConfigDigitalIODirection(session_, 1, 1), VI_ERROR_BERR);
    EXPECT_TRUE(Trace().Bar0Writes().empty());
}

}  // namespace
}  // namespace vexlo::test
