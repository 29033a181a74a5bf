#include "support/sim_fixture.h"

#include <string>

namespace vexlo::test {

void SimTest::SetUp() {
    Chassis().Reset();
    Trace().Enable(true);  // the tests assert on it
    // The modules are as an earlier open left them: started up and initialised. The tests of the first open
    // after power-up power-cycle the module themselves.
    for (ViInt16 slot : {sim::DEFAULT_SLOT, sim::SECOND_MODULE_SLOT, sim::NO_WAVEFORM_SLOT}) {
        sim::Module& m = Chassis().ModuleInSlot(slot);
        const ViUInt32 ctrl = m.Peek(reg::MODULE_CTRL);
        m.Poke(reg::MODULE_CTRL, reg::module_ctrl::INITIALISED.Set(reg::module_ctrl::STARTUP_BITS.Clear(ctrl)));
    }
    clock_.emplace();
    ASSERT_EQ(Vexlo_OpenDefaultRM(&rm_), VI_SUCCESS);
}

void SimTest::TearDown() {
    Chassis().ClearFaults();
    for (ViInt16 slot : {sim::DEFAULT_SLOT, sim::SECOND_MODULE_SLOT, sim::NO_WAVEFORM_SLOT}) {
        sim::Module& m = Chassis().ModuleInSlot(slot);
        m.OverridePciId(std::nullopt);
        std::string all;
        for (const std::string& v : m.Violations()) all += v + "\n";
        EXPECT_TRUE(m.Violations().empty()) << "slot " << slot << ":\n" << all;
    }
    if (session_ != nullptr) {
        EXPECT_EQ(Vexlo_Close(session_), VI_SUCCESS);
    }
    session_ = nullptr;
    if (rm_ != 0) {
        EXPECT_EQ(Vexlo_CloseDefaultRM(rm_), VI_SUCCESS);
    }
    clock_.reset();
}

ModuleSession* SimTest::OpenModule(const char* resource, ViStatus expected) {
    ModuleSession* s = nullptr;
    const ViStatus st = Vexlo_Open(rm_, const_cast<ViRsrc>(resource), 0, 0, &s);
    EXPECT_EQ(st, expected) << resource;
    return s;
}

}  // namespace vexlo::test
