// The simulated modules' saved state when things go wrong: a process that dies at any step of a save leaves the
// module wholly old or wholly new; a forked child does not save over its parent; crafted files are refused
// before a value reaches the model; files of the first format still load; the trace is read only when on.
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/module_state.h"
#include "vexlo_sim/state_codec.h"
#include "vexlo_sim/state_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vexlo::test {
namespace {

using sim::Chassis;
using sim::Module;

const ViBusAddress DC_LEVEL = reg::CH_DC_LEVEL.In(reg::CHANNEL_BLOCK_BASE).offset;
constexpr ViUInt32 WORD_ADDRESS = 0x40'0000u + 8 * 3;  // channel 2's region, word 3

class StateSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vexlo-sim-safety-test-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        sim::StateStore::SetStepHook(nullptr);
        std::filesystem::remove_all(dir_);
    }

    // One "process": loads the state, sets the DC register and a memory word, saves.
    void SaveGeneration(ViUInt32 level, std::uint64_t word) {
        Chassis c;
        c.KeepStateIn(dir_);
        ASSERT_TRUE(c.AcquireState()) << c.StateError();
        c.Touch(c.DefaultModule());
        c.DefaultModule().Poke(DC_LEVEL, level);
        c.DefaultModule().Memory().Storage().SetWord(WORD_ADDRESS, word);
        ASSERT_TRUE(c.ReleaseState()) << c.StateError();
    }

    // What the next process finds.
    std::pair<ViUInt32, std::uint64_t> Loaded() {
        Chassis c;
        c.KeepStateIn(dir_);
        EXPECT_TRUE(c.AcquireState()) << c.StateError();
        const auto found = std::make_pair(c.DefaultModule().Peek(DC_LEVEL),
                                          c.DefaultModule().Memory().Storage().Word(WORD_ADDRESS));
        EXPECT_TRUE(c.ReleaseState()) << c.StateError();
        return found;
    }

    [[nodiscard]] std::size_t FilesNamed(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            n += e.path().filename().string().find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    std::filesystem::path dir_;
};

#if !defined(_WIN32)
int stopAt = 0;
void DieAtStep(int step) {
    if (step == stopAt) _exit(0);
}

