// The simulated VISA and module core: resource names, session statuses, the strictness of the register table,
// faults and the trace.
#include "support/sim_fixture.h"
#include "vexlo_sim/resource_name.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::test {
namespace {

using sim::Op;

TEST(ResourceNameTest, ParsesThePxiInstrForms) {
    struct Case {
        const char* name;
        bool ok;
        unsigned slotOrDevice;
    };
    const Case cases[] = {
        {"PXI0::CHASSIS1::SLOT2::INSTR", true, 2},
        {"pxi0::chassis1::slot12", true, 12},
        {"PXI0::3-0.0::INSTR", true, 0},
        {"PXI0::7::INSTR", true, 7},
        {"PXI::CHASSIS1::SLOT2", true, 2},
        {"PXI0::CHASSIS1::SLOT::INSTR", false, 0},
        {"PXI0::3-::INSTR", false, 0},
        {"PXI0::CHASSIS1::SLOT2::INSTR::X", false, 0},
        {"USB0::1::INSTR", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        const auto a = sim::ParsePxiResource(c.name);
        EXPECT_EQ(a.has_value(), c.ok) << c.name;
        if (a && c.ok) {
            EXPECT_EQ(a->form == sim::PxiAddress::Form::ChassisSlot ? a->slot : a->device, c.slotOrDevice) << c.name;
        }
    }
}

class SimCoreTest : public SimTest {
protected:
    ViSession OpenInstrument() {
        ViSession vi = 0;
        EXPECT_EQ(viOpen(rm_, sim::DEFAULT_RESOURCE, 0, 0, &vi), VI_SUCCESS);
        return vi;
    }
};

TEST_F(SimCoreTest, AttributesOfTheDefaultModule) {
    const ViSession vi = OpenInstrument();
    ViUInt16 manf = 0;
    ViUInt16 model = 0;
    ViInt16 slot = 0;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_MANF_ID, &manf), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_MODEL_CODE, &model), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_SLOT, &slot), VI_SUCCESS);
    EXPECT_EQ(manf, MODULE_VENDOR_ID);
    EXPECT_EQ(model, MODULE_MODEL_CODE);
    EXPECT_EQ(slot, sim::DEFAULT_SLOT);
    EXPECT_EQ(viGetAttribute(vi, 0x3FFF0001u, &slot), VI_ERROR_NSUP_ATTR);
    ViUInt32 id = 0;
    EXPECT_EQ(viIn32(vi, VI_PXI_CFG_SPACE, 0, &id), VI_SUCCESS);
    EXPECT_EQ(id, 0x1610'5658u);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
}

TEST_F(SimCoreTest, SessionAndAddressStatuses) {
    const ViSession vi = OpenInstrument();
    ViUInt32 v = 0;
    EXPECT_EQ(viIn32(vi, 12, 0, &v), VI_ERROR_INV_SPACE);
    EXPECT_EQ(viIn32(vi, VI_PXI_BAR0_SPACE, 0x22, &v), VI_ERROR_NSUP_ALIGN_OFFSET);
    EXPECT_EQ(viIn32(vi, VI_PXI_BAR0_SPACE, 0x70, &v), VI_ERROR_NSUP_OFFSET);  // the gap before line 8
    EXPECT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, 0x10000, 0), VI_ERROR_INV_OFFSET);
    EXPECT_EQ(Module().Violations().size(), 3u);
    Module().ClearViolations();
    EXPECT_EQ(viIn32(rm_, VI_PXI_BAR0_SPACE, 0x20, &v), VI_ERROR_INV_OBJECT);  // not an instrument session
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
    EXPECT_EQ(viIn32(vi, VI_PXI_BAR0_SPACE, 0x20, &v), VI_ERROR_INV_OBJECT);  // closed
    EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
}

TEST_F(SimCoreTest, MisusedRegistersAreViolations) {
    const ViSession vi = OpenInstrument();
    ViUInt32 v = 0;
    EXPECT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, reg::FPGA_REVISION.offset, 1), VI_SUCCESS);     // read-only
    EXPECT_EQ(viIn32(vi, VI_PXI_BAR0_SPACE, reg::SOFTWARE_TRIGGER.offset, &v), VI_SUCCESS);  // write-only
    EXPECT_EQ(Module().Violations().size(), 2u);
    EXPECT_EQ(Module().Peek(reg::FPGA_REVISION), Module().Config().fpgaRevision);
    Module().ClearViolations();
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
}

