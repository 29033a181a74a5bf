/* Opens the default module through an installed library and prints its serial number. */
#include <vexlo/vexlo.h>

#include <stdio.h>

int main(void) {
    ViSession rm = 0;
    ModuleSession* module = NULL;
    char resource[] = "PXI0::CHASSIS1::SLOT2::INSTR";
    char serial[VEXLO_SERIAL_NUMBER_SIZE] = {0};
    if (Vexlo_OpenDefaultRM(&rm) != VI_SUCCESS) return 1;
    if (Vexlo_Open(rm, resource, 0, 0, &module) < VI_SUCCESS) return 1;
    if (Vexlo_QuerySerialNumber(module, serial) != VI_SUCCESS) return 1;
    printf("%s\n", serial);
    if (Vexlo_Close(module) != VI_SUCCESS) return 1;
    return Vexlo_CloseDefaultRM(rm) == VI_SUCCESS ? 0 : 1;
}
