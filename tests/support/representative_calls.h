// Representative calls of every export, each in a prepared module state: the fault sweep runs each of them with
// every VISA call failing in turn, the golden traces record the register accesses of each. Some exports have
// several, one per path that matters (the first open after power-up, a repairing calibration load, counted
// playback, the extended self-test's phases).
#pragma once

#include "support/sim_fixture.h"
#include "support/temp_file.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::test {

// How a call holds a session, and so what is left to do and check after it.
enum class Kind {
    Session,  // a call on the open session
    Open,     // opens a session (handed out in opened)
    Close,    // closes the session in victim
    OpenRM,   // opens a resource manager (in rm2)
    CloseRM,  // closes the resource manager in rm2
};

// The fixture the calls run in: a session on the default module (the module initialised, as an earlier open left
// it) and what the calls need besides.
class CallBench : public SimTest {
public:
    using SimTest::Chassis;
    using SimTest::Module;
    using SimTest::Trace;

    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] ModuleSession* S() { return session_; }
    [[nodiscard]] ViSession Rm() const { return rm_; }
    [[nodiscard]] VirtualClock& Clock() { return **clock_; }

    // A waveform text file and an FPGA image file, made once per test.
    [[nodiscard]] const char* WaveformFile();
    [[nodiscard]] const char* FpgaImageFile();

    // Every register value outside the flash interfaces and the memory port.
    [[nodiscard]] std::vector<std::pair<ViBusAddress, ViUInt32>> Registers();

    ModuleSession* opened = nullptr;  // what an Open call handed out
    ModuleSession* victim = nullptr;  // the session a Close call closes
    ViSession rm2 = 0;                // the resource manager an RM call opens or closes
    std::vector<std::pair<ViBusAddress, ViUInt32>> snapshot;  // registers a prepare step puts back

private:
    std::optional<TempFile> waveFile_;
    std::optional<TempFile> imageFile_;
};

using Step = void (*)(CallBench&);
using Call = ViStatus (*)(CallBench&);

struct RepresentativeCall {
    const char* name;
    const char* exportName;
    Kind kind;
    Step prepare;  // the module state, before every run
    Call call;     // VI_SUCCESS in that state
};

[[nodiscard]] const std::vector<RepresentativeCall>& RepresentativeCalls();

// "Vexlo_Open first open after power-up", unique among the calls.
[[nodiscard]] std::string FullName(const RepresentativeCall& c);

// gtest shows a call by its full name, not as bytes.
inline void PrintTo(const RepresentativeCall& c, std::ostream* os) { *os << FullName(c); }

}  // namespace vexlo::test
