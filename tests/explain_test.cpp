// The explanations of refusals: for a refused call, the argument, its value with its unit, the valid range and the
// hint, found among the checks that give the status the driver returned, in the export's order.
#include "access/register_map.h"
#include "support/explain.h"
#include "support/simulated_facts.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::test {
namespace {

using support::CallArg;
using support::CallState;

// Sets the output mode and leaves the rest of the state at its defaults. A plain CallState{}
// leaves the mode unset instead, and the explanation then has to give both ranges: the "mode not
// known" row expects 0 to 30 V in voltage mode as well as 0 to 20 mA.
CallState Mode(int mode) {
    CallState s;
    s.outputMode = mode;
    return s;
}

// A time-out whose cause the caller knows: an injected bus time-out on a register, or flash faults (bits of
// `busy`, `noAck`, `noCompletion`: 1 the data flash, 2 the FPGA flash).
CallState TimedOutAccess(ViBusAddress offset, bool write = false) {
    CallState s;
    // The flag and the offset work together: the flag says that a register access ran out, the
    // offset picks the register to name. The "no flash wait ran out" row depends on the flag,
    // because it expects the text to rule out the flash waits of Vexlo_Open.
    s.timeout.accessTimedOut = 1;
    // Chooses the verb of the text: 0 gives "reading MODULE_CTRL", 1 gives "writing
    // CH_DC_LEVEL[3]".
    s.timeout.write = write ? 1 : 0;
    // The offset is counted from the start of the module's registers and covers the channel blocks
    // too. Blocks lie 0x40 apart, so 0x108 + 2 * 0x40 = 0x188 is the level register of channel 3,
    // and the explanation has to work back from 0x188 to both the name and the channel.
    s.timeout.offset = offset;
    s.timeout.simulated = 1;
    return s;
}
// Each argument is a mask with one bit per flash, so 3 would mean both. FlashFaults(0, 0, 2) sets
// flashNoCompletion[1] alone, an FPGA flash that accepts an operation and never finishes it.
CallState FlashFaults(int busy, int noAck = 0, int noCompletion = 0) {
    CallState s;
    // Bit d of a mask goes to element d: 0 is the data flash, 1 the FPGA flash. The three arrays
    // lead to different wording in the table: "stayed busy before", "did not acknowledge" and "did
    // not finish".
    for (int d = 0; d < 2; ++d) {
        s.timeout.flashStaysBusy[d] = (busy >> d) & 1;
        s.timeout.flashNoAcknowledge[d] = (noAck >> d) & 1;
        s.timeout.flashNoCompletion[d] = (noCompletion >> d) & 1;
    }
    s.timeout.simulated = 1;
    return s;
}

// One row of the table: the inputs of a single support::Explain call, then what its result must
// show. The status is supplied by the row and no export is called, so a row must pair an export
// with a status and arguments that belong together.
struct ExplainCase {
    const char* name;
    const char* exportName;
    ViStatus status;
    // Names are those the explanation looks up and reports back, such as "level". Numbers are in
    // the unit of the export, not of the text: 0.01 on a current channel is 10 mA, while
    // samplePeriod is already in microseconds. A row may list fewer arguments than the export
    // takes when the status does not depend on the others.
    std::vector<CallArg> args;
    CallState state;
    const char* argument;               // expected argument ("" when none is to blame)
    // Each entry is searched for separately, so their order here does not matter and the text
    // between them is left open.
    std::vector<const char*> words;     // words the text must hold
    std::vector<const char*> absent{};  // words it must not hold
};

// Some rows hold two bad arguments to pin the order of the checks. Channel 17 with level 40 must
// blame the channel, and a wave at 1 MHz with its valley below zero must blame the amplitude, not
// the frequency. When the order of checks in an export changes, these rows have to change with it.
const std::vector<ExplainCase>& Cases() {
    // Wave amplitudes are peak to peak, so half lies on each side of the offset: 10 V around 28 V
    // peaks at 33 V, above 30 V; 10 V around 4 V reaches down to -1 V; 10 mA around 18 mA peaks at
    // 23 mA, above 20 mA.
    static const std::vector<ExplainCase> cases = {
        // the level in the channel's mode and unit
        {"dc level above voltage range", "Vexlo_ConfigureDcAmplitude", VI_ERROR_INV_PARAMETER,
         {{"channel", 1}, {"level", 31.0}}, Mode(VEXLO_MODE_VOLTAGE), "level",
         {"Vexlo_ConfigureDcAmplitude: level 31 V is outside 0 to 30 V for channel 1 in voltage mode "
          "(VI_ERROR_INV_PARAMETER, 0xBFFF0078)"}},
        {"dc level in volts on a current channel", "Vexlo_ConfigureDcAmplitude", VI_ERROR_INV_PARAMETER,
         {{"channel", 3}, {"level", 5.0}}, Mode(VEXLO_MODE_CURRENT), "level",
         {"level 5 A is outside 0 to 20 mA for channel 3 in current mode", "vexlo function 3 --mode voltage"}},
        {"dc level negative", "Vexlo_ConfigureDcAmplitude", VI_ERROR_INV_PARAMETER,
         {{"channel", 2}, {"level", -0.5}}, Mode(VEXLO_MODE_VOLTAGE), "level", {"-0.5 V", "0 to 30 V"}},
        {"dc level, mode not known", "Vexlo_ConfigureDcAmplitude", VI_ERROR_INV_PARAMETER,
         {{"channel", 2}, {"level", 40.0}}, CallState{}, "level", {"40", "0 to 30 V in voltage mode, 0 to 20 mA"}},
        {"dc channel checked before level", "Vexlo_ConfigureDcAmplitude", VI_ERROR_INV_PARAMETER,
         {{"channel", 17}, {"level", 40.0}}, Mode(VEXLO_MODE_VOLTAGE), "channel", {"channel 17", "1 to 16"}},
        // waveform synthesis, in the export's order
        {"wave frequency", "Vexlo_ConfigWaveform", VI_ERROR_INV_PARAMETER,
         {{"channel", 1}, {"shape", 0}, {"frequency", 1e6}, {"amplitude", 10.0}, {"offset", 15.0}, {"phase", 0.0},
          {"dutyCycle", 50.0}},
         Mode(VEXLO_MODE_VOLTAGE), "frequency", {"frequency 1 MHz is outside 1 Hz to 50 kHz"}},
        {"wave duty of a square", "Vexlo_ConfigWaveform", VI_ERROR_INV_PARAMETER,
         {{"channel", 1}, {"shape", 1}, {"frequency", 1e3}, {"amplitude", 10.0}, {"offset", 15.0}, {"phase", 0.0},
          {"dutyCycle", 90.0}},
         Mode(VEXLO_MODE_VOLTAGE), "dutyCycle", {"duty cycle 90 % is outside 20 to 80 %"}},
        {"wave peak above range", "Vexlo_ConfigWaveform", VI_ERROR_INV_PARAMETER,
         {{"channel", 1}, {"shape", 0}, {"frequency", 1e3}, {"amplitude", 10.0}, {"offset", 28.0}, {"phase", 0.0},
          {"dutyCycle", 50.0}},
         Mode(VEXLO_MODE_VOLTAGE), "amplitude", {"amplitude 10 V around offset 28 V goes above 30 V", "33 V"}},
        {"wave valley below zero before frequency", "Vexlo_ConfigWaveform", VI_ERROR_INV_PARAMETER,
         {{"channel", 1}, {"shape", 0}, {"frequency", 1e6}, {"amplitude", 10.0}, {"offset", 4.0}, {"phase", 0.0},
          {"dutyCycle", 50.0}},
         Mode(VEXLO_MODE_VOLTAGE), "amplitude", {"goes below 0", "-1 V"}},
        {"wave in milliamperes", "Vexlo_ConfigWaveform", VI_ERROR_INV_PARAMETER,
         {{"channel", 3}, {"shape", 2}, {"frequency", 1e3}, {"amplitude", 0.01}, {"offset", 0.018}, {"phase", 0.0},
          {"dutyCycle", 50.0}},
         Mode(VEXLO_MODE_CURRENT), "amplitude", {"10 mA around offset 18 mA goes above 20 mA", "current mode"}},
        {"wave on a running channel", "Vexlo_ConfigWaveform", VI_ERROR_RSRC_BUSY,
         {{"channel", 2}, {"shape", 0}, {"frequency", 1e3}, {"amplitude", 10.0}, {"offset", 15.0}, {"phase", 0.0},
          {"dutyCycle", 50.0}},
         Mode(VEXLO_MODE_VOLTAGE), "channel", {"channel 2 is running: stop it first with vexlo trigger abort 2"}},
        {"wave without waveform memory", "Vexlo_ConfigWaveform", VI_ERROR_NSUP_OPER, {{"channel", 1}}, CallState{},
         "", {"no waveform memory", "VI_ERROR_NSUP_OPER"}},
        // playback
        {"playback period", "Vexlo_ConfigWaveformPlayback", VI_ERROR_INV_PARAMETER,
         {{"channel", 1}, {"playbackMode", 0}, {"repeatCount", 1}, {"samplePeriod", 1000.0}}, CallState{},
         "samplePeriod", {"sample period 1000 \xC2\xB5s is outside 2 to 512 \xC2\xB5s"}},
        {"playback count zero", "Vexlo_ConfigWaveformPlayback", VI_ERROR_INV_PARAMETER,
         {{"channel", 1}, {"playbackMode", 1}, {"repeatCount", 0}, {"samplePeriod", 2.0}}, CallState{},
         "repeatCount", {"repeat count 0", "1 to 10000"}},
        // texts
        {"calibration date", "Vexlo_ConfigCalibrationDate", VI_ERROR_INV_PARAMETER,
         {{"calibrationDate", "2024-11-05"}}, CallState{}, "calibrationDate",
         {"'2024-11-05'", "YYYYMMDD", "month 1 to 12"}},
        {"board revision after serial", "Vexlo_ConfigBoardInformation", VI_ERROR_INV_PARAMETER,
         {{"serialNumber", "SN1"}, {"boardRevision", "20141301"}}, CallState{}, "boardRevision", {"'20141301'"}},
        {"fpga file missing", "Vexlo_WriteFpgaBits", VI_ERROR_INV_PARAMETER, {{"path", "/nonexistent/fpga.bin"}},
         CallState{}, "path", {"'/nonexistent/fpga.bin' cannot be opened"}},
        {"waveform file missing", "Vexlo_WaveformCreateFromFile", VI_ERROR_INV_PARAMETER,
         {{"channel", 5}, {"fileName", "/nonexistent/samples.txt"}, {"count", 10}}, CallState{}, "fileName",
         {"cannot be opened"}},
        {"waveform file short", "Vexlo_WaveformCreateFromFile", VI_ERROR_FILE_IO,
         {{"channel", 5}, {"fileName", "short.txt"}, {"count", 10}}, CallState{}, "count",
         {"fewer than 10 readable values"}},
        // codes and sets
        {"function code", "Vexlo_ConfigOutputFunction", VI_ERROR_INV_PARAMETER,
         {{"channel", 1}, {"function", 2}, {"outputMode", 0}}, CallState{}, "function", {"0 (dc) or 1 (waveform)"}},
        {"force mask", "Vexlo_ForceTrigger", VI_ERROR_INV_PARAMETER, {{"triggerMask", 4}}, CallState{},
         "triggerMask", {"4", "1 to 3"}},
        {"sample clock source", "Vexlo_ConfigSampleClockSource", VI_ERROR_INV_PARAMETER,
         {{"sampleClock", 1}, {"source", 15}}, CallState{}, "source", {"source 15 is not 0 (default)"}},
        {"pxi line", "Vexlo_ConfigPxiTriggers", VI_ERROR_INV_PARAMETER, {{"line", 9}, {"direction", 0}},
         CallState{}, "line", {"PXI line 9", "0 to 8"}},
        {"pxi line in use", "Vexlo_ConfigPxiTriggers", VI_ERROR_INV_SETUP, {{"line", 3}, {"direction", 1}},
         CallState{}, "line", {"PXI line 3", "cannot be driven"}},
        {"dio port", "Vexlo_ConfigDigitalIODirection", VI_ERROR_INV_PARAMETER, {{"port", 3}, {"direction", 1}},
         CallState{}, "port", {"port 3", "1 or 2"}},
        // faults and the module
        {"module gone", "Vexlo_QueryDcAmplitude", VI_ERROR_CONN_LOST, {{"channel", 1}}, CallState{}, "",
         {"the module no longer answers at this resource", "VI_ERROR_CONN_LOST"}},
        {"slot without waveform memory at open", "Vexlo_Open", VI_ERROR_NSUP_OPER,
         {{"resourceName", "PXI0::CHASSIS1::SLOT6::INSTR"}}, CallState{}, "",
         {"no waveform memory", "cannot finish the reset of its first open"}},
        // time-outs: what the export was waiting for
        {"register time-out outside flash", "Vexlo_ConfigClkSource", VI_ERROR_TMO, {{"clockSource", 1}},
         CallState{}, "", {"a register access timed out", "waits for no flash device"}},
        {"time-out of an export with flash waits, cause unknown", "Vexlo_WriteFpgaBits", VI_ERROR_TMO,
         {{"path", "image.bin"}}, CallState{}, "",
         {"the FPGA flash did not answer in time", "erasing the FPGA image region", "programming the FPGA image",
          "reading the FPGA image back to verify it", "or a register access timed out"}},
        {"injected time-out on MODULE_CTRL at open", "Vexlo_Open", VI_ERROR_TMO,
         {{"resourceName", "PXI0::CHASSIS1::SLOT2::INSTR"}}, TimedOutAccess(0x20), "",
         {"reading MODULE_CTRL (the module control register) timed out", "no flash wait ran out",
          "vexlo sim fault clear"},
         {"stayed busy", "identity texts"}},
        {"injected time-out on a channel register write", "Vexlo_ConfigureDcAmplitude", VI_ERROR_TMO,
         {{"channel", 3}, {"level", 4.0}}, TimedOutAccess(0x108 + 2 * 0x40, true), "",
         {"writing CH_DC_LEVEL[3] (in channel 3's block) timed out"}},
        {"injected time-out in a waveform memory transfer", "Vexlo_WaveformSetData", VI_ERROR_TMO,
         {{"channel", 5}, {"count", 3}}, TimedOutAccess(0x508, true), "",
         {"writing MEM_DATA_LO (the waveform memory port, in a waveform memory transfer) timed out"}},
        {"data flash busy before the identity erase", "Vexlo_ConfigBoardInformation", VI_ERROR_TMO,
         {{"serialNumber", "SN1"}, {"boardRevision", "20240101"}}, FlashFaults(1), "",
         {"the data flash stayed busy before erasing the identity sector (data flash sector 0) could begin"}},
        {"open reads go on without an acknowledge: the repair erase", "Vexlo_Open", VI_ERROR_TMO,
         {{"resourceName", "PXI0::CHASSIS1::SLOT2::INSTR"}}, FlashFaults(0, 1), "",
         {"did not acknowledge erasing the calibration sector"}, {"identity texts"}},
        {"FPGA flash never finishes the erase", "Vexlo_WriteFpgaBits", VI_ERROR_TMO, {{"path", "image.bin"}},
         FlashFaults(0, 0, 2), "", {"the FPGA flash did not finish erasing the FPGA image region", "about 5 s"}},
        {"the reset's calibration read never finishes", "Vexlo_Reset", VI_ERROR_TMO, {}, FlashFaults(0, 0, 1), "",
         {"did not finish reading the calibration records again", "about 50 ms"}},
        {"a fault on the other flash says nothing of this export", "Vexlo_ConfigCalibrationDate", VI_ERROR_TMO,
         {{"calibrationDate", "20240101"}}, FlashFaults(2), "",
         {"the data flash did not answer in time", "erasing the calibration-date sector"}, {"FPGA"}},
        {"self-test memory", "Vexlo_PerformSelfTest", VI_ERROR_IO, {}, CallState{}, "",
         {"read back wrong", "bus error"}},
    };
    return cases;
}

// Printed by its name in test output, not as bytes.
void PrintTo(const ExplainCase& c, std::ostream* os) { *os << c.name; }

// Holds no state and opens no session: everything an explanation needs comes from the row.
class ExplainTable : public ::testing::TestWithParam<ExplainCase> {};

// Runs once for each row. The checks are EXPECTs and print the whole text on failure, so one run
// shows every word that is missing or unwanted.
TEST_P(ExplainTable, NamesArgumentValueAndRange) {
    const ExplainCase& c = GetParam();
    const support::Explanation e = support::Explain(c.exportName, c.status, c.args, c.state);
    EXPECT_EQ(e.argument, c.argument) << e.text;
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text opens with the export's name, a colon and a space.
    EXPECT_EQ(e.text.rfind(std::string(c.exportName) + ": ", 0), 0u) << e.text;
    for (const char* w : c.words) EXPECT_NE(e.text.find(w), std::string::npos) << "'" << w << "' in: " << e.text;
    // Guards against a text that names the right cause and also lists waits that the known facts
    // rule out.
    for (const char* w : c.absent) EXPECT_EQ(e.text.find(w), std::string::npos) << "no '" << w << "' in: " << e.text;
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name and requires each
// to be unique. Row names contain spaces, commas and hyphens, so they go through CaseName first;
// two rows must not come out of it with the same name.
INSTANTIATE_TEST_SUITE_P(Refusals, ExplainTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ExplainCase>& p) { return CaseName(p.param.name); });

// The first row of the table again, checked field by field. The reason is the bare sentence,
// whereas the full text puts the export's name before it and the status name and code after it.
TEST(ExplainTest, FieldsOfTheExample) {
    const CallArg args[] = {{"channel", 1}, {"level", 31.0}};
    const support::Explanation e =
        support::Explain("Vexlo_ConfigureDcAmplitude", VI_ERROR_INV_PARAMETER, args, Mode(VEXLO_MODE_VOLTAGE));
    EXPECT_EQ(e.value, "31 V");
    EXPECT_EQ(e.valid, "0 to 30 V");
    EXPECT_EQ(e.reason, "level 31 V is outside 0 to 30 V for channel 1 in voltage mode");
}

// The same refusal gets a different remedy for each audience: a method call for Python, an
// export's name for C callers. The table rows name no audience and expect vexlo command lines. The
// state is empty here, so the channel number in the Python hint comes from the argument.
TEST(ExplainTest, HintsForEachAudience) {
    const CallArg args[] = {{"channel", 2}};
    EXPECT_NE(support::Explain("Vexlo_ConfigOutputFunction", VI_ERROR_RSRC_BUSY, args, {}, support::Audience::Python)
                  .hint.find("module.channels[2].abort()"),
              std::string::npos);
    EXPECT_NE(support::Explain("Vexlo_ConfigOutputFunction", VI_ERROR_RSRC_BUSY, args, {}, support::Audience::Export)
                  .hint.find("Vexlo_AbortTrigger"),
              std::string::npos);
}

// The C entry point must give the same argument, value and range as the C++ call does for the 31 V
// example.
TEST(ExplainTest, CBindingCopiesTheFields) {
    const VexloCallArg args[] = {{"channel", 1, nullptr}, {"level", 31.0, nullptr}};
    // Starts zeroed, so a field that the call leaves unfilled cannot pass the comparisons below.
    VexloExplanation out{};
    // The 2 is the number of entries in args, which a C array does not carry with it; it has to
    // follow the array when entries are added. A return of 0 means out was filled, so the test
    // stops here on anything else.
    ASSERT_EQ(vexlo_explain("Vexlo_ConfigureDcAmplitude", VI_ERROR_INV_PARAMETER, args, 2, VEXLO_MODE_VOLTAGE, 0, 0,
                            1, &out),
              0);
    EXPECT_STREQ(out.argument, "level");
    EXPECT_STREQ(out.value, "31 V");
    EXPECT_STREQ(out.valid, "0 to 30 V");
}

// Values move to a smaller or larger prefix so that the number reads easily: 0.012 A becomes 12
// mA, and exactly 1000 Hz already becomes 1 kHz. Microseconds keep their unit, as the 1000 µs
// sample period in the table shows, and only their spelling changes.
TEST(ExplainTest, UnitsOfValues) {
    EXPECT_EQ(support::FormatValue(0.012, "A"), "12 mA");
    EXPECT_EQ(support::FormatValue(0.005, "V"), "5 mV");
    EXPECT_EQ(support::FormatValue(1000.0, "Hz"), "1 kHz");
    // The two escapes are the UTF-8 bytes of the micro sign. The second one ends at the "s"
    // because that is not a hexadecimal digit; a letter from a to f there would be read as part of
    // the escape.
    EXPECT_EQ(support::FormatValue(3.0, "us"), "3 \xC2\xB5s");
}

// On the simulated module: the state is read after the refusal, through the exports.
class ExplainOnModuleTest : public SimTest {};

TEST_F(ExplainOnModuleTest, ReadsTheModeAndTheRunningChannels) {
    session_ = OpenModule();  // closed by the fixture
    ModuleSession* s = session_;
    // Current mode is what makes the next call fail: 5.0 would be a valid level in volts, but here
    // it means 5 A against a limit of 20 mA.
    ASSERT_EQ(Vexlo_ConfigOutputFunction(s, 3, VEXLO_FUNCTION_DC, VEXLO_MODE_CURRENT), VI_SUCCESS);
    const ViStatus refused = Vexlo_ConfigureDcAmplitude(s, 3, 5.0);
    ASSERT_EQ(refused, VI_ERROR_INV_PARAMETER);
    const CallArg dc[] = {{"channel", 3}, {"level", 5.0}};
    // The arguments say nothing of the mode, so "in current mode" can come only from the session.
    // The module must therefore still be in the state that caused the refusal when ExplainCall
    // runs.
    EXPECT_NE(support::ExplainCall(s, "Vexlo_ConfigureDcAmplitude", refused, dc).text.find("in current mode"),
              std::string::npos);

    // A running channel blocks a change of the clock source. The refused call takes no channel
    // argument, so the 7 in the explanation has to be found by asking the module.
    ASSERT_EQ(Vexlo_InitiateTrigger(s, 7), VI_SUCCESS);
    const ViStatus busy = Vexlo_ConfigClkSource(s, 1);
    ASSERT_EQ(busy, VI_ERROR_RSRC_BUSY);
    const CallArg clock[] = {{"clockSource", 1}};
    EXPECT_NE(support::ExplainCall(s, "Vexlo_ConfigClkSource", busy, clock).text.find("channel 7 is running"),
              std::string::npos);
    // Stops the channel again, so the fixture does not close the session with it still running.
    ASSERT_EQ(Vexlo_AbortTrigger(s, 7), VI_SUCCESS);
}

// The simulated module's fault controls tell which wait ran out: the register an injected time-out hit, or the
// flash made not to answer. What they tell is taken once, right after the call.
TEST_F(ExplainOnModuleTest, TimeOutsNameWhatTheCallWaitedFor) {
    session_ = OpenModule();
    ModuleSession* s = session_;
    // Vexlo_ConfigClkSource reads this register, so the injected time-out surfaces as the status
    // of that call.
    Chassis().AddFault(sim::Fault::AtRegister(reg::MODULE_CTRL.offset, VI_ERROR_TMO));
    const ViStatus clock = Vexlo_ConfigClkSource(s, 1);
    ASSERT_EQ(clock, VI_ERROR_TMO);
    // Kept in a variable because taking the facts uses them up: a second request reports no
    // timed-out access. They are also taken before ExplainCall, which goes back to the module
    // through the exports.
    const VexloTimeoutFacts access = support::SimulatedTimeoutFacts(Chassis(), sim::DEFAULT_RESOURCE);
    // Comparing pairs checks the flag and the offset in one step. The ull suffix keeps the second
    // member from being deduced as int, which would give the two pairs different types.
    EXPECT_EQ((std::pair{access.accessTimedOut, access.offset}), (std::pair{1, 0x20ull}));
    const CallArg source[] = {{"clockSource", 1}};
    const std::string text = support::ExplainCall(s, "Vexlo_ConfigClkSource", clock, source,
                                                  support::Audience::Tool, access).text;
    EXPECT_NE(text.find("reading MODULE_CTRL"), std::string::npos) << text;
    EXPECT_EQ(support::SimulatedTimeoutFacts(Chassis(), nullptr).accessTimedOut, 0);  // taken once

    // The data flash now never reports ready. Writing the calibration date has to erase a sector
    // first, and the wait before that erase is the one that runs out.
    Module().DataFlash().faults.stuckBusy = true;
    const ViStatus date = Vexlo_ConfigCalibrationDate(s, "20240101");
    ASSERT_EQ(date, VI_ERROR_TMO);
    const VexloTimeoutFacts flash = support::SimulatedTimeoutFacts(Chassis(), sim::DEFAULT_RESOURCE);
    // Cleared after the facts are taken, so they still describe the failed call, and before
    // ExplainCall and the fixture's close use the module again.
    Module().DataFlash().faults = {};
    const CallArg when[] = {{"calibrationDate", "20240101"}};
    // The flash works again by now, so the wait can be named only from the facts passed in.
    EXPECT_NE(support::ExplainCall(s, "Vexlo_ConfigCalibrationDate", date, when, support::Audience::Tool, flash)
                  .text.find("the data flash stayed busy before erasing the calibration-date sector"),
              std::string::npos);
}

}  // namespace
}  // namespace vexlo::test
