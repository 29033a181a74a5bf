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
#include "core/module_session.h"
#include "support/representative_calls.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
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

// How a representative call is swept, where not every point of it and no exception applies.
struct SweepPlan {
    const char* fullName;  // the call's FullName
    Sampling sampling = Every();
    Exception exception = Exception::None;
    // The calls of a clean run when running it is too costly: points are taken from 1 to this (with the sampling)
    // and the final clean run is left out.
    std::uint64_t (*prefix)(FaultSweepTest&) = nullptr;
};

struct SweepCase {
    RepresentativeCall call;
    SweepPlan plan;
};

// gtest shows a case by its name, not as bytes.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << FullName(c.call); }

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

class FaultSweepTest : public CallBench, public ::testing::WithParamInterface<SweepCase> {
public:
    void SetUp() override {
        CallBench::SetUp();
        Trace().Enable(false);
        // Coarser steps of the virtual clock: the pauses of a long flash sequence cost fewer counter readings,
        // and every run of a case meets the same timing.
        Clock().SetStep(CLOCK_STEP_SECONDS);
    }

    // The calls of one clean Vexlo_Reset on the open session, in the state it is in now.
    [[nodiscard]] std::uint64_t ResetCalls() {
        const std::uint64_t before = Chassis().CallCount();
        EXPECT_EQ(Vexlo_Reset(S()), VI_SUCCESS);
        return Chassis().CallCount() - before;
    }

    std::uint64_t cleanUpFrom = 0;  // CleanUpIgnored: the first call of the clean-up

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
    c.call.prepare(*this);
    Chassis().ClearFaults();
    const std::size_t instruments = Chassis().OpenInstrumentSessionCount();
    const std::size_t sessions = Chassis().OpenSessionCount();
    opened = UNTOUCHED;
    if (k > 0) Chassis().FailCall(k, injected);
    const std::uint64_t before = Chassis().CallCount();
    Run run{c.call.call(*this), 0, {}};
    run.calls = Chassis().CallCount() - before;
    Chassis().ClearFaults();
    Clock().Advance(SETTLE_SECONDS);
    run.wedged = ReleaseFlashInterface(Module());

