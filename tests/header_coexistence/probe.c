/* The public header beside a vendor's visa.h, in either order (VEXLO_VISA_FIRST), compiled as C and as C++ with
 * every warning an error: no macro may be redefined differently, no typedef may conflict, and the types that both
 * headers name must be the same types, so that a pointer to each library's function has the type it declares. */
#if defined(VEXLO_VISA_FIRST)
#include <visa.h>
#include <vexlo/vexlo.h>
#else
#include <vexlo/vexlo.h>
#include <visa.h>
#endif

typedef ViStatus(VEXLO_CALL* OpenModule)(ViSession, ViRsrc, ViAccessMode, ViUInt32, ModuleSession**);
typedef ViStatus(_VI_FUNC* OpenResource)(ViSession, ViRsrc, ViAccessMode, ViUInt32, ViPSession);
typedef ViStatus(_VI_FUNC* ReadRegister)(ViSession, ViUInt16, ViBusAddress, ViPUInt32);

int vexlo_probe(void);
int vexlo_probe(void) {
    OpenModule openModule = Vexlo_Open;
    OpenResource openResource = viOpen;
    ReadRegister readRegister = viIn32;
    ViSession session = VI_NULL;
    ViStatus status = VI_ERROR_CONN_LOST;
    ViUInt32 word = MODULE_PCI_ID;
    return (openModule != 0) + (openResource != 0) + (readRegister != 0) + (int)session + (status < VI_SUCCESS) +
           (int)(word & 1u) + (VI_WARN_CONFIG_NLOADED > VI_SUCCESS);
}