// A save is three file steps for the module (the new memory file, the module file, the old memory file's
// removal) and one for the chassis file; a process killed before any of them leaves one whole state.
TEST_F(StateSafetyTest, AProcessKilledAtAnyStepOfASaveLeavesTheModuleWhollyOldOrWhollyNew) {
    constexpr ViUInt32 OLD_LEVEL = 0x1111;
    constexpr std::uint64_t OLD_WORD = 0xAAAA;
    constexpr ViUInt32 NEW_LEVEL = 0x2222;
    constexpr std::uint64_t NEW_WORD = 0xBBBB;
    bool sawOld = false;
    bool sawNew = false;
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        SaveGeneration(0x0001, 0x0001);
        SaveGeneration(OLD_LEVEL, OLD_WORD);  // the old state has a memory file of its own generation
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            stopAt = step;
            sim::StateStore::SetStepHook(DieAtStep);
            Chassis c;
            c.KeepStateIn(dir_);
            if (!c.AcquireState()) _exit(2);
            c.Touch(c.DefaultModule());
            c.DefaultModule().Poke(DC_LEVEL, NEW_LEVEL);
            c.DefaultModule().Memory().Storage().SetWord(WORD_ADDRESS, NEW_WORD);
            _exit(c.ReleaseState() ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        const auto [level, word] = Loaded();
        const bool old = level == OLD_LEVEL && word == OLD_WORD;
        const bool whole = level == NEW_LEVEL && word == NEW_WORD;
        EXPECT_TRUE(old || whole) << std::hex << level << " " << word;
        sawOld = sawOld || old;
        sawNew = sawNew || whole;
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
    // A whole save leaves one memory file: the one its module file names.
    SaveGeneration(0x3333, 0x3333);
    EXPECT_EQ(FilesNamed("slot2.memory"), 1u);
}

// A child forked while its parent holds the state shares the parent's lock; it must not save over the parent.
TEST_F(StateSafetyTest, AForkedChildDoesNotSaveAndSaysSo) {
    SaveGeneration(0x1111, 0x1);
    Chassis parent;
    parent.KeepStateIn(dir_);
    ASSERT_TRUE(parent.AcquireState());
    parent.Touch(parent.DefaultModule());
    parent.DefaultModule().Poke(DC_LEVEL, 0x2222);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        parent.DefaultModule().Poke(DC_LEVEL, 0x9999);
        const bool saved = parent.ReleaseState();
        const bool said = parent.StateError().find("forked") != std::string::npos;
        _exit(!saved && said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(parent.ReleaseState()) << parent.StateError();
    EXPECT_EQ(Loaded().first, 0x2222u);
}
#endif

// A save that cannot write its files fails, leaves the files as they were (no temporary behind) and says why.
TEST_F(StateSafetyTest, AFailedSaveLeavesTheOldStateAndNoTemporary) {
    SaveGeneration(0x1111, 0x1);
    Chassis c;
    c.KeepStateIn(dir_);
    ASSERT_TRUE(c.AcquireState());
    c.Touch(c.DefaultModule());
    c.DefaultModule().Poke(DC_LEVEL, 0x2222);
    // A directory where the module file's temporary would go: it cannot be created.
    std::filesystem::create_directory(dir_ / "slot2.state.new");
    std::filesystem::create_directory(dir_ / "slot2.state.new" / "inside");
    EXPECT_FALSE(c.ReleaseState());
    EXPECT_NE(c.StateError().find("slot 2"), std::string::npos) << c.StateError();
    std::filesystem::remove_all(dir_ / "slot2.state.new");
    EXPECT_EQ(Loaded().first, 0x1111u);
    EXPECT_EQ(FilesNamed(".new"), 0u);
}

#if !defined(_WIN32)
// A link planted where a temporary goes is removed, never followed: its target keeps its bytes.
TEST_F(StateSafetyTest, ALinkAtATemporaryIsNotFollowed) {
    const std::filesystem::path target = dir_ / "victim";
    {
        std::FILE* f = std::fopen(target.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("keep me", f);
        std::fclose(f);
    }
    std::filesystem::create_symlink(target, dir_ / "slot2.state.new");
    SaveGeneration(0x4444, 0x4);
    EXPECT_EQ(sim::StateStore::Read(target), std::optional<std::string>("keep me"));
    EXPECT_EQ(Loaded().first, 0x4444u);
    EXPECT_EQ(std::filesystem::status(dir_ / "slot2.state").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
#endif

// The sections of a state file, with one replaced (or, without a body, left out).
std::string WithSection(std::string_view bytes, std::string_view tag, const std::optional<std::string>& body) {
    std::uint32_t wanted = 0;
    std::memcpy(&wanted, tag.data(), sizeof wanted);
    std::string out(bytes.substr(0, 8));
    sim::StateReader r(bytes.substr(8));
    while (!r.Empty()) {
        std::uint32_t t = 0;
        std::uint64_t length = 0;
        std::string_view b;
        if (!r.Get(&t) || !r.Get(&length) || !r.Bytes(length, &b)) break;
        if (t == wanted && !body) continue;
        const std::string_view kept = t == wanted ? std::string_view(*body) : b;
        const std::uint64_t n = kept.size();
        out.append(reinterpret_cast<const char*>(&t), sizeof t);
        out.append(reinterpret_cast<const char*>(&n), sizeof n);
        out.append(kept);
    }
    return out;
}

// Channel 1 playing one segment; the others none.
std::string Playback(double start, double stop, std::uint8_t waveform, std::uint64_t length, std::uint64_t plays,
                     double period, ViUInt32 base = 0x0) {
    sim::StateWriter w;
    w.Put(std::uint32_t{1});
    w.Put(start);
    w.Put(stop);
    w.Put(waveform);
    w.Put(std::uint8_t{0});
    w.Put(ViUInt32{0});
    w.Put(base);
    w.Put(length);
    w.Put(plays);
    w.Put(period);
    for (int c = 2; c <= 16; ++c) w.Put(std::uint32_t{0});
    return w.Take();
}

std::string Hardware(double extraError) {
    sim::StateWriter w;
    for (int c = 1; c <= 16; ++c) {
        for (const double v : {1.0, 0.0, 1.0, 0.0, c == 3 ? extraError : 0.0}) w.Put(v);
    }
    return w.Take();
}

TEST(StateFileTest, CraftedValuesAreRefusedBeforeTheModelUsesThem) {
    constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        const char* tag;
        std::string body;
    };
    const Case cases[] = {
        {"continuous playback of no samples", "PLAY", Playback(1.0, INF, 1, 0, 0, 2e-6)},
        {"a sample period of 0", "PLAY", Playback(1.0, INF, 1, 16, 0, 0.0)},
        {"a sample period that is no number", "PLAY", Playback(1.0, INF, 1, 16, 0, NAN_)},
        {"a start that is no number", "PLAY", Playback(NAN_, INF, 1, 16, 0, 2e-6)},
        {"a region outside the memory", "PLAY", Playback(1.0, INF, 1, 16, 0, 2e-6, 0xFFFF'FFF8u)},
        {"more samples than a region", "PLAY", Playback(1.0, INF, 1, std::uint64_t{1} << 40, 0, 2e-6)},
        {"a hardware error that is no number", "HWER", Hardware(NAN_)},
        {"an infinite hardware error", "HWER", Hardware(INF)},
    };
    Chassis source;
    const std::string good = sim::EncodeModuleState(source.DefaultModule(), std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string crafted = WithSection(good, c.tag, c.body);
        ASSERT_NE(crafted, good);
        Chassis target;
        sim::MemoryGeneration memory;
        std::string error;
        EXPECT_FALSE(sim::DecodeModuleState(target.DefaultModule(), crafted, &memory, &error));
        EXPECT_FALSE(error.empty());
        // What the model would compute with them: nothing undefined, as the module was not changed.
        static_cast<void>(target.DefaultModule().Channels().OutputAt(1, 2.0));
    }
    // A valid playback goes through.
    Chassis target;
    sim::MemoryGeneration memory;
    std::string error;
    EXPECT_TRUE(sim::DecodeModuleState(target.DefaultModule(),
                                       WithSection(good, "PLAY", Playback(1.0, INF, 1, 16, 0, 2e-6)), &memory, &error))
        << error;
}

// A directory of the first format (no generations, the memory in slot<N>.memory) loads as it was, and the next
// save that changes the memory moves it to a generation.
TEST_F(StateSafetyTest, FilesOfTheFirstFormatStillLoad) {
    SaveGeneration(0x5555, 0x55);
    // Rewrite the directory as the first format had it.
    std::string module = *sim::StateStore::Read(dir_ / "slot2.state");
    module.replace(0, 8, "VXSIMST1");
    module = WithSection(module, "MGEN", std::nullopt);  // the first format has no generations
    std::string memory = *sim::StateStore::Read(dir_ / "slot2.memory.1");
    memory.replace(0, 8, "VXSIMST1");
    memory = WithSection(memory, "MGEN", std::nullopt);
    std::string error;
    ASSERT_TRUE(sim::StateStore::Write(dir_ / "slot2.state", module, &error)) << error;
    ASSERT_TRUE(sim::StateStore::Write(dir_ / "slot2.memory", memory, &error)) << error;
    std::filesystem::remove(dir_ / "slot2.memory.1");
    EXPECT_EQ(Loaded(), std::make_pair(ViUInt32{0x5555}, std::uint64_t{0x55}));
    SaveGeneration(0x6666, 0x66);
    EXPECT_EQ(Loaded(), std::make_pair(ViUInt32{0x6666}, std::uint64_t{0x66}));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "slot2.memory"));
}

// A module file that cannot be read fails the load; it is not replaced by a factory module without a word.
TEST_F(StateSafetyTest, AFileThatCannotBeReadFailsTheOpen) {
    SaveGeneration(0x7777, 0x7);
    std::string error;
    ASSERT_TRUE(sim::StateStore::Write(dir_ / "slot2.state", "VXSIMST2 damaged", &error));
    Chassis c;
    c.KeepStateIn(dir_);
    ViSession rm = 0;
    EXPECT_EQ(c.OpenDefaultRM(&rm), VI_ERROR_SYSTEM_ERROR);
    EXPECT_NE(c.StateError().find("slot2.state"), std::string::npos) << c.StateError();
    EXPECT_EQ(sim::StateStore::Read(dir_ / "slot2.state"), std::optional<std::string>("VXSIMST2 damaged"));
}

TEST(TraceTest, IsOffUntilAskedAndCannotBeReadWhileOff) {
    Chassis c;
    EXPECT_FALSE(c.GetTrace().Enabled());
    EXPECT_THROW(static_cast<void>(c.GetTrace().Entries()), std::logic_error);
    EXPECT_THROW(static_cast<void>(c.GetTrace().Bar0Writes()), std::logic_error);
    c.GetTrace().Enable(true);
    EXPECT_TRUE(c.GetTrace().Entries().empty());
}

}  // namespace
}  // namespace vexlo::test