    std::ostringstream why;
    if (k > run.calls) why << "the fault was not reached (" << run.calls << " calls); ";
    const bool failed = run.status != VI_SUCCESS;
    switch (c.call.kind) {
        case Kind::Session: {
            ViUInt32 word = 0;
            if (ViStatus st = Vexlo_QueryModuleStatus(S(), &word); st != VI_SUCCESS) {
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
    const Sampling& s = c.plan.sampling;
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
    switch (c.plan.exception) {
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
    if (c.plan.prefix == nullptr) {
        Trace().Clear();
        Trace().Enable(true);
        const Run run = RunOnce(c, 0, VI_SUCCESS);
        for (const sim::Access& a : Trace().Entries()) clean.push_back(a);
        Trace().Enable(false);
        ASSERT_EQ(run.status, VI_SUCCESS) << run.failure;
        ASSERT_TRUE(run.failure.empty()) << run.failure;
        n = run.calls;
        // The trace holds the prepare step's calls too; the call's own are the last n.
        clean.erase(clean.begin(), clean.end() - static_cast<std::ptrdiff_t>(n));
        if (c.call.kind == Kind::Open) clean.resize(n);  // the close after the open is not the call's
        Trace().Clear();
    } else {
        n = c.plan.prefix(*this);
    }
    ASSERT_GT(n, 0u);
    // The level tests end with two accesses of SELFTEST_ADC and a reset, whose statuses are ignored.
    if (c.plan.exception == Exception::CleanUpIgnored) cleanUpFrom = n - (ResetCalls() + 2) + 1;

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

    if (c.plan.prefix == nullptr) {
        const Run again = RunOnce(c, 0, VI_SUCCESS);
        EXPECT_EQ(again.status, VI_SUCCESS) << again.failure;
        EXPECT_EQ(again.calls, n) << "the clean run after the sweep took another path";
    }

    std::printf("fault sweep %s (%s): %llu calls, %llu fault points tried, %llu held, %llu left a flash request "
                "or command pending\n",
                c.call.exportName, c.call.name, static_cast<unsigned long long>(n), static_cast<unsigned long long>(tried),
                static_cast<unsigned long long>(held), static_cast<unsigned long long>(wedged));
    Figures& f = Totals();
    f.exports.insert(c.call.exportName);
    ++f.cases;
    f.tried += tried;
    f.held += held;
    f.wedged += wedged;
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

const SweepPlan kPlans[] = {
    {"Vexlo_Open open an initialised module", Sample(260, 80, 30)},
    {"Vexlo_Open first open after power-up",
     Sample(240, 80, 40, {At(Op::Out32, "CH_AUX_LEVEL", 1, 0, 30), At(Op::In32, "MODULE_STATUS", 1, -2, 30)})},
    {"Vexlo_Open open with a repairing load", Sample(60, 60, 20, {At(Op::Out32, "DATA_FLASH_BUFFER[0]", 1, -40, 80)})},
    {"Vexlo_Close close", Every(), Exception::CloseFails},
    // The first erases, the first program (its first and last window words, its read-back, address, start,
    // acknowledge, end and completion) and the start of the read-back of the image (every point there costs a
    // whole erase and program of the region first).
    {"Vexlo_WriteFpgaBits FPGA image",
     Sample(40, 0, 0,
            {At(Op::Out32, "FPGA_FLASH_BUFFER[0]", 1, -2, 3), At(Op::Out32, "FPGA_FLASH_BUFFER[63]", 1, 0, 2),
             At(Op::In32, "FPGA_FLASH_BUFFER[63]", 1, 0, 10), At(Op::In32, "FPGA_FLASH_BUFFER[0]", 2802, -8, 1)})},
    {"Vexlo_WriteCalCoefficients calibration coefficients",
     Sample(120, 40, 20, {At(Op::In32, "DATA_FLASH_BUFFER[0]", 1, -1, 12)})},
    {"Vexlo_WaveformDelete delete", Sample(60, 0, 2)},
    // The calibration load, the steps before the channels and channel 1, channel 16 and the status read.
    {"Vexlo_Reset reset", Sample(200, 60, 40, {At(Op::Out32, "CH_AUX_LEVEL", 1, 0, 260)})},
    {"Vexlo_PerformSelfTest quick self-test", Sample(120, 0, 30, {At(Op::Out32, "MEM_DATA_LO", 1, -3, 240)})},
    {"Vexlo_PerformExtendedSelfTest extended self-test up to its full memory pass", Sample(60, 230, 10),
     Exception::None, ExtendedSelfTestPrefix},
    // Port 1 and the first channels as voltages; channel 16 and the reset between the phases; channel 1 as a
    // current; channel 16 as a current and the start of the clean-up.
    {"Vexlo_PerformExtendedSelfTest extended self-test level phases",
     Sample(150, 0, 40,
            {At(Op::In32, "DATA_FLASH_CTRL", 1, -75, 85), At(Op::In32, "MODULE_STATUS", 1, 1, 80),
             At(Op::In32, "SELFTEST_ADC", -1, -70, 80)}),
     Exception::CleanUpIgnored},
};

// Every representative call with its plan, and the extended self-test up to its full memory pass, which the
// sweep alone runs (a whole run of it is the full pass's tens of millions of accesses).
std::vector<SweepCase> Cases() {
    std::vector<RepresentativeCall> calls = RepresentativeCalls();
    calls.push_back({"extended self-test up to its full memory pass", "Vexlo_PerformExtendedSelfTest", Kind::Session,
                     [](CallBench&) {},
                     [](CallBench& t) {
                         ViInt16 result = 0;
                         return Vexlo_PerformExtendedSelfTest(t.S(), &result);
                     }});
    std::vector<SweepCase> cases;
    for (const RepresentativeCall& c : calls) {
        SweepPlan plan{nullptr};
        for (const SweepPlan& p : kPlans) {
            if (FullName(c) == p.fullName) plan = p;
        }
        cases.push_back({c, plan});
    }
    for (const SweepPlan& p : kPlans) {
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const SweepCase& c) { return c.plan.fullName == p.fullName; }))
            << p.fullName << " names no call";
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultSweepTest, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return CaseName(FullName(p.param.call).c_str()); });

// Every export of the public header has a case.
TEST(FaultSweepCoverage, EveryExportHasACase) {
    std::set<std::string> swept;
    for (const SweepCase& c : Cases()) swept.insert(c.call.exportName);
    const std::vector<std::string> exports = ExportNames();
    ASSERT_FALSE(exports.empty());
    for (const std::string& name : exports) EXPECT_EQ(swept.count(name), 1u) << name << " has no sweep case";
    EXPECT_EQ(exports.size(), swept.size());
}

// What the sweep proves is in the public header's contracts: a failing VISA call's status comes back unchanged,
// and a call on a session makes the entry checks first.
TEST(FaultSweepCoverage, EveryContractSaysWhatTheSweepProves) {
    for (const SweepCase& c : Cases()) {
        const std::string contract = ExportContract(c.call.exportName);
        ASSERT_FALSE(contract.empty()) << c.call.exportName << " has no contract";
        EXPECT_TRUE(contract.find("VISA status") != std::string::npos || contract.find("status of vi") != std::string::npos)
            << c.call.exportName << ": its contract does not say that a VISA status comes back unchanged";
        if (c.call.kind == Kind::Session || c.call.kind == Kind::Close) {
            EXPECT_NE(contract.find("entry checks"), std::string::npos)
                << c.call.exportName << ": its contract does not name the entry checks";
        }
    }
}

}  // namespace
}  // namespace vexlo::test
