// The simulated VISA and module core: resource names, session statuses, the strictness of the register table,
// faults and the trace.
#include "support/sim_fixture.h"
#include "vexlo_sim/resource_name.h"

#include <gtest/gtest.h>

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
        {"PXI0::CHASSIS1::SLOT2::INSTR", true, 2}, {"pxi0::chassis1::slot12", true, 12},
        {"PXI0::3-0.0::INSTR", true, 0},          {"PXI0::7::INSTR", true, 7},
        {"PXI::CHASSIS1::SLOT2", true, 2},        {"PXI0::CHASSIS1::SLOT::INSTR", false, 0},
        {"PXI0::3-::INSTR", false, 0},            {"PXI0::CHASSIS1::SLOT2::INSTR::X", false, 0},
        {"USB0::1::INSTR", false, 0},             {"", false, 0},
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
    EXPECT_EQ(viIn32(vi, VI_PXI_BAR0_SPACE, 0x20, &v), VI_ERROR_INV_OBJECT);   // closed
    EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
}

TEST_F(SimCoreTest, MisusedRegistersAreViolations) {
    const ViSession vi = OpenInstrument();
    ViUInt32 v = 0;
    EXPECT_EQ(viOut32(vi, VI_PXI_BAR0_SPACE, reg::FPGA_REVISION.offset, 1), VI_SUCCESS);   // read-only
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

TEST_F(SimCoreTest, PowerCycleRestoresPowerUpValues) {
    Module().Poke(reg::MODULE_CTRL, 0xFFFF'FFFFu);
    Module().Poke(0x180, 0x1234u);
    Module().PowerCycle();
    EXPECT_EQ(Module().Peek(reg::MODULE_CTRL), sim::ModuleControl::CTRL_POWER_UP);
    EXPECT_EQ(Module().Peek(0x180), 0u);
    EXPECT_TRUE(reg::module_ctrl::WAVEFORM_ABSENT.IsSet(Chassis().ModuleInSlot(sim::NO_WAVEFORM_SLOT).Peek(reg::MODULE_CTRL)));
}

}  // namespace
}  // namespace vexlo::test
