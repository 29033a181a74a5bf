/*
 * Provides a table of calls into the driver, each with the module state it has to start from, and
 * the bench that holds what those calls share. An entry names a call and its exported function and
 * carries a kind, a preparation and the call itself; the preparation has to run first, on the same
 * bench, because it may leave there what the call uses, such as a second session to close.
 * Preparations reach the simulated module directly for registers and flash, while the calls go
 * through the driver. Nothing undoes a call's effect on the module afterwards, so an entry that
 * depends on a certain state sets it up again in its own preparation.
 */
#include "support/representative_calls.h"

#include "core/module_session.h"
#include "maintenance/level_test.h"
#include "vexlo_sim/factory_image.h"

#include <algorithm>
#include <cstring>

namespace vexlo::test {

// The bench opens one session up front for the calls to share. A fatal assertion in SetUp makes
// GoogleTest skip the test body but still run TearDown.
void CallBench::SetUp() {
    SimTest::SetUp();
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
}

// Closes the session OpenVictim made if it is still held, before the base class takes its part
// down. The table's close call leaves the pointer set, so whoever runs that call clears victim
// after a successful close; otherwise the same session would be closed here a second time.
void CallBench::TearDown() {
    if (victim != nullptr) {
        EXPECT_EQ(Vexlo_Close(victim), VI_SUCCESS);
    }
    victim = nullptr;
    SimTest::TearDown();
}

// The file is written at the first request and kept in the bench, so repeated runs read the same
// one. Its six values match the sample count of 6 that the table passes along with the path.
const char* CallBench::WaveformFile() {
    if (!waveFile_) waveFile_.emplace("0,1.5,3,4.5,6,7.5", "call_values");
    return waveFile_->Path();
}

// Made once like the waveform file, so building the 716,800 bytes (700 KiB) is not repeated with
// each run of the upload.
const char* CallBench::FpgaImageFile() {
    if (!imageFile_) imageFile_.emplace(std::string(716'800, '\x5A'), "call_image");
    return imageFile_->Path();
}

// Collects offset and value of the named registers in the first 4 KiB, one 32-bit word at a time:
// offsets 0, 4, 8 and so on up to 0xFFC. LevelTestsAfterReset writes the list back, so what is
// left out here keeps its current value at that point.
std::vector<std::pair<ViBusAddress, ViUInt32>> CallBench::Registers() {
    std::vector<std::pair<ViBusAddress, ViUInt32>> values;
    for (ViBusAddress offset = 0; offset < 0x1000; offset += 4) {
        const char* name = Module().RegisterName(offset);
        // The null test has to come first, as the string functions may not be given a null name.
        // FLASH is matched anywhere in the name, MEM_ only at its start.
        if (name == nullptr || std::strstr(name, "FLASH") != nullptr || std::strncmp(name, "MEM_", 4) == 0) continue;
        values.emplace_back(offset, Module().Peek(offset));
    }
    return values;
}

// Neither part is unique alone: "calibration date" labels both the query and the configuring call,
// and Vexlo_Open stands in three entries. Joined they differ, as in "Vexlo_Open first open after
// power-up".
std::string FullName(const RepresentativeCall& c) { return std::string(c.exportName) + " " + c.name; }

namespace {

// ---- module states ----


void Nothing(CallBench&) {}
// The bench's own session has been opened by the time this runs, so without the power cycle the
// open that follows would meet a module already initialised, which is the case of another entry.
void PowerCycled(CallBench& t) { t.Module().PowerCycle(); }

// The flash as the factory left it: a failed run of a writer leaves sectors erased or half-programmed.
void FactoryFlash(CallBench& t) { sim::ApplyFactoryImage(t.Module()); }

// Channel 1's primary record with one coefficient byte changed: its CRC no longer matches, so the load restores
// it from the backup and rewrites the block.
void DamagedPrimaryRecord(CallBench& t) {
    // The copy below must be taken from a good record. If an earlier run had left the damaged one
    // in place, it would be copied into the backup as well, and the flip would turn the primary's
    // byte back to its good value, the reverse of the state wanted.
    FactoryFlash(t);
    const auto record = t.Module().DataFlash().Bytes(sim::CALIBRATION_BLOCK_ADDRESS, sim::CALIBRATION_RECORD_SIZE);
    sim::RecordBytes primary;
    sim::RecordBytes backup;
    // The copy does not check sizes, so RecordBytes has to hold at least CALIBRATION_RECORD_SIZE
    // bytes.
    std::copy(record.begin(), record.end(), primary.begin());
    backup = primary;
    // An exclusive-or changes the byte whatever its value, where storing a constant might happen
    // to match it. The backup was copied before this and stays intact, which the repair depends
    // on.
    primary[3] ^= 0x10;
    sim::StoreCalibrationRecord(t.Module(), 1, primary, backup);
}

// Gives the close call a session of its own, so that the bench's shared session stays open for
// other entries. The member is set only after a successful open, because the assertion returns
// from this function on failure.
void OpenVictim(CallBench& t) {
    ModuleSession* s = nullptr;
    ASSERT_EQ(Vexlo_Open(t.Rm(), const_cast<ViRsrc>(sim::DEFAULT_RESOURCE), 0, 0, &s), VI_SUCCESS);
    t.victim = s;
}
void OpenSecondRM(CallBench& t) { ASSERT_EQ(Vexlo_OpenDefaultRM(&t.rm2), VI_SUCCESS); }

// Channel 5 was counted at 3 repetitions: a new count of 7 reads the channel's state before it writes.
void CountedAtThree(CallBench& t) {
    // The register holds the repetitions less one, so 3 repetitions are stored as 2. Channels
    // count from 1 and their blocks from 0, which puts channel 5 at four strides past the base.
    t.Module().Poke(reg::CH_REPEAT_COUNT.In(reg::CHANNEL_BLOCK_BASE + 4 * reg::CHANNEL_BLOCK_STRIDE), 2);
}

// Channel 9 stopped with its relay open: starting it closes the relay first.
void Channel9RelayOpen(CallBench& t) {
    // Channel 9 is the ninth block, eight strides past the base.
    const Reg32 control = reg::CH_CONTROL.In(reg::CHANNEL_BLOCK_BASE + 8 * reg::CHANNEL_BLOCK_STRIDE);
    // Both bits are cleared in the value just read and written back in one go, so the other
    // control bits of the channel keep their setting.
    t.Module().Poke(control, reg::ch_control::OUTPUT_RELAY.Clear(reg::ch_control::RUN.Clear(t.Module().Peek(control))));
}

// The state the memory passes of the extended self-test leave: the module reset.
void AfterReset(CallBench& t) { ASSERT_EQ(Vexlo_Reset(t.S()), VI_SUCCESS); }

// ---- the calls ----

constexpr ViUInt16 TRIG_LINES_0_AND_8 = VEXLO_TRIG_SOFTWARE | VEXLO_TRIG_PXI_LINE(0) | VEXLO_TRIG_PXI_LINE8;
// Ones and zeros alternate so that a single call carries both values.
constexpr ViUInt16 CONNECT_ALTERNATE[VEXLO_CHANNEL_COUNT] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
constexpr ViUInt16 LINES_1010[VEXLO_DIO_LINES_PER_PORT] = {1, 0, 1, 0};

// The new session goes into opened, not victim, and TearDown here closes only victim, so the code
// that runs an open entry has to close the result itself. The cast is needed because VISA declares
// ViRsrc as a pointer to non-const characters.
ViStatus OpenDefault(CallBench& t) {
    return Vexlo_Open(t.Rm(), const_cast<ViRsrc>(sim::DEFAULT_RESOURCE), 0, 0, &t.opened);
}

// A gain of 1 and an offset of 0 stand for no correction. The driver gets bare pointers without a
// length, so each of the four arrays needs one value per channel.
ViStatus WriteNeutralCorrections(CallBench& t) {
    std::vector<ViReal64> gain(VEXLO_CHANNEL_COUNT, 1.0);
    std::vector<ViReal64> offset(VEXLO_CHANNEL_COUNT, 0.0);
    std::vector<ViReal64> iGain(VEXLO_CHANNEL_COUNT, 1.0);
    std::vector<ViReal64> iOffset(VEXLO_CHANNEL_COUNT, 0.0);
    return Vexlo_WriteCalCoefficients(t.S(), gain.data(), offset.data(), iGain.data(), iOffset.data());
}

// The level tests start from a reset module. The reset state is taken once and put back into the registers before every run, which a failed run
// leaves with a channel connected or running and the converter input on.
void LevelTestsAfterReset(CallBench& t) {
    // An empty snapshot marks the first run on this bench, the only one that resets the module
    // through the driver. Later runs skip the reset and rely on the register values alone, so
    // contents outside the snapshot, flash and the MEM_ registers among them, stay as the run
    // before left them.
    if (t.snapshot.empty()) {
        AfterReset(t);
        t.snapshot = t.Registers();
    }
    // Values go back in rising offset order, the order in which Registers collected them, and
    // straight into the module without a driver call.
    for (const auto& [offset, value] : t.snapshot) t.Module().Poke(offset, value);
}

// Calls the level tests directly, although the table lists them under the exported extended
// self-test. Only the status is returned; the verdict written to result goes no further.
ViStatus LevelTests(CallBench& t) {
    ViInt16 result = VEXLO_SELFTEST_FAILED;
    return RunLevelTests(t.S(), &result);
}

// Kind::Session marks the calls that work on the bench's open session; the other kinds create or
// end a session or resource manager, whose handle the runner has to look after. The entries that
// write flash start from FactoryFlash. Nothing as preparation means the call takes the module as
// it finds it.
const RepresentativeCall kCalls[] = {
    // sessions
    {"open a resource manager", "Vexlo_OpenDefaultRM", Kind::OpenRM, Nothing,
     [](CallBench& t) { return Vexlo_OpenDefaultRM(&t.rm2); }},
    {"close a resource manager", "Vexlo_CloseDefaultRM", Kind::CloseRM, OpenSecondRM,
     [](CallBench& t) { return Vexlo_CloseDefaultRM(t.rm2); }},
    {"open an initialised module", "Vexlo_Open", Kind::Open, Nothing, OpenDefault},
    {"first open after power-up", "Vexlo_Open", Kind::Open, PowerCycled, OpenDefault},
    {"open with a repairing load", "Vexlo_Open", Kind::Open, DamagedPrimaryRecord, OpenDefault},
    {"close", "Vexlo_Close", Kind::Close, OpenVictim, [](CallBench& t) { return Vexlo_Close(t.victim); }},
    {"instrument session", "Vexlo_QueryVisaInstrHandler", Kind::Session, Nothing,
     [](CallBench& t) {
         ViSession vi = 0;
         return Vexlo_QueryVisaInstrHandler(t.S(), &vi);
     }},

    // identity and status
    {"slot", "Vexlo_QuerySlotNumber", Kind::Session, Nothing,
     [](CallBench& t) {
         ViInt16 slot = 0;
         return Vexlo_QuerySlotNumber(t.S(), &slot);
     }},
    {"serial number", "Vexlo_QuerySerialNumber", Kind::Session, Nothing,
     [](CallBench& t) {
         // The call gets no length, so the array must have the size the driver's header sets for
         // this text.
         char text[VEXLO_SERIAL_NUMBER_SIZE];
         return Vexlo_QuerySerialNumber(t.S(), text);
     }},
    {"board revision", "Vexlo_QueryBoardRevision", Kind::Session, Nothing,
     [](CallBench& t) {
         char text[VEXLO_REVISION_SIZE];
         return Vexlo_QueryBoardRevision(t.S(), text);
     }},
    {"calibration date", "Vexlo_QueryCalibrationDate", Kind::Session, Nothing,
     [](CallBench& t) {
         // The date shares the size constant of the revision texts.
         char text[VEXLO_REVISION_SIZE];
         return Vexlo_QueryCalibrationDate(t.S(), text);
     }},
    {"FPGA revision", "Vexlo_QueryFPGARevision", Kind::Session, Nothing,
     [](CallBench& t) {
         char text[VEXLO_REVISION_SIZE];
         return Vexlo_QueryFPGARevision(t.S(), text);
     }},
    {"driver revision", "Vexlo_QueryDriverRevision", Kind::Session, Nothing,
     [](CallBench& t) {
         char text[VEXLO_REVISION_SIZE];
         return Vexlo_QueryDriverRevision(t.S(), text);
     }},
    {"module status", "Vexlo_QueryModuleStatus", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt32 word = 0;
         return Vexlo_QueryModuleStatus(t.S(), &word);
     }},
    {"channel status", "Vexlo_QueryChannelStatus", Kind::Session, Nothing,
     [](CallBench& t) {
         ViInt32 status = 0;
         return Vexlo_QueryChannelStatus(t.S(), 7, &status);
     }},
    {"board information", "Vexlo_ConfigBoardInformation", Kind::Session, FactoryFlash,
     [](CallBench& t) { return Vexlo_ConfigBoardInformation(t.S(), "SN-SWEEP-0001", "20240301"); }},
    {"calibration date", "Vexlo_ConfigCalibrationDate", Kind::Session, FactoryFlash,
     [](CallBench& t) { return Vexlo_ConfigCalibrationDate(t.S(), "20240302"); }},
    {"FPGA image", "Vexlo_WriteFpgaBits", Kind::Session, FactoryFlash,
     [](CallBench& t) { return Vexlo_WriteFpgaBits(t.S(), t.FpgaImageFile()); }},

    // analog output
    {"calibration coefficients", "Vexlo_WriteCalCoefficients", Kind::Session, FactoryFlash, WriteNeutralCorrections},
    {"output function", "Vexlo_ConfigOutputFunction", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigOutputFunction(t.S(), 2, VEXLO_FUNCTION_WAVEFORM, VEXLO_MODE_CURRENT); }},
    {"query output function", "Vexlo_QueryOutputFunction", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt16 function = 0;
         ViUInt16 mode = 0;
         return Vexlo_QueryOutputFunction(t.S(), 2, &function, &mode);
     }},
    {"connect", "Vexlo_SingleChOutputConnect", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_SingleChOutputConnect(t.S(), 3, VEXLO_CONNECTED); }},
    {"disconnect", "Vexlo_SingleChOutputConnect", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_SingleChOutputConnect(t.S(), 3, VEXLO_DISCONNECTED); }},
    {"query relay", "Vexlo_QuerySingleChOutputConnect", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt16 state = 0;
         return Vexlo_QuerySingleChOutputConnect(t.S(), 3, &state);
     }},
    {"connect sixteen", "Vexlo_MultiChOutputConnect", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_MultiChOutputConnect(t.S(), CONNECT_ALTERNATE); }},
    {"query sixteen relays", "Vexlo_QueryMultiChOutputConnect", Kind::Session, Nothing,
     [](CallBench& t) {
         // One element per channel is needed here, as only the pointer is passed.
         ViUInt16 states[VEXLO_CHANNEL_COUNT];
         return Vexlo_QueryMultiChOutputConnect(t.S(), states);
     }},
    {"DC level", "Vexlo_ConfigureDcAmplitude", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigureDcAmplitude(t.S(), 4, 12.5); }},
    {"query DC level", "Vexlo_QueryDcAmplitude", Kind::Session, Nothing,
     [](CallBench& t) {
         ViReal64 level = 0.0;
         return Vexlo_QueryDcAmplitude(t.S(), 4, &level);
     }},

    // waveforms
    {"store samples", "Vexlo_WaveformSetData", Kind::Session, Nothing,
     [](CallBench& t) {
         // The count of 7 in the call has to match these seven samples, since the driver cannot
         // see the array's length.
         const ViReal64 samples[] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
         return Vexlo_WaveformSetData(t.S(), 6, 7, samples);
     }},
    {"delete", "Vexlo_WaveformDelete", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_WaveformDelete(t.S(), 6); }},
    {"from a file", "Vexlo_WaveformCreateFromFile", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_WaveformCreateFromFile(t.S(), 6, t.WaveformFile(), 6); }},
    {"continuous playback", "Vexlo_ConfigWaveformPlayback", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigWaveformPlayback(t.S(), 5, VEXLO_PLAYBACK_CONTINUOUS, 1, 6.0); }},
    {"counted playback, new count", "Vexlo_ConfigWaveformPlayback", Kind::Session, CountedAtThree,
     [](CallBench& t) { return Vexlo_ConfigWaveformPlayback(t.S(), 5, VEXLO_PLAYBACK_COUNTED, 7, 10.0); }},
    {"query playback", "Vexlo_QueryWaveformPlayback", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt16 mode = 0;
         ViUInt32 count = 0;
         ViReal64 period = 0.0;
         return Vexlo_QueryWaveformPlayback(t.S(), 5, &mode, &count, &period);
     }},
    {"synthesis", "Vexlo_ConfigWaveform", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigWaveform(t.S(), 7, VEXLO_SHAPE_SQUARE, 10000.0, 4.0, 5.0, 45.0, 30.0); }},

    // triggers, clocks and digital I/O
    {"trigger source with lines", "Vexlo_ConfigTrigSource", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigTrigSource(t.S(), 8, TRIG_LINES_0_AND_8, 1); }},
    {"query trigger source", "Vexlo_QueryTrigSource", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt16 source = 0;
         ViUInt16 flag = 0;
         return Vexlo_QueryTrigSource(t.S(), 8, &source, &flag);
     }},
    {"drive a line", "Vexlo_ConfigPxiTriggers", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigPxiTriggers(t.S(), 4, VEXLO_PXI_DRIVEN_MODE2); }},
    {"query a line", "Vexlo_QueryPxiTriggers", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt16 direction = 0;
         return Vexlo_QueryPxiTriggers(t.S(), 4, &direction);
     }},
    {"sample clock from a line", "Vexlo_ConfigSampleClockSource", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigSampleClockSource(t.S(), 2, VEXLO_SAMPLE_CLK_PXI_LINE(3)); }},
    {"query sample clock", "Vexlo_QuerySampleClockSource", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt16 source = 0;
         return Vexlo_QuerySampleClockSource(t.S(), 2, &source);
     }},
    {"initiate with the relay open", "Vexlo_InitiateTrigger", Kind::Session, Channel9RelayOpen,
     [](CallBench& t) { return Vexlo_InitiateTrigger(t.S(), 9); }},
    {"abort", "Vexlo_AbortTrigger", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_AbortTrigger(t.S(), 9); }},
    {"software trigger", "Vexlo_ForceTrigger", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ForceTrigger(t.S(), VEXLO_FORCE_SOFTWARE); }},
    {"system clock source 2", "Vexlo_ConfigClkSource", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigClkSource(t.S(), 2); }},
    {"query system clock", "Vexlo_QuerySystemClockSource", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt16 source = 0;
         return Vexlo_QuerySystemClockSource(t.S(), &source);
     }},
    {"front clock", "Vexlo_ConfigFrontClkIO", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigFrontClkIO(t.S(), VEXLO_FRONT_CLK_STATE1); }},
    {"query front clock", "Vexlo_QueryFrontClkIO", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt16 state = 0;
         return Vexlo_QueryFrontClkIO(t.S(), &state);
     }},
    {"port direction", "Vexlo_ConfigDigitalIODirection", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigDigitalIODirection(t.S(), 2, VEXLO_DIO_OUTPUT); }},
    {"query port direction", "Vexlo_QueryDigitalIODirection", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt16 direction = 0;
         return Vexlo_QueryDigitalIODirection(t.S(), 2, &direction);
     }},
    {"port lines", "Vexlo_ConfigDigitalIOLines", Kind::Session, Nothing,
     [](CallBench& t) { return Vexlo_ConfigDigitalIOLines(t.S(), 2, LINES_1010); }},
    {"query port lines", "Vexlo_QueryDigitalIOLines", Kind::Session, Nothing,
     [](CallBench& t) {
         ViUInt16 lines[VEXLO_DIO_LINES_PER_PORT];
         return Vexlo_QueryDigitalIOLines(t.S(), 2, lines);
     }},

    // maintenance
    {"reset", "Vexlo_Reset", Kind::Session, Nothing, [](CallBench& t) { return Vexlo_Reset(t.S()); }},
    {"quick self-test", "Vexlo_PerformSelfTest", Kind::Session, Nothing,
     [](CallBench& t) {
         ViInt16 result = 0;
         return Vexlo_PerformSelfTest(t.S(), &result);
     }},
    // The extended self-test after its memory passes (tens of millions of accesses): its level tests.
    {"extended self-test level phases", "Vexlo_PerformExtendedSelfTest", Kind::Session, LevelTestsAfterReset,
     LevelTests},
};


}  // namespace

// The table is copied into the vector at the first call, which C++ makes safe against concurrent
// first callers. Later calls return the same object, so references and pointers to its entries
// stay valid until static objects are destroyed at exit.
const std::vector<RepresentativeCall>& RepresentativeCalls() {
    static const std::vector<RepresentativeCall> calls(std::begin(kCalls), std::end(kCalls));
    return calls;
}

}  // namespace vexlo::test
