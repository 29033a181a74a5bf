// The two self-tests: reset and memory, and for the extended one the full memory and a measurement of every
// channel at known DC levels, as a voltage and as a current, with the self-test converter.
#include "access/bus.h"
#include "maintenance/level_test.h"
#include "maintenance/memory_test.h"
#include "session/entry_checks.h"

using namespace vexlo;

namespace {

using namespace reg::selftest_adc;

constexpr ViUInt16 PORT1_LINES_TEST[VEXLO_DIO_LINES_PER_PORT] = {1, 0, 0, 0};  // line 1 high, lines 2-4 low

}  // namespace

extern "C" VEXLO_API ViStatus VEXLO_CALL Vexlo_PerformSelfTest(ModuleSession* session, ViInt16* result) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (result == nullptr) return VI_ERROR_INV_PARAMETER;
    *result = VEXLO_SELFTEST_FAILED;
    if (ViStatus st = Vexlo_Reset(session); st != VI_SUCCESS) return st;
    const ViStatus st = QuickMemoryTest(session->vi);
    if (st == VI_SUCCESS) *result = VEXLO_SELFTEST_PASSED;
    return st;
}

extern "C" VEXLO_API ViStatus VEXLO_CALL Vexlo_PerformExtendedSelfTest(ModuleSession* session, ViInt16* result) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (result == nullptr) return VI_ERROR_INV_PARAMETER;
    *result = VEXLO_SELFTEST_FAILED;
    if (ViStatus st = Vexlo_Reset(session); st != VI_SUCCESS) return st;
    if (ViStatus st = QuickMemoryTest(session->vi); st != VI_SUCCESS) return st;
    if (ViStatus st = FullMemoryTest(session->vi); st != VI_SUCCESS) return st;
    if (ViStatus st = Vexlo_ConfigDigitalIODirection(session, 1, VEXLO_DIO_OUTPUT); st != VI_SUCCESS) return st;
    if (ViStatus st = Vexlo_ConfigDigitalIOLines(session, 1, PORT1_LINES_TEST); st != VI_SUCCESS) return st;

    bool passed = true;
    if (ViStatus st = RunLevelTests(session, &passed); st != VI_SUCCESS) return st;
    if (passed) *result = VEXLO_SELFTEST_PASSED;

    // Clean-up after a pass or a level out of tolerance: converter input off, module reset. Its statuses do not
    // change the verdict, which is in result.
    ViUInt32 adc = 0;
    if (In32(session->vi, reg::SELFTEST_ADC, &adc) == VI_SUCCESS) {
        static_cast<void>(Out32(session->vi, reg::SELFTEST_ADC, ADC_INPUT_ENABLE.Clear(adc)));
    }
    static_cast<void>(Vexlo_Reset(session));
    return VI_SUCCESS;
}
