/* The public header must compile as plain C99, with every name a C caller needs. */
#include <vexlo/vexlo.h>

extern ViStatus (*const vexlo_header_exports[])(ModuleSession*);
ViStatus (*const vexlo_header_exports[])(ModuleSession*) = {Vexlo_Close, Vexlo_Reset};

int vexlo_header_check(void);
int vexlo_header_check(void) {
    ViUInt16 states[VEXLO_CHANNEL_COUNT] = {VEXLO_CONNECTED};
    char serial[VEXLO_SERIAL_NUMBER_SIZE] = {0};
    ModuleSession* session = 0;
    return (int)states[0] + serial[0] + (session == 0) + (int)(MODULE_PCI_ID & 1u) + (VI_ERROR_INV_PARAMETER < 0);
}
