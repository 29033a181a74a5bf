// vexlo: opens a module (the simulated one in the default slot unless --resource names another) and prints its
// slot and VISA session.
#include <vexlo/vexlo.h>

#include "access/visa.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string resource = "PXI0::CHASSIS1::SLOT2::INSTR";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--resource") == 0 && i + 1 < argc) {
            resource = argv[++i];
        } else {
            std::fprintf(stderr, "usage: vexlo [--resource NAME]\n");
            return 2;
        }
    }
    ViSession rm = 0;
    ViStatus st = Vexlo_OpenDefaultRM(&rm);
    if (st != VI_SUCCESS) {
        std::fprintf(stderr, "Vexlo_OpenDefaultRM failed: 0x%08X\n", static_cast<unsigned>(st));
        return 1;
    }
    ModuleSession* session = nullptr;
    st = Vexlo_Open(rm, resource.data(), 0, 0, &session);
    if (st != VI_SUCCESS && st != VI_WARN_CONFIG_NLOADED) {
        std::fprintf(stderr, "Vexlo_Open(%s) failed: 0x%08X\n", resource.c_str(), static_cast<unsigned>(st));
        static_cast<void>(Vexlo_CloseDefaultRM(rm));
        return 1;
    }
    ViSession instrument = 0;
    ViInt16 slot = 0;
    st = Vexlo_QueryVisaInstrHandler(session, &instrument);
    if (st == VI_SUCCESS) st = viGetAttribute(instrument, VI_ATTR_SLOT, &slot);
    if (st == VI_SUCCESS) {
        std::printf("resource      %s\nslot          %d\nVISA session  0x%X\n", resource.c_str(), slot, instrument);
    } else {
        std::fprintf(stderr, "query failed: 0x%08X\n", static_cast<unsigned>(st));
    }
    static_cast<void>(Vexlo_Close(session));
    static_cast<void>(Vexlo_CloseDefaultRM(rm));
    return st == VI_SUCCESS ? 0 : 1;
}
