// The two self-tests: reset and memory, and for the extended one the full memory and then the level tests of
// every channel (maintenance/level_test.h).
#include "core/entry_checks.h"
#include "maintenance/level_test.h"
#include "maintenance/memory_test.h"

using namespace vexlo;

extern "C" VEXLO_API ViStatus VEXLO_CALL Vexlo_PerformSelfTest(ModuleSession* session, ViInt16* result) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (result == nullptr) return VI_ERROR_INV_PARAMETER;
    *result = VEXLO_SELFTEST_FAILED;
    if (ViStatus st = Vexlo_Reset(session); st != VI_SUCCESS) return st;  // export on purpose
    const ViStatus st = QuickMemoryTest(session->vi);
    if (st == VI_SUCCESS) *result = VEXLO_SELFTEST_PASSED;
    return st;
}

extern "C" VEXLO_API ViStatus VEXLO_CALL Vexlo_PerformExtendedSelfTest(ModuleSession* session, ViInt16* result) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (result == nullptr) return VI_ERROR_INV_PARAMETER;
    *result = VEXLO_SELFTEST_FAILED;
    if (ViStatus st = Vexlo_Reset(session); st != VI_SUCCESS) return st;  // export on purpose
    if (ViStatus st = QuickMemoryTest(session->vi); st != VI_SUCCESS) return st;
    if (ViStatus st = FullMemoryTest(session->vi); st != VI_SUCCESS) return st;
    return RunLevelTests(session, result);
}
