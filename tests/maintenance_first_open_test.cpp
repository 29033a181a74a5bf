// The first open after power-up: start-up sequence at register level with its pauses, the reset, the
// calibration load, INITIALISED set last; later opens do none of it; a failure leaves the module to start over.
#include "core/module_session.h"
#include "support/sim_fixture.h"
#include "vexlo_sim/factory_image.h"

#include <gtest/gtest.h>

namespace vexlo::test {
namespace {

using namespace reg::module_ctrl;

class FirstOpenTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        Module().PowerCycle();  // INITIALISED clear, start-up bits set
        Trace().Clear();
    }
    [[nodiscard]] bool Initialised() { return INITIALISED.IsSet(Module().Peek(reg::MODULE_CTRL)); }
};

TEST_F(FirstOpenTest, RunsTheStartUpSequenceTheResetAndSetsInitialisedLast) {
    const ViUInt32 before = Module().Peek(reg::MODULE_CTRL);
    ASSERT_EQ(STARTUP_BITS.Get(before), 0xFu);
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    EXPECT_TRUE(Initialised());

    const auto ctrl = Trace().At(reg::MODULE_CTRL.offset);
    // Bring-up read, identity read of WAVEFORM_ABSENT, start-up read, four start-up writes, ...
    std::vector<sim::Access> writes;
    for (const sim::Access& a : ctrl) {
        if (a.op == sim::Op::Out32) writes.push_back(a);
    }
    ASSERT_GE(writes.size(), 5u);
    const ViUInt32 expected[4] = {before & ~1u, before & ~3u, before & ~7u, before & ~0xFu};
    const double pauses[4] = {0.1, 0.1, 0.1, 0.7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[static_cast<std::size_t>(i)].value, expected[i]) << i;
        const double next = writes[static_cast<std::size_t>(i) + 1].time;
        EXPECT_GE(next - writes[static_cast<std::size_t>(i)].time, pauses[i]) << i;
    }
    // INITIALISED is the very last write of the open.
    const auto all = Trace().Bar0Writes();
    EXPECT_EQ(all.back().offset, reg::MODULE_CTRL.offset);
    EXPECT_TRUE(INITIALISED.IsSet(all.back().value));
    EXPECT_EQ(Module().Routing().Strobes().size(), 16u);  // the reset ran
}

TEST_F(FirstOpenTest, ALaterOpenWritesNeitherModuleCtrlNorAnyChannel) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    Trace().Clear();
    ModuleSession* second = OpenModule();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Vexlo_Close(second), VI_SUCCESS);
    for (const sim::Access& a : Trace().Bar0Writes()) {
        EXPECT_NE(a.offset, reg::MODULE_CTRL.offset);
        EXPECT_FALSE(a.offset >= reg::CHANNEL_BLOCK_BASE && a.offset < reg::MEM_WRITE_ADDR.offset) << sim::Describe(a);
    }
    EXPECT_EQ(Trace().At(reg::MODULE_CTRL.offset).size(), 2u);  // the bring-up's read and the identity's
}

TEST_F(FirstOpenTest, ErasedCalibrationOpensWithTheWarningAndLeavesSettingsAlone) {
    for (unsigned c = 1; c <= 16; ++c) {
        sim::RecordBytes erased;
        erased.fill(0xFF);
        sim::StoreCalibrationRecord(Module(), c, erased, erased);
    }
    Module().Poke(reg::DIGITAL_IO, 0x0001'0005u);
    session_ = OpenModule(sim::DEFAULT_RESOURCE, VI_WARN_CONFIG_NLOADED);
    ASSERT_NE(session_, nullptr);
    EXPECT_TRUE(Initialised());
    EXPECT_EQ(Module().Peek(reg::DIGITAL_IO), 0x0001'0005u);  // the reset stopped at its calibration load
    EXPECT_TRUE(Module().Routing().Strobes().empty());
    EXPECT_EQ(session_->calRecords[0].voltageGain, 1.0);
}

TEST_F(FirstOpenTest, AFailingResetFailsTheOpenAndTheNextOpenStartsOver) {
    // The module's PCI_ID word goes away during the reset: from the 20th PCI_ID read on.
    Chassis().AddFault(sim::Fault::OnOp(sim::Op::In32, VI_ERROR_BERR, reg::PCI_ID.offset, 20));
    ModuleSession* s = OpenModule(sim::DEFAULT_RESOURCE, VI_ERROR_BERR);
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(Initialised());
    EXPECT_EQ(Chassis().OpenInstrumentSessionCount(), 0u);

    Chassis().ClearFaults();
    Trace().Clear();
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    EXPECT_TRUE(Initialised());
    // The start-up sequence ran again: four writes clearing start-up bits (already clear now).
    std::size_t ctrlWrites = 0;
    for (const sim::Access& a : Trace().At(reg::MODULE_CTRL.offset)) ctrlWrites += a.op == sim::Op::Out32 ? 1 : 0;
    EXPECT_GE(ctrlWrites, 5u);
}

TEST_F(FirstOpenTest, AModuleWithoutWaveformMemoryFailsItsFirstOpen) {
    Chassis().ModuleInSlot(sim::NO_WAVEFORM_SLOT).PowerCycle();
    ModuleSession* s = OpenModule("PXI0::CHASSIS1::SLOT6::INSTR", VI_ERROR_NSUP_OPER);
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(INITIALISED.IsSet(Chassis().ModuleInSlot(sim::NO_WAVEFORM_SLOT).Peek(reg::MODULE_CTRL)));
}

}  // namespace
}  // namespace vexlo::test
