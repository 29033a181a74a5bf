// A fault at every VISA call of every export. Each case is a representative call in a prepared module state: it
// runs once cleanly to count its VISA calls N, then again for each fault point k, with the k-th call failing once
// with an error status and once with a warning status (a warning lets the call take effect). Every run must end
// with exactly the injected status, or the one the library documents instead, leave no VISA session open after a
// failed open, and leave a session that works again once the fault is cleared; a last clean run must find the
// same N and succeed. Leaks are the sanitizers' (the asan preset).
//
// Calls of hundreds of thousands of accesses (an FPGA update, a waveform delete, the memory passes of the extended
// self-test) are swept at chosen points: every call of their first flash operation or word of each kind, the
// calls at their start and end, and some spread between; the figures say how many points were tried.
#include "maintenance/level_test.h"
#include "session/module_session.h"
#include "support/sim_fixture.h"
#include "support/source_tree.h"
#include "support/temp_file.h"
#include "vexlo_sim/factory_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using sim::Op;

// Neither is a status the library makes up itself, so a run that returns one returns the injected one.
constexpr ViStatus INJECTED_ERROR = VI_ERROR_BERR;
constexpr ViStatus INJECTED_WARNING = VI_WARN_UNKNOWN_STATUS;
constexpr ViStatus INJECTED[] = {INJECTED_ERROR, INJECTED_WARNING};

constexpr double CLOCK_STEP_SECONDS = 250e-6;

// Long enough for every flash operation that a failed run left behind to have finished.
constexpr double SETTLE_SECONDS = 10.0;

// How a case's call holds a session, and what is left to check after it.
enum class Kind {
    Session,         // a call on the open session; afterwards the session answers again
    Open,            // opens a session, closed again after a success; a failure leaves no VISA session open
    Close,           // closes a session opened for it
    OpenRM,          // opens a resource manager, closed again after it
    CloseRM,         // closes a resource manager opened for it
};

// The documented exceptions to "the injected status comes back".
enum class Exception {
    None,
    CloseFails,        // a failing viClose makes Vexlo_Close return VI_ERROR_INV_OBJECT
    CleanUpIgnored,    // the self-test's clean-up after its verdict ignores its statuses
};

// Fault points: every one when head covers the call, else the first head calls, the last tail calls, some spread
// evenly over the call, and windows placed at an access of the clean run: the occurrence-th of this op on a
// register whose name starts with registerPrefix, moved by shift.
struct Window {
    Op op;
    const char* registerPrefix;
    int occurrence;  // 1 the first, -1 the last
    int shift;
    unsigned length;
};
struct Sampling {
    std::uint64_t head = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t tail = 0;
    unsigned spread = 0;
    std::vector<Window> windows;
};
Sampling Every() { return {}; }
Sampling Sample(std::uint64_t head, std::uint64_t tail, unsigned spread, std::vector<Window> windows = {}) {
    return {head, tail, spread, std::move(windows)};
}
Window At(Op op, const char* registerPrefix, int occurrence, int shift, unsigned length) {
    return {op, registerPrefix, occurrence, shift, length};
}

class FaultSweepTest;
using Step = void (*)(FaultSweepTest&);
using Call = ViStatus (*)(FaultSweepTest&);

struct SweepCase {
    const char* name;
    const char* exportName;
    Kind kind;
    Step prepare;  // the module state, before every run
    Call call;
    Sampling sampling = Every();
    Exception exception = Exception::None;
    // The calls of a clean run when running it is too costly: points are taken from 1 to this (with the sampling)
    // and the final clean run is left out.
    std::uint64_t (*prefix)(FaultSweepTest&) = nullptr;
};

// The figures over every case run in this process, printed at its end.
struct Figures {
    std::set<std::string> exports;
    unsigned cases = 0;
    std::uint64_t tried = 0;
    std::uint64_t held = 0;
    std::uint64_t wedged = 0;
};
Figures& Totals() {
    static Figures f;
    return f;
}
class PrintTotals : public ::testing::Environment {
public:
    void TearDown() override {
        const Figures& f = Totals();
        if (f.cases == 0) return;
        std::printf("fault sweep: %zu exports over %u representative calls, %llu fault points tried, %llu held; %llu left a flash "
                    "request or command pending\n",
                    f.exports.size(), f.cases, static_cast<unsigned long long>(f.tried),
                    static_cast<unsigned long long>(f.held), static_cast<unsigned long long>(f.wedged));
    }
};
const auto* const kPrintTotals = ::testing::AddGlobalTestEnvironment(new PrintTotals);

