// Sessions: resource manager, open and its failure paths, close, the entry checks and the channel mapping.
#include "core/channel_block.h"
#include "core/entry_checks.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using sim::Op;

// Tests here call the exported functions against the simulated chassis, inject faults or override
// the identity word, and judge the result by the returned status, the recorded bus accesses and
// the count of VISA sessions still open. A session kept in session_ is set back to null once it
// has been closed, so the member does not go on pointing at a released record.
class SessionTest : public SimTest {};

TEST_F(SessionTest, OpenDefaultRMRefusesNullAndPassesTheStatusThrough) {
    EXPECT_EQ(Vexlo_OpenDefaultRM(nullptr), VI_ERROR_INV_PARAMETER);
    // The count starts at the next VISA call, so 1 fails the opening of the resource manager
    // itself.
    Chassis().FailCall(1, VI_ERROR_SYSTEM_ERROR);
    ViSession rm = 0;
    EXPECT_EQ(Vexlo_OpenDefaultRM(&rm), VI_ERROR_SYSTEM_ERROR);
    EXPECT_EQ(Vexlo_CloseDefaultRM(0xDEAD), VI_ERROR_INV_OBJECT);  // viClose's status, unchanged
}

TEST_F(SessionTest, OpenHandsOutATaggedSessionAfterCheckingTheResource) {
    // Clearing here makes entry 0 the viOpen of this very open, which the fixed indices below rely
    // on.
    Trace().Clear();
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    const auto& t = Trace().Entries();
    // An assertion, because the indexed reads below would run past the end of a shorter trace. It
    // is a lower bound, as the open may go on with further accesses after these four.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[0].op, Op::Open);
    EXPECT_EQ(t[1].op, Op::GetAttribute);
    EXPECT_EQ(t[1].offset, VI_ATTR_MANF_ID);
    EXPECT_EQ(t[2].op, Op::GetAttribute);
    EXPECT_EQ(t[2].offset, VI_ATTR_MODEL_CODE);
    // The first configuration word of a PCI device holds the vendor id in its low half and the
    // device id in its high half, so one 32-bit read checks both.
    EXPECT_EQ(t[3].op, Op::In32);
    EXPECT_EQ(t[3].space, VI_PXI_CFG_SPACE);
    EXPECT_EQ(t[3].offset, 0u);
    EXPECT_EQ(session_->pciId, MODULE_PCI_ID);

    ViSession vi = 0;
    Trace().Clear();
    EXPECT_EQ(Vexlo_QueryVisaInstrHandler(session_, &vi), VI_SUCCESS);
    EXPECT_EQ(vi, session_->vi);
    ASSERT_EQ(Trace().Entries().size(), 1u) << Trace().Dump();  // the entry check's PCI_ID read, nothing else
    EXPECT_EQ(Vexlo_QueryVisaInstrHandler(session_, nullptr), VI_ERROR_INV_PARAMETER);
}

TEST_F(SessionTest, OpenWithNullOutPointerOpensNothing) {
    Trace().Clear();
    EXPECT_EQ(Vexlo_Open(rm_, const_cast<ViRsrc>(sim::DEFAULT_RESOURCE), 0, 0, nullptr), VI_ERROR_INV_PARAMETER);
    // An empty trace shows that the null is refused before viOpen, so no session is opened that
    // could not be handed back.
    EXPECT_TRUE(Trace().Entries().empty());
}

// Every failed open returns its status, leaves the out-pointer untouched and no VISA session open.
struct OpenFailure {
    const char* name;
    const char* resource;
    sim::Fault fault;  // status VI_SUCCESS: no fault
    // Compared exactly, so a row that injects a warning expects that warning back: the open must
    // treat it as a failure too.
    ViStatus want;
};

// gtest shows a case by its name, not as bytes.
void PrintTo(const OpenFailure& f, std::ostream* os) { *os << f.name; }

// The skip count lets that many matching calls pass first. With Op::GetAttribute and skip 1, the
// manufacturer id read succeeds and the model code read, the second one, fails.
sim::Fault FaultOn(Op op, ViStatus status, std::uint64_t skip = 0) {
    return sim::Fault::OnOp(op, status, std::nullopt, skip);
}

// VI_SUCCESS only marks the row as having no fault; the test body tests for it and then adds
// nothing to the chassis.
sim::Fault NoFault() {
    sim::Fault f;
    f.status = VI_SUCCESS;
    return f;
}

