// The common fixture: a freshly reset simulated chassis on a virtual clock, an open resource manager, and
// helpers to open the default module. At the end every session is closed and no simulated module may have
// seen a violation (an access to an unknown or misused register).
#pragma once

#include <vexlo/vexlo.h>

#include "support/virtual_clock.h"
#include "vexlo_sim/chassis.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace vexlo::test {

// A gtest parameter name from a case's readable name.
inline std::string CaseName(const char* name) {
    std::string n = name;
    for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
    return n;
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] sim::Chassis& Chassis() { return sim::Chassis::Default(); }
    [[nodiscard]] sim::Module& Module() { return Chassis().DefaultModule(); }
    [[nodiscard]] sim::Trace& Trace() { return Chassis().GetTrace(); }

    // Opens a resource (the default module unless named) and expects VI_SUCCESS (or the given status).
    ModuleSession* OpenModule(const char* resource = sim::DEFAULT_RESOURCE, ViStatus expected = VI_SUCCESS);

    ViSession rm_ = 0;
    ModuleSession* session_ = nullptr;  // closed in TearDown when still set
    std::optional<ScopedVirtualClock> clock_;
};

// The set-up most register-level tests share: the default module open in session_, and an empty trace, so that
// the test sees only its own accesses.
class OpenedModuleTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        session_ = OpenModule();
        ASSERT_NE(session_, nullptr);
        Trace().Clear();
    }
};

}  // namespace vexlo::test