TEST_F(SimCoreTest, ClosingTheResourceManagerClosesItsInstruments) {
    OpenInstrument();
    OpenInstrument();
    EXPECT_EQ(Chassis().OpenInstrumentSessionCount(), 2u);
    EXPECT_EQ(viClose(rm_), VI_SUCCESS);
    rm_ = 0;
    EXPECT_EQ(Chassis().OpenSessionCount(), 0u);
}

TEST_F(SimCoreTest, TheKthCallFailsAndAWarningStillTakesEffect) {
    const ViSession vi = OpenInstrument();
    Chassis().FailCall(2, VI_ERROR_TMO);
    EXPECT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, reg::DIGITAL_IO.offset, 0x11), VI_SUCCESS);
    EXPECT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, reg::DIGITAL_IO.offset, 0x22), VI_ERROR_TMO);
    EXPECT_EQ(Module().Peek(reg::DIGITAL_IO), 0x11u);  // an error leaves the call without effect
    Chassis().FailCall(1, VI_WARN_UNKNOWN_STATUS);
    EXPECT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, reg::DIGITAL_IO.offset, 0x33), VI_WARN_UNKNOWN_STATUS);
    EXPECT_EQ(Module().Peek(reg::DIGITAL_IO), 0x33u);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
}

TEST_F(SimCoreTest, TraceNamesRegistersAndTimesAccessesOnTheSharedClock) {
    const ViSession vi = OpenInstrument();
    Trace().Clear();
    ViUInt32 v = 0;
    EXPECT_EQ(viIn32(vi, VI_PXI_BAR0_SPACE, 0x180, &v), VI_SUCCESS);
    clock_.value()->Advance(0.5);
    EXPECT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, reg::PXI_LINE_CONFIG[8].offset, 1), VI_SUCCESS);
    const auto t = Trace().Bar0();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_STREQ(t[0].name, "CH_CONTROL[3]");
    EXPECT_STREQ(t[1].name, "PXI_LINE_CONFIG8");
    EXPECT_NEAR(t[1].time - t[0].time, 0.5, 1e-9);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
}

// The bus of a module that one thread uses is that thread's (no read-modify-write per access); the first access
// from a second thread hands it over to the lock. Each thread sees the other's writes across the hand-over.
TEST_F(SimCoreTest, ABusOwnedByOneThreadIsHandedToTheLockWhenASecondComes) {
    if (!sim::BusLock::OwnershipAvailable()) GTEST_SKIP() << "no process-wide memory barrier here: every access locks";
    const ViSession vi = OpenInstrument();
    const sim::BusLock& bus = Module().Bus();
    EXPECT_EQ(bus.CurrentState(), sim::BusLock::State::Unowned);
    EXPECT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, reg::DIGITAL_IO.offset, 0x5A), VI_SUCCESS);
    EXPECT_EQ(bus.CurrentState(), sim::BusLock::State::Owned);
    ViUInt32 seen = 0;
    std::thread([&] {
        EXPECT_EQ(viIn32(vi, VI_PXI_BAR0_SPACE, reg::DIGITAL_IO.offset, &seen), VI_SUCCESS);
        EXPECT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, reg::DIGITAL_IO.offset, 0xA5), VI_SUCCESS);
    }).join();
    EXPECT_EQ(seen, 0x5Au);
    EXPECT_EQ(bus.CurrentState(), sim::BusLock::State::Shared);
    ViUInt32 back = 0;
    EXPECT_EQ(viIn32(vi, VI_PXI_BAR0_SPACE, reg::DIGITAL_IO.offset, &back), VI_SUCCESS);
    EXPECT_EQ(back, 0xA5u);
    EXPECT_EQ(bus.CurrentState(), sim::BusLock::State::Shared);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
}

// Modules used from several threads at once: each access runs under its module's own lock, so two modules go in
// parallel and two sessions on one module take turns. Every access is counted and traced, none is lost or torn:
// each thread's memory words read back as it wrote them (the port is the module's, so each thread holds the
// whole word transfer under a lock of its own, as a caller must), and the DIGITAL_IO register of each module ends
// with one of the values written to it. Run with a module's bus owned by the first thread that reaches it and
// handed over while that thread works on, and with the lock alone.
class SeveralThreadsTest : public SimCoreTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        sim::BusLock::SetOwnershipAllowed(GetParam());
        SimCoreTest::SetUp();
    }
    void TearDown() override {
        SimCoreTest::TearDown();
        sim::BusLock::SetOwnershipAllowed(true);
    }
};