// The first four rows fail through the resource name alone; the others break one call each, in the
// order in which the open makes them.
const OpenFailure kOpenFailures[] = {
    {"wrong vendor", "PXI0::CHASSIS1::SLOT4::INSTR", NoFault(), VI_ERROR_RSRC_NFOUND},
    {"wrong model", "PXI0::CHASSIS1::SLOT5::INSTR", NoFault(), VI_ERROR_RSRC_NFOUND},
    {"empty slot", "PXI0::CHASSIS1::SLOT9::INSTR", NoFault(), VI_ERROR_RSRC_NFOUND},
    {"not a PXI name", "GPIB0::12::INSTR", NoFault(), VI_ERROR_INV_RSRC_NAME},
    {"viOpen fails", sim::DEFAULT_RESOURCE, FaultOn(Op::Open, VI_ERROR_TMO), VI_ERROR_TMO},
    {"viOpen warns", sim::DEFAULT_RESOURCE, FaultOn(Op::Open, VI_WARN_UNKNOWN_STATUS), VI_WARN_UNKNOWN_STATUS},
    {"manufacturer id fails", sim::DEFAULT_RESOURCE, FaultOn(Op::GetAttribute, VI_ERROR_NSUP_ATTR),
     VI_ERROR_NSUP_ATTR},
    {"model code fails", sim::DEFAULT_RESOURCE, FaultOn(Op::GetAttribute, VI_ERROR_SYSTEM_ERROR, 1),
     VI_ERROR_SYSTEM_ERROR},
    {"PCI_ID read fails", sim::DEFAULT_RESOURCE, FaultOn(Op::In32, VI_ERROR_BERR), VI_ERROR_BERR},
    {"PCI_ID read warns", sim::DEFAULT_RESOURCE, FaultOn(Op::In32, VI_WARN_UNKNOWN_STATUS), VI_WARN_UNKNOWN_STATUS},
};

class OpenFailureTest : public SimTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, LeavesNothingOpen) {
    const OpenFailure& c = GetParam();
    if (c.fault.status != VI_SUCCESS) Chassis().AddFault(c.fault);
    // A marker that is never dereferenced. Unlike a null start value, it also reveals an open that
    // clears the out-pointer on failure.
    ModuleSession* untouched = reinterpret_cast<ModuleSession*>(0x1);
    ModuleSession* s = untouched;
    EXPECT_EQ(Vexlo_Open(rm_, const_cast<ViRsrc>(c.resource), 0, 0, &s), c.want);
    EXPECT_EQ(s, untouched);
    // Rows that fail after viOpen has succeeded reach zero only if the open closes its VISA
    // session again.
    EXPECT_EQ(Chassis().OpenInstrumentSessionCount(), 0u);
}

// The case names contain spaces, which gtest does not accept in test names, hence CaseName.
INSTANTIATE_TEST_SUITE_P(Paths, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& p) { return CaseName(p.param.name); });

// A resource whose configuration space reads another identity word than the module's (gone from the bus, or
// another board answering in its place): the open fails right after that read, before the bring-up touches the
// module, and leaves no VISA session and no record (the leak check of the sanitizer build sees the record).
TEST_F(SessionTest, OpenOfAResourceThatNoLongerReadsTheIdentityWordFailsWithConnectionLost) {
    // All ones is what a PCI read commonly yields when no device answers; 0x1611'5658 differs from
    // the module's 0x1610'5658 only in the device half.
    for (const ViUInt32 word : {0xFFFF'FFFFu, 0x1611'5658u, 0x0000'0000u}) {
        Module().OverridePciId(word);
        Trace().Clear();
        ModuleSession* untouched = reinterpret_cast<ModuleSession*>(0x1);
        ModuleSession* s = untouched;
        EXPECT_EQ(Vexlo_Open(rm_, const_cast<ViRsrc>(sim::DEFAULT_RESOURCE), 0, 0, &s), VI_ERROR_CONN_LOST) << word;
        EXPECT_EQ(s, untouched);
        EXPECT_EQ(Chassis().OpenInstrumentSessionCount(), 0u);
        std::vector<Op> ops;
        for (const sim::Access& a : Trace().Entries()) ops.push_back(a.op);
        // The whole sequence is compared, so a single extra access between the identity read and
        // the close fails the test. Both attribute reads still pass, as the override changes only
        // the configuration word.
        EXPECT_EQ(ops, (std::vector<Op>{Op::Open, Op::GetAttribute, Op::GetAttribute, Op::In32, Op::Close}))
            << Trace().Dump();
    }
    Module().OverridePciId(std::nullopt);
    ModuleSession* s = OpenModule();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Vexlo_Close(s), VI_SUCCESS);
}

TEST_F(SessionTest, ResourceNamesInBothPxiFormsReachTheModule) {
    // The forms vary in case, in the optional INSTR suffix and in addressing: 2-0.0 means bus 2,
    // device 0, function 0, so its 2 is not the slot number.
    for (const char* name : {"PXI0::CHASSIS1::SLOT2::INSTR", "pxi0::chassis1::slot2", "PXI0::2-0.0::INSTR",
                             "PXI::2-0::INSTR", "PXI0::CHASSIS1::SLOT2::FUNC0::INSTR"}) {
        ModuleSession* s = OpenModule(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(Vexlo_Close(s), VI_SUCCESS);
    }
}

TEST_F(SessionTest, SeveralSessionsOnOneModuleAreIndependent) {
    ModuleSession* a = OpenModule();
    ModuleSession* b = OpenModule();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->vi, b->vi);
    EXPECT_EQ(Vexlo_Close(a), VI_SUCCESS);
    ViSession vi = 0;
    // The query reads PCI_ID through b's own VISA session, so it would fail if closing a had taken
    // that session down as well.
    EXPECT_EQ(Vexlo_QueryVisaInstrHandler(b, &vi), VI_SUCCESS);
    EXPECT_EQ(Vexlo_Close(b), VI_SUCCESS);
    EXPECT_EQ(Chassis().OpenInstrumentSessionCount(), 0u);
}