class FaultSweepTest : public SimTest, public ::testing::WithParamInterface<SweepCase> {
public:
    using SimTest::Chassis;
    using SimTest::Module;

    void SetUp() override {
        SimTest::SetUp();
        session_ = OpenModule();
        ASSERT_NE(session_, nullptr);
        Trace().Enable(false);
        // Coarser steps of the virtual clock: the pauses of a long flash sequence cost fewer counter readings,
        // and every run of a case meets the same timing.
        Clock().SetStep(CLOCK_STEP_SECONDS);
    }
    void TearDown() override {
        if (victim != nullptr) {
            EXPECT_EQ(Vexlo_Close(victim), VI_SUCCESS);
        }
        SimTest::TearDown();
    }

    [[nodiscard]] ModuleSession* S() { return session_; }
    [[nodiscard]] ViSession Rm() const { return rm_; }
    [[nodiscard]] VirtualClock& Clock() { return **clock_; }

    // A waveform text file and an FPGA image file, made once per test.
    [[nodiscard]] const char* WaveformFile() {
        if (!waveFile_) waveFile_.emplace("0,1.5,3,4.5,6,7.5", "sweep_values");
        return waveFile_->Path();
    }
    [[nodiscard]] const char* FpgaImageFile() {
        if (!imageFile_) imageFile_.emplace(std::string(716'800, '\x5A'), "sweep_image");
        return imageFile_->Path();
    }

    // The calls of one clean Vexlo_Reset on the open session, in the state it is in now.
    [[nodiscard]] std::uint64_t ResetCalls() {
        const std::uint64_t before = Chassis().CallCount();
        EXPECT_EQ(Vexlo_Reset(session_), VI_SUCCESS);
        return Chassis().CallCount() - before;
    }

    ModuleSession* opened = nullptr;  // what Vexlo_Open handed out
    ModuleSession* victim = nullptr;  // the session a Close case closes
    ViSession rm2 = 0;                // the resource manager an RM case opens or closes
    std::uint64_t cleanUpFrom = 0;    // CleanUpIgnored: the first call of the clean-up
    std::vector<std::pair<ViBusAddress, ViUInt32>> snapshot;

    // Every register value outside the flash interfaces and the memory port.
    [[nodiscard]] std::vector<std::pair<ViBusAddress, ViUInt32>> Registers() {
        std::vector<std::pair<ViBusAddress, ViUInt32>> values;
        for (ViBusAddress offset = 0; offset < 0x1000; offset += 4) {
            const char* name = Module().RegisterName(offset);
            if (name == nullptr || std::strstr(name, "FLASH") != nullptr || std::strncmp(name, "MEM_", 4) == 0) continue;
            values.emplace_back(offset, Module().Peek(offset));
        }
        return values;
    }

    struct Run {
        ViStatus status;
        std::uint64_t calls;
        std::string failure;  // what did not hold, empty when everything did
        bool wedged = false;
    };
    Run RunOnce(const SweepCase& c, std::uint64_t k, ViStatus injected);
    [[nodiscard]] std::vector<std::uint64_t> Points(const SweepCase& c, std::uint64_t n,
                                                    const std::vector<sim::Access>& clean) const;
    [[nodiscard]] ViStatus Expected(const SweepCase& c, const std::vector<sim::Access>& clean, std::uint64_t k,
                                    ViStatus injected) const;

private:
    std::optional<TempFile> waveFile_;
    std::optional<TempFile> imageFile_;
};

ModuleSession* const UNTOUCHED = reinterpret_cast<ModuleSession*>(0x1);

// A flash control register left with a request or a command bit set. Some failures end a flash operation at
// once, without its clean-up, as documented: after the read-back of the window in a program, after a command
// write that warned, after the write that ends a read. The request then stays started (the module holds
// FLASH_BUSY until it is withdrawn) or the command bit stays in the register, which every later operation keeps
// as read and adds its own to, so the module refuses its requests: each later flash operation of that device
// times out, or reads the window's stale contents, until the module is powered up again. That is counted, and
// the bits are withdrawn here, as a power-up of the flash interface would, so that the next run starts afresh.
bool ReleaseFlashInterface(sim::Module& m) {
    using namespace reg::flash_ctrl;
    constexpr ViUInt32 REQUEST = FLASH_START.mask | FLASH_READ.mask | FLASH_WRITE.mask | FLASH_ERASE.mask;
    bool left = false;
    for (Reg32 ctrl : {reg::DATA_FLASH_CTRL, reg::FPGA_FLASH_CTRL}) {
        const ViUInt32 v = m.Peek(ctrl);
        if ((v & REQUEST) != 0) {
            left = true;
            m.Poke(ctrl, v & ~REQUEST);
        }
    }
    return left;
}

FaultSweepTest::Run FaultSweepTest::RunOnce(const SweepCase& c, std::uint64_t k, ViStatus injected) {
    Clock().Advance(SETTLE_SECONDS);
    c.prepare(*this);
    Chassis().ClearFaults();
    const std::size_t instruments = Chassis().OpenInstrumentSessionCount();
    const std::size_t sessions = Chassis().OpenSessionCount();
    opened = UNTOUCHED;
    if (k > 0) Chassis().FailCall(k, injected);
    const std::uint64_t before = Chassis().CallCount();
    Run run{c.call(*this), 0, {}};
    run.calls = Chassis().CallCount() - before;
    Chassis().ClearFaults();
    Clock().Advance(SETTLE_SECONDS);
    run.wedged = ReleaseFlashInterface(Module());

    std::ostringstream why;
    if (k > run.calls) why << "the fault was not reached (" << run.calls << " calls); ";
    const bool failed = run.status != VI_SUCCESS;
    switch (c.kind) {
        case Kind::Session: {
            ViUInt32 word = 0;
            if (ViStatus st = Vexlo_QueryModuleStatus(session_, &word); st != VI_SUCCESS) {
                why << "the session does not answer afterwards: " << st << "; ";
            }
            break;
        }
        case Kind::Open:
            if (run.status == VI_SUCCESS || run.status == VI_WARN_CONFIG_NLOADED) {
                if (opened == UNTOUCHED || Vexlo_Close(opened) != VI_SUCCESS) why << "the new session does not close; ";
            } else {
                if (opened != UNTOUCHED) why << "a failed open wrote the out-pointer; ";
                if (Chassis().OpenInstrumentSessionCount() != instruments) why << "a VISA session was left open; ";
            }
            opened = nullptr;
            break;
        case Kind::Close:
            if (failed) {
                // The record is kept. After a failing viClose the VISA session is still open and a second close
                // succeeds; a viClose that warned has closed it, so the kept record can only refuse (the VISA
                // layer no longer knows its session) and is released here.
                const ViStatus again = Vexlo_Close(victim);
                if (again != VI_SUCCESS) {
                    if (again != VI_ERROR_INV_OBJECT) why << "the kept record does not close: " << again << "; ";
                    delete victim;
                }
            }
            victim = nullptr;
            if (Chassis().OpenInstrumentSessionCount() != instruments - 1) why << "a VISA session was left open; ";
            break;
        case Kind::OpenRM:
            if (run.status >= VI_SUCCESS) {
                if (Vexlo_CloseDefaultRM(rm2) != VI_SUCCESS) why << "the resource manager does not close; ";
            } else if (Chassis().OpenSessionCount() != sessions) {
                why << "a failed open left a session open; ";
            }
            rm2 = 0;
            break;
        case Kind::CloseRM:
            // An error leaves the resource manager open (the VISA call had no effect): it closes now.
            if (run.status < VI_SUCCESS && Vexlo_CloseDefaultRM(rm2) != VI_SUCCESS) why << "it does not close again; ";
            rm2 = 0;
            if (Chassis().OpenSessionCount() != sessions - 1) why << "the resource manager is still open; ";
            break;
    }
    run.failure = why.str();
    return run;
}

std::vector<std::uint64_t> FaultSweepTest::Points(const SweepCase& c, std::uint64_t n,
                                                  const std::vector<sim::Access>& clean) const {
    const Sampling& s = c.sampling;
    std::set<std::uint64_t> points;
    for (std::uint64_t k = 1; k <= std::min(n, s.head); ++k) points.insert(k);
    for (std::uint64_t k = n > s.tail ? n - s.tail + 1 : 1; k <= n && s.tail > 0; ++k) points.insert(k);
    for (unsigned i = 1; i <= s.spread; ++i) points.insert(std::max<std::uint64_t>(1, n * i / (s.spread + 1)));
    for (const Window& w : s.windows) {
        std::vector<std::size_t> matches;
        for (std::size_t i = 0; i < clean.size(); ++i) {
            const sim::Access& a = clean[i];
            if (a.op == w.op && a.name != nullptr &&
                std::strncmp(a.name, w.registerPrefix, std::strlen(w.registerPrefix)) == 0) {
                matches.push_back(i);
            }
        }
        const std::int64_t pick = w.occurrence > 0 ? w.occurrence - 1 : static_cast<std::int64_t>(matches.size()) + w.occurrence;
        if (pick < 0 || pick >= static_cast<std::int64_t>(matches.size())) {
            ADD_FAILURE() << "no occurrence " << w.occurrence << " of " << w.registerPrefix << " in the clean run";
            continue;
        }
        const auto first = static_cast<std::int64_t>(matches[static_cast<std::size_t>(pick)]) + 1 + w.shift;
        for (std::int64_t k = std::max<std::int64_t>(first, 1); k < first + w.length; ++k) {
            if (static_cast<std::uint64_t>(k) <= n) points.insert(static_cast<std::uint64_t>(k));
        }
    }
    return {points.begin(), points.end()};
}

ViStatus FaultSweepTest::Expected(const SweepCase& c, const std::vector<sim::Access>& clean, std::uint64_t k,
                                  ViStatus injected) const {
    switch (c.exception) {
        case Exception::CloseFails:
            return clean.at(k - 1).op == Op::Close ? VI_ERROR_INV_OBJECT : injected;
        case Exception::CleanUpIgnored:
            return k >= cleanUpFrom ? VI_SUCCESS : injected;
        case Exception::None: break;
    }
    return injected;
}

std::string Describe(const std::vector<sim::Access>& clean, std::uint64_t k) {
    return k <= clean.size() ? sim::Describe(clean[k - 1]) : "call " + std::to_string(k);
}

TEST_P(FaultSweepTest, EveryFaultPointHolds) {
    const SweepCase& c = GetParam();

    // The clean run: its status, its calls and their trace (for the windows and the messages).
    std::uint64_t n = 0;
    std::vector<sim::Access> clean;
    if (c.prefix == nullptr) {
        Trace().Clear();
        Trace().Enable(true);
        const Run run = RunOnce(c, 0, VI_SUCCESS);
        Trace().Enable(false);
        ASSERT_EQ(run.status, VI_SUCCESS) << run.failure;
        ASSERT_TRUE(run.failure.empty()) << run.failure;
        n = run.calls;
        for (const sim::Access& a : Trace().Entries()) clean.push_back(a);
        // The trace holds the prepare step's calls too; the call's own are the last n.
        clean.erase(clean.begin(), clean.end() - static_cast<std::ptrdiff_t>(n));
        if (c.kind == Kind::Open) clean.resize(n);  // the close after the open is not the call's
        Trace().Clear();
    } else {
        n = c.prefix(*this);
    }
    ASSERT_GT(n, 0u);

    const std::vector<std::uint64_t> points = Points(c, n, clean);
    std::uint64_t held = 0;
    std::uint64_t wedged = 0;
    std::string failures;
    unsigned shown = 0;
    for (std::uint64_t k : points) {
        for (ViStatus injected : INJECTED) {
            const Run run = RunOnce(c, k, injected);
            const ViStatus want = Expected(c, clean, k, injected);
            std::string failure = run.failure;
            if (run.status != want) {
                failure += "returned " + std::to_string(run.status) + " instead of " + std::to_string(want) + "; ";
            }
            if (run.wedged) ++wedged;
            if (failure.empty()) {
                ++held;
            } else if (shown++ < 12) {
                failures += "  fault " + std::to_string(injected) + " at " + std::to_string(k) + " (" +
                            Describe(clean, k) + "): " + failure + "\n";
            }
        }
    }
    const std::uint64_t tried = 2 * points.size();
    EXPECT_EQ(held, tried) << failures;

    if (c.prefix == nullptr) {
        const Run again = RunOnce(c, 0, VI_SUCCESS);
        EXPECT_EQ(again.status, VI_SUCCESS) << again.failure;
        EXPECT_EQ(again.calls, n) << "the clean run after the sweep took another path";
    }

    std::printf("fault sweep %s (%s): %llu calls, %llu fault points tried, %llu held, %llu left a flash request "
                "or command pending\n",
                c.exportName, c.name, static_cast<unsigned long long>(n), static_cast<unsigned long long>(tried),
                static_cast<unsigned long long>(held), static_cast<unsigned long long>(wedged));
    Figures& f = Totals();
    f.exports.insert(c.exportName);
    ++f.cases;
    f.tried += tried;
    f.held += held;
    f.wedged += wedged;
}

// ---- module states ----

void Nothing(FaultSweepTest&) {}
void PowerCycled(FaultSweepTest& t) { t.Module().PowerCycle(); }

// The flash as the factory left it: a failed run of a writer leaves sectors erased or half-programmed.
void FactoryFlash(FaultSweepTest& t) { sim::ApplyFactoryImage(t.Module()); }

// Channel 1's primary record with one coefficient byte changed: its CRC no longer matches, so the load restores
// it from the backup and rewrites the block.
void DamagedPrimaryRecord(FaultSweepTest& t) {
    FactoryFlash(t);
    const auto record = t.Module().DataFlash().Bytes(sim::CALIBRATION_BLOCK_ADDRESS, sim::CALIBRATION_RECORD_SIZE);
    sim::RecordBytes primary;
    sim::RecordBytes backup;
    std::copy(record.begin(), record.end(), primary.begin());
    backup = primary;
    primary[3] ^= 0x10;
    sim::StoreCalibrationRecord(t.Module(), 1, primary, backup);
}

void OpenVictim(FaultSweepTest& t) {
    ModuleSession* s = nullptr;
    ASSERT_EQ(Vexlo_Open(t.Rm(), const_cast<ViRsrc>(sim::DEFAULT_RESOURCE), 0, 0, &s), VI_SUCCESS);
    t.victim = s;
}
void OpenSecondRM(FaultSweepTest& t) { ASSERT_EQ(Vexlo_OpenDefaultRM(&t.rm2), VI_SUCCESS); }

// Channel 5 was counted at 3 repetitions: a new count of 7 reads the channel's state before it writes.
void CountedAtThree(FaultSweepTest& t) {
    t.Module().Poke(reg::CH_REPEAT_COUNT.In(reg::CHANNEL_BLOCK_BASE + 4 * reg::CHANNEL_BLOCK_STRIDE), 2);
}

// Channel 9 stopped with its relay open: starting it closes the relay first.
void Channel9RelayOpen(FaultSweepTest& t) {
    const Reg32 control = reg::CH_CONTROL.In(reg::CHANNEL_BLOCK_BASE + 8 * reg::CHANNEL_BLOCK_STRIDE);
    t.Module().Poke(control, reg::ch_control::OUTPUT_RELAY.Clear(reg::ch_control::RUN.Clear(t.Module().Peek(control))));
}

// The state the memory passes of the extended self-test leave: the module reset.
void AfterReset(FaultSweepTest& t) { ASSERT_EQ(Vexlo_Reset(t.S()), VI_SUCCESS); }

// ---- the calls ----

constexpr ViUInt16 TRIG_LINES_0_AND_8 = VEXLO_TRIG_SOFTWARE | VEXLO_TRIG_PXI_LINE(0) | VEXLO_TRIG_PXI_LINE8;
constexpr ViUInt16 CONNECT_ALTERNATE[VEXLO_CHANNEL_COUNT] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
constexpr ViUInt16 LINES_1010[VEXLO_DIO_LINES_PER_PORT] = {1, 0, 1, 0};

ViStatus OpenDefault(FaultSweepTest& t) {
    return Vexlo_Open(t.Rm(), const_cast<ViRsrc>(sim::DEFAULT_RESOURCE), 0, 0, &t.opened);
}

ViStatus WriteNeutralCorrections(FaultSweepTest& t) {
    std::vector<ViReal64> gain(VEXLO_CHANNEL_COUNT, 1.0);
    std::vector<ViReal64> offset(VEXLO_CHANNEL_COUNT, 0.0);
    std::vector<ViReal64> iGain(VEXLO_CHANNEL_COUNT, 1.0);
    std::vector<ViReal64> iOffset(VEXLO_CHANNEL_COUNT, 0.0);
    return Vexlo_WriteCalCoefficients(t.S(), gain.data(), offset.data(), iGain.data(), iOffset.data());
}

// The extended self-test up to its full memory pass costs what the quick self-test costs: a reset and the quick
// pass. Its fault points are those and the start of the full pass; a fault beyond means tens of millions of calls.
std::uint64_t ExtendedSelfTestPrefix(FaultSweepTest& t) {
    ViInt16 result = 0;
    const std::uint64_t before = t.Chassis().CallCount();
    EXPECT_EQ(Vexlo_PerformSelfTest(t.S(), &result), VI_SUCCESS);
    constexpr std::uint64_t FULL_PASS_START = 200;  // its data-line pass and first words
    return t.Chassis().CallCount() - before + FULL_PASS_START;
}

// The level tests start from a reset module and end with two accesses of SELFTEST_ADC and a reset, whose statuses
// are ignored. The reset state is taken once and put back into the registers before every run, which a failed run
// leaves with a channel connected or running and the converter input on.
void LevelTestsAfterReset(FaultSweepTest& t) {
    if (t.snapshot.empty()) {
        AfterReset(t);
        t.snapshot = t.Registers();
        const std::uint64_t before = t.Chassis().CallCount();
        ViInt16 result = 0;
        EXPECT_EQ(RunLevelTests(t.S(), &result), VI_SUCCESS);
        const std::uint64_t n = t.Chassis().CallCount() - before;
        t.cleanUpFrom = n - t.ResetCalls() - 2 + 1;
    }
    for (const auto& [offset, value] : t.snapshot) t.Module().Poke(offset, value);
}

ViStatus LevelTests(FaultSweepTest& t) {
    ViInt16 result = VEXLO_SELFTEST_FAILED;
    return RunLevelTests(t.S(), &result);
}

const SweepCase kCases[] = {
    // sessions
    {"open a resource manager", "Vexlo_OpenDefaultRM", Kind::OpenRM, Nothing,
     [](FaultSweepTest& t) { return Vexlo_OpenDefaultRM(&t.rm2); }},
    {"close a resource manager", "Vexlo_CloseDefaultRM", Kind::CloseRM, OpenSecondRM,
     [](FaultSweepTest& t) { return Vexlo_CloseDefaultRM(t.rm2); }},
    {"open an initialised module", "Vexlo_Open", Kind::Open, Nothing, OpenDefault,
     Sample(260, 80, 30)},
    {"first open after power-up", "Vexlo_Open", Kind::Open, PowerCycled, OpenDefault,
     Sample(240, 80, 40, {At(Op::Out32, "CH_AUX_LEVEL", 1, 0, 30), At(Op::In32, "MODULE_STATUS", 1, -2, 30)})},
    {"open with a repairing load", "Vexlo_Open", Kind::Open, DamagedPrimaryRecord, OpenDefault,
     Sample(60, 60, 20, {At(Op::Out32, "DATA_FLASH_BUFFER[0]", 1, -40, 80)})},
    {"close", "Vexlo_Close", Kind::Close, OpenVictim, [](FaultSweepTest& t) { return Vexlo_Close(t.victim); },
     Every(), Exception::CloseFails},
    {"instrument session", "Vexlo_QueryVisaInstrHandler", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViSession vi = 0;
         return Vexlo_QueryVisaInstrHandler(t.S(), &vi);
     }},

    // identity and status
    {"slot", "Vexlo_QuerySlotNumber", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViInt16 slot = 0;
         return Vexlo_QuerySlotNumber(t.S(), &slot);
     }},
    {"serial number", "Vexlo_QuerySerialNumber", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         char text[VEXLO_SERIAL_NUMBER_SIZE];
         return Vexlo_QuerySerialNumber(t.S(), text);
     }},
    {"board revision", "Vexlo_QueryBoardRevision", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         char text[VEXLO_REVISION_SIZE];
         return Vexlo_QueryBoardRevision(t.S(), text);
     }},
    {"calibration date", "Vexlo_QueryCalibrationDate", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         char text[VEXLO_REVISION_SIZE];
         return Vexlo_QueryCalibrationDate(t.S(), text);
     }},
    {"FPGA revision", "Vexlo_QueryFPGARevision", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         char text[VEXLO_REVISION_SIZE];
         return Vexlo_QueryFPGARevision(t.S(), text);
     }},
    {"driver revision", "Vexlo_QueryDriverRevision", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         char text[VEXLO_REVISION_SIZE];
         return Vexlo_QueryDriverRevision(t.S(), text);
     }},
    {"module status", "Vexlo_QueryModuleStatus", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt32 word = 0;
         return Vexlo_QueryModuleStatus(t.S(), &word);
     }},
    {"channel status", "Vexlo_QueryChannelStatus", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViInt32 status = 0;
         return Vexlo_QueryChannelStatus(t.S(), 7, &status);
     }},
    {"board information", "Vexlo_ConfigBoardInformation", Kind::Session, FactoryFlash,
     [](FaultSweepTest& t) { return Vexlo_ConfigBoardInformation(t.S(), "SN-SWEEP-0001", "20240301"); }},
    {"calibration date", "Vexlo_ConfigCalibrationDate", Kind::Session, FactoryFlash,
     [](FaultSweepTest& t) { return Vexlo_ConfigCalibrationDate(t.S(), "20240302"); }},
    {"FPGA image", "Vexlo_WriteFpgaBits", Kind::Session, FactoryFlash,
     [](FaultSweepTest& t) { return Vexlo_WriteFpgaBits(t.S(), t.FpgaImageFile()); },
     // The first erases, the first program (its first and last window words, its read-back, address, start,
     // acknowledge, end and completion) and the start of the read-back of the image (every point there costs a
     // whole erase and program of the region first).
     Sample(40, 0, 0,
            {At(Op::Out32, "FPGA_FLASH_BUFFER[0]", 1, -2, 3), At(Op::Out32, "FPGA_FLASH_BUFFER[63]", 1, 0, 2),
             At(Op::In32, "FPGA_FLASH_BUFFER[63]", 1, 0, 10), At(Op::In32, "FPGA_FLASH_BUFFER[0]", 2802, -8, 1),
             At(Op::In32, "FPGA_FLASH_BUFFER[0]", 2802, 0, 1)})},

    // analog output
    {"calibration coefficients", "Vexlo_WriteCalCoefficients", Kind::Session, FactoryFlash, WriteNeutralCorrections,
     Sample(120, 40, 20, {At(Op::In32, "DATA_FLASH_BUFFER[0]", 1, -1, 12)})},
    {"output function", "Vexlo_ConfigOutputFunction", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigOutputFunction(t.S(), 2, VEXLO_FUNCTION_WAVEFORM, VEXLO_MODE_CURRENT); }},
    {"query output function", "Vexlo_QueryOutputFunction", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 function = 0;
         ViUInt16 mode = 0;
         return Vexlo_QueryOutputFunction(t.S(), 2, &function, &mode);
     }},
    {"connect", "Vexlo_SingleChOutputConnect", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_SingleChOutputConnect(t.S(), 3, VEXLO_CONNECTED); }},
    {"disconnect", "Vexlo_SingleChOutputConnect", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_SingleChOutputConnect(t.S(), 3, VEXLO_DISCONNECTED); }},
    {"query relay", "Vexlo_QuerySingleChOutputConnect", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 state = 0;
         return Vexlo_QuerySingleChOutputConnect(t.S(), 3, &state);
     }},
    {"connect sixteen", "Vexlo_MultiChOutputConnect", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_MultiChOutputConnect(t.S(), CONNECT_ALTERNATE); }},
    {"query sixteen relays", "Vexlo_QueryMultiChOutputConnect", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 states[VEXLO_CHANNEL_COUNT];
         return Vexlo_QueryMultiChOutputConnect(t.S(), states);
     }},
    {"DC level", "Vexlo_ConfigureDcAmplitude", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigureDcAmplitude(t.S(), 4, 12.5); }},
    {"query DC level", "Vexlo_QueryDcAmplitude", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViReal64 level = 0.0;
         return Vexlo_QueryDcAmplitude(t.S(), 4, &level);
     }},

    // waveforms
    {"store samples", "Vexlo_WaveformSetData", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         const ViReal64 samples[] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
         return Vexlo_WaveformSetData(t.S(), 6, 7, samples);
     }},
    {"delete", "Vexlo_WaveformDelete", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_WaveformDelete(t.S(), 6); }, Sample(60, 1, 2)},
    {"from a file", "Vexlo_WaveformCreateFromFile", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_WaveformCreateFromFile(t.S(), 6, t.WaveformFile(), 6); }},
    {"continuous playback", "Vexlo_ConfigWaveformPlayback", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigWaveformPlayback(t.S(), 5, VEXLO_PLAYBACK_CONTINUOUS, 1, 6.0); }},
    {"counted playback, new count", "Vexlo_ConfigWaveformPlayback", Kind::Session, CountedAtThree,
     [](FaultSweepTest& t) { return Vexlo_ConfigWaveformPlayback(t.S(), 5, VEXLO_PLAYBACK_COUNTED, 7, 10.0); }},
    {"query playback", "Vexlo_QueryWaveformPlayback", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 mode = 0;
         ViUInt32 count = 0;
         ViReal64 period = 0.0;
         return Vexlo_QueryWaveformPlayback(t.S(), 5, &mode, &count, &period);
     }},
    {"synthesis", "Vexlo_ConfigWaveform", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigWaveform(t.S(), 7, VEXLO_SHAPE_SQUARE, 10000.0, 4.0, 5.0, 45.0, 30.0); }},

    // triggers, clocks and digital I/O
    {"trigger source with lines", "Vexlo_ConfigTrigSource", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigTrigSource(t.S(), 8, TRIG_LINES_0_AND_8, 1); }},
    {"query trigger source", "Vexlo_QueryTrigSource", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 source = 0;
         ViUInt16 flag = 0;
         return Vexlo_QueryTrigSource(t.S(), 8, &source, &flag);
     }},
    {"drive a line", "Vexlo_ConfigPxiTriggers", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigPxiTriggers(t.S(), 4, VEXLO_PXI_DRIVEN_MODE2); }},
    {"query a line", "Vexlo_QueryPxiTriggers", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 direction = 0;
         return Vexlo_QueryPxiTriggers(t.S(), 4, &direction);
     }},
    {"sample clock from a line", "Vexlo_ConfigSampleClockSource", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigSampleClockSource(t.S(), 2, VEXLO_SAMPLE_CLK_PXI_LINE(3)); }},
    {"query sample clock", "Vexlo_QuerySampleClockSource", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 source = 0;
         return Vexlo_QuerySampleClockSource(t.S(), 2, &source);
     }},
    {"initiate with the relay open", "Vexlo_InitiateTrigger", Kind::Session, Channel9RelayOpen,
     [](FaultSweepTest& t) { return Vexlo_InitiateTrigger(t.S(), 9); }},
    {"abort", "Vexlo_AbortTrigger", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_AbortTrigger(t.S(), 9); }},
    {"software trigger", "Vexlo_ForceTrigger", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ForceTrigger(t.S(), VEXLO_FORCE_SOFTWARE); }},
    {"system clock source 2", "Vexlo_ConfigClkSource", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigClkSource(t.S(), 2); }},
    {"query system clock", "Vexlo_QuerySystemClockSource", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 source = 0;
         return Vexlo_QuerySystemClockSource(t.S(), &source);
     }},
    {"front clock", "Vexlo_ConfigFrontClkIO", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigFrontClkIO(t.S(), VEXLO_FRONT_CLK_STATE1); }},
    {"query front clock", "Vexlo_QueryFrontClkIO", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 state = 0;
         return Vexlo_QueryFrontClkIO(t.S(), &state);
     }},
    {"port direction", "Vexlo_ConfigDigitalIODirection", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigDigitalIODirection(t.S(), 2, VEXLO_DIO_OUTPUT); }},
    {"query port direction", "Vexlo_QueryDigitalIODirection", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 direction = 0;
         return Vexlo_QueryDigitalIODirection(t.S(), 2, &direction);
     }},
    {"port lines", "Vexlo_ConfigDigitalIOLines", Kind::Session, Nothing,
     [](FaultSweepTest& t) { return Vexlo_ConfigDigitalIOLines(t.S(), 2, LINES_1010); }},
    {"query port lines", "Vexlo_QueryDigitalIOLines", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViUInt16 lines[VEXLO_DIO_LINES_PER_PORT];
         return Vexlo_QueryDigitalIOLines(t.S(), 2, lines);
     }},

    // maintenance
    // The calibration load, the steps before the channels and channel 1, channel 16 and the status read.
    {"reset", "Vexlo_Reset", Kind::Session, Nothing, [](FaultSweepTest& t) { return Vexlo_Reset(t.S()); },
     Sample(200, 60, 40, {At(Op::Out32, "CH_AUX_LEVEL", 1, 0, 260)})},
    {"quick self-test", "Vexlo_PerformSelfTest", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViInt16 result = 0;
         return Vexlo_PerformSelfTest(t.S(), &result);
     },
     Sample(120, 0, 30, {At(Op::Out32, "MEM_DATA_LO", 1, -3, 240)})},
    {"extended self-test up to its full memory pass", "Vexlo_PerformExtendedSelfTest", Kind::Session, Nothing,
     [](FaultSweepTest& t) {
         ViInt16 result = 0;
         return Vexlo_PerformExtendedSelfTest(t.S(), &result);
     },
     Sample(60, 230, 10), Exception::None, ExtendedSelfTestPrefix},
    {"extended self-test level phases", "Vexlo_PerformExtendedSelfTest", Kind::Session, LevelTestsAfterReset,
     // Port 1 and the first channels as voltages; channel 16 and the reset between the phases; channel 1 as a
     // current; channel 16 as a current and the start of the clean-up.
     LevelTests,
     Sample(150, 0, 40,
            {At(Op::In32, "DATA_FLASH_CTRL", 1, -75, 85), At(Op::In32, "MODULE_STATUS", 1, 1, 80),
             At(Op::In32, "SELFTEST_ADC", -1, -70, 80)}),
     Exception::CleanUpIgnored},
};

INSTANTIATE_TEST_SUITE_P(Calls, FaultSweepTest, ::testing::ValuesIn(kCases), [](const auto& p) {
    return CaseName((std::string(p.param.exportName) + " " + p.param.name).c_str());
});

// Every export of the public header has a case.
TEST(FaultSweepCoverage, EveryExportHasACase) {
    std::set<std::string> swept;
    for (const SweepCase& c : kCases) swept.insert(c.exportName);
    const std::vector<std::string> exports = ExportNames();
    ASSERT_FALSE(exports.empty());
    for (const std::string& name : exports) EXPECT_EQ(swept.count(name), 1u) << name << " has no sweep case";
    EXPECT_EQ(exports.size(), swept.size());
}

}  // namespace
}  // namespace vexlo::test
