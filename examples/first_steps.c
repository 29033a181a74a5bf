/* First steps with the Vexlo module in C: open it, set a calibrated DC level on channel 1, store a ramp as
 * channel 2's waveform, start both on the software trigger, fire it and close.
 * Build: cc first_steps.c $(pkg-config --cflags --libs vexlo_fundamental) */
#include <vexlo/vexlo.h>

#include <stdio.h>

static int check(const char* what, ViStatus status) {
    if (status < VI_SUCCESS) {
        fprintf(stderr, "%s failed: 0x%08X\n", what, (unsigned)status);
        return 1;
    }
    if (status > VI_SUCCESS) fprintf(stderr, "%s: warning 0x%08X\n", what, (unsigned)status);
    return 0;
}

int main(int argc, char** argv) {
    char resource[64] = "PXI0::CHASSIS1::SLOT2::INSTR";
    ViSession rm = 0;
    ModuleSession* module = NULL;
    char serial[VEXLO_SERIAL_NUMBER_SIZE];
    ViReal64 ramp[100];
    ViReal64 level = 0.0;
    int failed = 0;
    int i;
    ViUInt16 c;

    if (argc > 1) snprintf(resource, sizeof resource, "%s", argv[1]);
    if (check("Vexlo_OpenDefaultRM", Vexlo_OpenDefaultRM(&rm))) return 1;
    /* VI_WARN_CONFIG_NLOADED (default calibration in use) still gives a valid handle. */
    if (check("Vexlo_Open", Vexlo_Open(rm, resource, 0, 0, &module))) {
        (void)Vexlo_CloseDefaultRM(rm); /* the open's failure is the one reported */
        return 1;
    }
    failed |= check("Vexlo_QuerySerialNumber", Vexlo_QuerySerialNumber(module, serial));
    if (!failed) printf("module %s, serial %s\n", resource, serial);

    /* Channel 1: 5 V DC. */
    failed |= check("Vexlo_ConfigOutputFunction",
                    Vexlo_ConfigOutputFunction(module, 1, VEXLO_FUNCTION_DC, VEXLO_MODE_VOLTAGE));
    failed |= check("Vexlo_ConfigureDcAmplitude", Vexlo_ConfigureDcAmplitude(module, 1, 5.0));
    failed |= check("Vexlo_QueryDcAmplitude", Vexlo_QueryDcAmplitude(module, 1, &level));
    printf("channel 1: %.6f V\n", level);

    /* Channel 2: a ramp from 0 to 9.9 V, 100 samples of 10 us, played continuously. */
    for (i = 0; i < 100; ++i) ramp[i] = 0.1 * i;
    failed |= check("Vexlo_ConfigOutputFunction",
                    Vexlo_ConfigOutputFunction(module, 2, VEXLO_FUNCTION_WAVEFORM, VEXLO_MODE_VOLTAGE));
    failed |= check("Vexlo_WaveformSetData", Vexlo_WaveformSetData(module, 2, 100, ramp));
    failed |= check("Vexlo_ConfigWaveformPlayback",
                    Vexlo_ConfigWaveformPlayback(module, 2, VEXLO_PLAYBACK_CONTINUOUS, 1, 10.0));

    for (c = 1; c <= 2; ++c) {
        failed |= check("Vexlo_ConfigTrigSource", Vexlo_ConfigTrigSource(module, c, VEXLO_TRIG_SOFTWARE, 0));
        failed |= check("Vexlo_InitiateTrigger", Vexlo_InitiateTrigger(module, c));
    }
    failed |= check("Vexlo_ForceTrigger", Vexlo_ForceTrigger(module, VEXLO_FORCE_SOFTWARE));
    if (!failed) printf("channels 1 and 2 started and triggered\n");

    for (c = 1; c <= 2; ++c) failed |= check("Vexlo_AbortTrigger", Vexlo_AbortTrigger(module, c));
    failed |= check("Vexlo_Close", Vexlo_Close(module));
    failed |= check("Vexlo_CloseDefaultRM", Vexlo_CloseDefaultRM(rm));
    return failed ? 1 : 0;
}