TEST_P(SeveralThreadsTest, ModulesUsedFromSeveralThreadsStayConsistent) {
    constexpr int WORDS = 2000;
    constexpr int THREADS_PER_MODULE = 2;
    const ViInt16 slots[] = {sim::DEFAULT_SLOT, sim::SECOND_MODULE_SLOT};
    ViSession sessions[2][THREADS_PER_MODULE] = {};
    for (int m = 0; m < 2; ++m) {
        const std::string name = "PXI0::CHASSIS1::SLOT" + std::to_string(slots[m]) + "::INSTR";
        for (ViSession& vi : sessions[m]) ASSERT_EQ(viOpen(rm_, name.c_str(), 0, 0, &vi), VI_SUCCESS);
    }
    Trace().Clear();
    const std::uint64_t before = Chassis().CallCount();
    std::mutex ports[2];
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int m = 0; m < 2; ++m) {
        for (int t = 0; t < THREADS_PER_MODULE; ++t) {
            threads.emplace_back([&, m, t] {
                const ViSession vi = sessions[m][t];
                // Each thread owns one half of the module's first megabyte.
                const ViUInt32 base = static_cast<ViUInt32>(t) * 0x8'0000u;
                for (int k = 0; k < WORDS; ++k) {
                    const ViUInt32 address = base + 8u * static_cast<ViUInt32>(k);
                    const ViUInt32 tag = static_cast<ViUInt32>((m << 24) | (t << 20) | k);
                    ViUInt32 lo = 0;
                    ViUInt32 hi = 0;
                    {
                        const std::lock_guard port(ports[m]);
                        const bool ok =
                            viOut32(vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, tag) == VI_SUCCESS &&
                            viOut32(vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_HI.offset, ~tag) == VI_SUCCESS &&
                            viOut32(vi, VI_PXI_BAR0_SPACE, reg::MEM_WRITE_ADDR.offset, address) == VI_SUCCESS &&
                            viOut32(vi, VI_PXI_BAR0_SPACE, reg::MEM_READ_ADDR.offset, address) == VI_SUCCESS &&
                            viIn32(vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_LO.offset, &lo) == VI_SUCCESS &&
                            viIn32(vi, VI_PXI_BAR0_SPACE, reg::MEM_DATA_HI.offset, &hi) == VI_SUCCESS;
                        if (!ok || lo != tag || hi != ~tag) ++failures;
                    }
                    if (viOut32(vi, VI_PXI_BAR0_SPACE, reg::DIGITAL_IO.offset, tag & 0xFFu) != VI_SUCCESS) ++failures;
                }
            });
        }
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    constexpr std::uint64_t ACCESSES = 2u * THREADS_PER_MODULE * WORDS * 7u;
    EXPECT_EQ(Chassis().CallCount() - before, ACCESSES);
    EXPECT_EQ(Trace().Entries().size(), ACCESSES);
    for (int m = 0; m < 2; ++m) {
        sim::Module& module = Chassis().ModuleInSlot(slots[m]);
        for (int t = 0; t < THREADS_PER_MODULE; ++t) {
            const ViUInt32 tag = static_cast<ViUInt32>((m << 24) | (t << 20) | (WORDS - 1));
            EXPECT_EQ(module.Memory().Storage().Word(static_cast<ViUInt32>(t) * 0x8'0000u + 8u * (WORDS - 1)),
                      (std::uint64_t{~tag} << 32) | tag);
        }
        EXPECT_TRUE(module.Violations().empty());
        EXPECT_EQ(module.Bus().CurrentState(), GetParam() && sim::BusLock::OwnershipAvailable()
                                                   ? sim::BusLock::State::Shared
                                                   : sim::BusLock::State::Unowned);
    }
    for (auto& pair : sessions) {
        for (const ViSession vi : pair) EXPECT_EQ(viClose(vi), VI_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Bus, SeveralThreadsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Owned" : "LockOnly"; });

TEST_F(SimCoreTest, PowerCycleRestoresPowerUpValues) {
    Module().Poke(reg::MODULE_CTRL, 0xFFFF'FFFFu);
    Module().Poke(0x180, 0x1234u);
    Module().PowerCycle();
    EXPECT_EQ(Module().Peek(reg::MODULE_CTRL), sim::ModuleControl::CTRL_POWER_UP);
    EXPECT_EQ(Module().Peek(0x180), 0u);
    EXPECT_TRUE(
        reg::module_ctrl::WAVEFORM_ABSENT.IsSet(Chassis().ModuleInSlot(sim::NO_WAVEFORM_SLOT).Peek(reg::MODULE_CTRL)));
}

}  // namespace
}  // namespace vexlo::test
