// The simulated modules' state between processes: a module encoded and decoded is the same module, bytes that
// are not a module's state are refused, and a chassis that keeps its state hands it to the next chassis through
// the state directory.
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/module_state.h"
#include "vexlo_sim/state_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace vexlo::test {
namespace {

using sim::Chassis;
using sim::Module;

// Changes the environment of the whole test process, so a test that calls this has to put back
// what it changed. A null value removes the variable, which lets a caller restore one that was not
// set at the start.
void SetEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        // The final 1 makes setenv replace a value already there; with 0 the second case of a loop
        // would keep the first one's value.
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

constexpr ViUInt32 PATTERN = 0xA5C3'0F18u;
// Words are 8 bytes, so word 3 starts 24 bytes into the region, at 0x400018.
constexpr ViUInt32 WAVE_WORD_ADDRESS = 0x40'0000u + 8 * 3;  // channel 2's region, word 3

// A module changed everywhere the state file looks.
void Scribble(Module& m) {
    // Mixing the offset into the pattern gives each register its own value, so a decoder that
    // mixed up two registers would be caught. Offset 0x180, for example, is poked with 0xA5C30E98.
    for (const ViBusAddress offset : m.RegisterOffsets()) m.Poke(offset, PATTERN ^ static_cast<ViUInt32>(offset));
    m.DataFlash().EraseSector(1);
    const std::uint8_t bytes[3] = {1, 2, 3};
    m.DataFlash().Store(0x30010, bytes, 3);
    m.FpgaFlash().EraseSector(1030);
    m.FpgaFlash().faults.neverComplete = true;
    m.Memory().Storage().SetWord(WAVE_WORD_ADDRESS, 0x1111'2222'3333'4444u);
    // The test reads this word back through Load() and compares it with the source module, not
    // with a literal.
    m.Memory().Storage().FlipBit(0x80, 7);
    m.Channels().Hardware(5).extraError = 0.25;
    m.OverridePciId(0xFFFF'FFFFu);
    // The trigger time of 12.5 is what the test expects from LastTrigger() and the first instant
    // at which it compares outputs.
    m.Channels().Playback(2).Trigger({reg::ch_control::WAVEFORM_OUTPUT.mask, 0, 7, 0}, 0x40'0000u, 12.5);
}

// Each change made by Scribble() has a matching check here, so state added to one needs adding to
// the other. The target is a fresh chassis, so whatever Scribble() changed can only match by way
// of the decoded bytes.
TEST(SimStateTest, ADecodedModuleIsTheEncodedOne) {
    Chassis from;
    Module& a = from.DefaultModule();
    Scribble(a);
    Chassis to;
    Module& b = to.DefaultModule();
    std::string error;
    sim::MemoryGeneration generation;
    // Registers and waveform memory travel in two separate buffers. The generation, 3, comes back
    // from the first and is then demanded of the second, which ties the pair together.
    ASSERT_TRUE(sim::DecodeModuleState(b, sim::EncodeModuleState(a, 3), &generation, &error)) << error;
    EXPECT_EQ(generation, sim::MemoryGeneration(3));
    ASSERT_TRUE(sim::DecodeWaveformMemory(b, sim::EncodeWaveformMemory(a, 3), 3, &error)) << error;

    for (const ViBusAddress offset : a.RegisterOffsets()) {
        EXPECT_EQ(b.Peek(offset), a.Peek(offset)) << a.RegisterName(offset);
    }
    EXPECT_EQ(b.DataFlash().Bytes(0, b.DataFlash().Size()), a.DataFlash().Bytes(0, a.DataFlash().Size()));
    // Compares a window of 1 MiB, from 0x400000 up to 0x500000, not the whole device.
    EXPECT_EQ(b.FpgaFlash().Bytes(0x400000, 0x100000), a.FpgaFlash().Bytes(0x400000, 0x100000));
    EXPECT_TRUE(b.FpgaFlash().SectorErased(1030));
    // Factory sectors stay shared rather than copied.
    EXPECT_EQ(b.FpgaFlash().Kind(1024), sim::FlashController::SectorKind::Shared);
    EXPECT_TRUE(b.FpgaFlash().faults.neverComplete);
    EXPECT_EQ(b.Memory().Storage().Word(WAVE_WORD_ADDRESS), 0x1111'2222'3333'4444u);
    EXPECT_EQ(b.Memory().Storage().Load(0x80), a.Memory().Storage().Load(0x80));
    EXPECT_EQ(b.Channels().Hardware(5).extraError, 0.25);
    EXPECT_EQ(b.PciIdOverride(), std::optional<ViUInt32>(0xFFFF'FFFFu));
    EXPECT_EQ(b.Channels().Playback(2).LastTrigger(), std::optional<double>(12.5));
    // Samples the output at the trigger, 10 microseconds later and 0.1 s later. Exact equality is
    // wanted, since both modules should compute from identical state.
    for (const double t : {12.5, 12.50001, 12.6}) EXPECT_EQ(b.Channels().OutputAt(2, t), a.Channels().OutputAt(2, t));
}

TEST(SimStateTest, BytesThatAreNotThisModulesStateAreRefused) {
    Chassis chassis;
    std::string error;
    sim::MemoryGeneration generation;
    EXPECT_FALSE(sim::DecodeModuleState(chassis.DefaultModule(), "not a state", &generation, &error));
    // A well-formed state, refused only for its slot. The message is checked at once because the
    // next decode reuses the same error string.
    const std::string other = sim::EncodeModuleState(chassis.ModuleInSlot(sim::SECOND_MODULE_SLOT), std::nullopt);
    EXPECT_FALSE(sim::DecodeModuleState(chassis.DefaultModule(), other, &generation, &error));
    EXPECT_EQ(error, "the state of another slot");
    const std::string whole = sim::EncodeModuleState(chassis.DefaultModule(), std::nullopt);
    EXPECT_FALSE(
        sim::DecodeModuleState(chassis.DefaultModule(), whole.substr(0, whole.size() - 5), &generation, &error));
    // A memory file of another generation (or slot) is not the one the module file names.
    const std::string memory = sim::EncodeWaveformMemory(chassis.DefaultModule(), 4);
    // Generation 4 is offered where 5 is expected. The next line asks for the right generation but
    // on the other slot's module, so each mismatch is refused on its own.
    EXPECT_FALSE(sim::DecodeWaveformMemory(chassis.DefaultModule(), memory, 5, &error));
    EXPECT_FALSE(sim::DecodeWaveformMemory(chassis.ModuleInSlot(sim::SECOND_MODULE_SLOT), memory, 4, &error));
}

TEST(SimStateTest, TheEnvironmentNamesTheDirectory) {
    struct Case {
        const char* value;
        const char* xdg;
        std::optional<std::filesystem::path> want;
    };
    // Unset and "0" both mean no directory, "1" picks vexlo-sim under XDG_STATE_HOME, and a path
    // is used as given, even with XDG_STATE_HOME set.
    const Case cases[] = {
        {nullptr, "/x", std::nullopt},
        {"0", "/x", std::nullopt},
        {"1", "/x", std::filesystem::path("/x/vexlo-sim")},
        {"/some/dir", "/x", std::filesystem::path("/some/dir")},
    };
    // Copied into a string because the pointer from getenv may not survive the changes below.
    const std::optional<std::string> saved =
        std::getenv("XDG_STATE_HOME") != nullptr ? std::optional<std::string>(std::getenv("XDG_STATE_HOME"))
                                                 : std::nullopt;
    for (const Case& c : cases) {
        SetEnvironment(sim::STATE_ENVIRONMENT_VARIABLE, c.value);
        SetEnvironment("XDG_STATE_HOME", c.xdg);
        // EXPECT lets the loop go on after a mismatch, so the restoring lines below still run. The
        // "unset" text keeps a null pointer out of the stream.
        EXPECT_EQ(sim::StateDirectoryFromEnvironment(), c.want) << (c.value != nullptr ? c.value : "unset");
    }
    SetEnvironment(sim::STATE_ENVIRONMENT_VARIABLE, nullptr);
    SetEnvironment("XDG_STATE_HOME", saved ? saved->c_str() : nullptr);
}

class StateDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test runs at the same time out of each other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("vexlo-sim-state-test-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// One "process" sets a register and stores a waveform word, closes its last session; the next one finds both.
TEST_F(StateDirectoryTest, TheLastCloseSavesWhatTheNextChassisLoads) {
    const ViBusAddress dcLevel = reg::CH_DC_LEVEL.In(reg::CHANNEL_BLOCK_BASE).offset;
    {
        // The inner scope ends this chassis before the next one loads, as a process exit would. It
        // works through sessions, without calling AcquireState() or ReleaseState() itself.
        Chassis first;
        first.KeepStateIn(dir_);
        ViSession rm = 0;
        ViSession vi = 0;
        ASSERT_EQ(first.OpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(first.Open(rm, sim::DEFAULT_RESOURCE, 0, 0, &vi), VI_SUCCESS);
        ASSERT_EQ(first.Out32(vi, VI_PXI_BAR0_SPACE, dcLevel, 0x1234), VI_SUCCESS);
        first.DefaultModule().Memory().Storage().SetWord(WAVE_WORD_ADDRESS, 42);
        ASSERT_EQ(first.Close(rm), VI_SUCCESS);  // closes the instrument session too: the last one
    }
    EXPECT_TRUE(std::filesystem::exists(dir_ / "slot2.state"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "slot2.memory.1"));  // the first generation of its memory
    EXPECT_FALSE(std::filesystem::exists(dir_ / "slot3.state"));  // untouched modules are not written

    Chassis next;
    next.KeepStateIn(dir_);
    // Loads the state without opening a session; the ReleaseState() at the end is the other half
    // of this call.
    ASSERT_TRUE(next.AcquireState());
    EXPECT_EQ(next.DefaultModule().Peek(dcLevel), 0x1234u);
    EXPECT_EQ(next.DefaultModule().Memory().Storage().Word(WAVE_WORD_ADDRESS), 42u);
    EXPECT_TRUE(next.ReleaseState());
}

}  // namespace
}  // namespace vexlo::test
