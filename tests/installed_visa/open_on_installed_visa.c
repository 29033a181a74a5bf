/* A program built against an installed VISA, run on it: on the stand-in VISA (tests/visa_standin) the open of
 * the module fails with the stand-in's VI_ERROR_RSRC_NFOUND, the handle is left untouched, the resource manager
 * closes, and no VISA session is left open. On any other VISA it opens nothing and reports itself skipped (77),
 * so that it never touches a real module. */
#include <stdio.h>
#include <string.h>

#include <visa.h>
#include <vexlo/vexlo.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#define STANDIN_NAME_START "Vexlo stand-in VISA"
#define SKIPPED 77

typedef int (*OpenSessionCount)(void);

/* The stand-in's own count of open sessions, looked up at run time: a vendor's VISA has no such function. */
static OpenSessionCount FindOpenSessionCount(void) {
#if defined(_WIN32)
    HMODULE visa = GetModuleHandleA("visa64.dll");
    FARPROC found = visa != NULL ? GetProcAddress(visa, "vexloStandInOpenSessions") : NULL;
#else
    void* found = dlsym(RTLD_DEFAULT, "vexloStandInOpenSessions");
#endif
    OpenSessionCount count = NULL;
    if (found != NULL) memcpy(&count, &found, sizeof count);
    return count;
}

int main(void) {
    ViSession rm = 0;
    ViStatus st = Vexlo_OpenDefaultRM(&rm);
    if (st != VI_SUCCESS) {
        printf("Vexlo_OpenDefaultRM: 0x%08lX\n", (unsigned long)(ViUInt32)st);
        return 1;
    }
    ViChar maker[256] = "";
    if (viGetAttribute(rm, VI_ATTR_RSRC_MANF_NAME, maker) != VI_SUCCESS ||
        strncmp(maker, STANDIN_NAME_START, strlen(STANDIN_NAME_START)) != 0) {
        printf("skipped: the installed VISA is \"%s\", not the stand-in; no module is opened\n", maker);
        (void)Vexlo_CloseDefaultRM(rm);
        return SKIPPED;
    }
    printf("VISA: %s\n", maker);

    ModuleSession* untouched = (ModuleSession*)&rm;
    ModuleSession* module = untouched;
    int failures = 0;
    st = Vexlo_Open(rm, (ViRsrc) "PXI0::CHASSIS1::SLOT2::INSTR", 0, 0, &module);
    printf("Vexlo_Open: 0x%08lX\n", (unsigned long)(ViUInt32)st);
    if (st != VI_ERROR_RSRC_NFOUND) failures += printf("  expected VI_ERROR_RSRC_NFOUND (0xBFFF0011)\n") > 0;
    if (module != untouched) failures += printf("  the handle was written\n") > 0;
    st = Vexlo_CloseDefaultRM(rm);
    if (st != VI_SUCCESS) failures += printf("Vexlo_CloseDefaultRM: 0x%08lX\n", (unsigned long)(ViUInt32)st) > 0;

    const OpenSessionCount count = FindOpenSessionCount();
    if (count == NULL) {
        failures += printf("the stand-in's session count is not there\n") > 0;
    } else if (count() != 0) {
        failures += printf("%d VISA sessions left open\n", count()) > 0;
    }
    printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