// The four entry checks, in order, on the exports of this layer that take a session.
struct EntryCase {
    const char* name;
    ViStatus want;
};

// Each check relies on the one before: the pointer must be non-null before the tag is read from
// the record, and the tag must match before the record's VISA session is used for the PCI_ID read.
TEST_F(SessionTest, EntryChecksInTheirOrder) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    ViSession vi = 0;

    EXPECT_EQ(Vexlo_QueryVisaInstrHandler(nullptr, &vi), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(Vexlo_Close(nullptr), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(CheckSession(nullptr), VI_ERROR_INV_PARAMETER);

    // A tag that was overwritten: refused before any register is read.
    const ViUInt32 tag = session_->pciId;
    session_->pciId = 0x12345678;
    Trace().Clear();
    EXPECT_EQ(Vexlo_QueryVisaInstrHandler(session_, &vi), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(Vexlo_Close(session_), VI_ERROR_INV_OBJECT);
    EXPECT_TRUE(Trace().Entries().empty());
    // Put back so that the following calls get past the tag check and reach the PCI_ID read.
    session_->pciId = tag;

    // A failing PCI_ID read is returned unchanged, error or warning.
    for (ViStatus injected : {VI_ERROR_BERR, VI_WARN_UNKNOWN_STATUS}) {
        // The query makes one VISA call, the PCI_ID read, so 1 hits it. The fault is spent by that
        // call and has to be set anew in each round.
        Chassis().FailCall(1, injected);
        EXPECT_EQ(Vexlo_QueryVisaInstrHandler(session_, &vi), injected);
    }

    // Another identity word: the module left the bus or was replaced.
    for (ViUInt32 word : {0xFFFF'FFFFu, 0x1611'5658u}) {
        Module().OverridePciId(word);
        EXPECT_EQ(Vexlo_QueryVisaInstrHandler(session_, &vi), VI_ERROR_CONN_LOST);
        EXPECT_EQ(Vexlo_Close(session_), VI_ERROR_CONN_LOST);
    }
    Module().OverridePciId(std::nullopt);
    // The same pointer works again, so the refused closes released neither the record nor its VISA
    // session.
    EXPECT_EQ(Vexlo_QueryVisaInstrHandler(session_, &vi), VI_SUCCESS);
}

TEST_F(SessionTest, CloseWithFailingViCloseKeepsTheRecord) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    Chassis().AddFault(FaultOn(Op::Close, VI_ERROR_SYSTEM_ERROR));
    // The status of viClose is not passed on here: VI_ERROR_SYSTEM_ERROR comes back as
    // VI_ERROR_INV_OBJECT, unlike in Vexlo_CloseDefaultRM.
    EXPECT_EQ(Vexlo_Close(session_), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(Chassis().OpenInstrumentSessionCount(), 1u);
    EXPECT_EQ(Vexlo_Close(session_), VI_SUCCESS);  // still a valid record
    session_ = nullptr;
    EXPECT_EQ(Chassis().OpenInstrumentSessionCount(), 0u);
}

TEST_F(SessionTest, CloseTouchesNoModuleRegister) {
    session_ = OpenModule();
    ASSERT_NE(session_, nullptr);
    Trace().Clear();
    EXPECT_EQ(Vexlo_Close(session_), VI_SUCCESS);
    session_ = nullptr;
    // Only BAR0 accesses are ruled out, since the entry check's PCI_ID read goes to configuration
    // space and is expected.
    EXPECT_TRUE(Trace().Bar0().empty());
}

TEST(ChannelBlockTest, MapsChannelsOneToSixteen) {
    struct Case {
        ViUInt16 channel;
        ViStatus want;
        ViBusAddress offset;
    };
    // Blocks lie 0x40 apart from 0x100 on: channel 3 gives 0x100 + 2 * 0x40 = 0x180, channel 16
    // gives 0x100 + 15 * 0x40 = 0x4C0. 0 and 17 are the nearest channels outside the range.
    const Case cases[] = {{0, VI_ERROR_INV_PARAMETER, 0},  {1, VI_SUCCESS, 0x100},
                          {3, VI_SUCCESS, 0x180},          {16, VI_SUCCESS, 0x4C0},
                          {17, VI_ERROR_INV_PARAMETER, 0}, {0xFFFF, VI_ERROR_INV_PARAMETER, 0}};
    for (const Case& c : cases) {
        // Reset for each case, so that a refused channel is seen to leave 0 and not the offset of
        // the case before.
        ViBusAddress offset = 0;
        EXPECT_EQ(GetChannelBlockOffset(c.channel, &offset), c.want) << c.channel;
        EXPECT_EQ(offset, c.offset) << c.channel;
    }
    // Channel 1 is valid, so only the null pointer can cause the refusal.
    EXPECT_EQ(GetChannelBlockOffset(1, nullptr), VI_ERROR_INV_PARAMETER);
}

}  // namespace
}  // namespace vexlo::test
