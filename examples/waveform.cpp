// A 1 kHz sine on channel 1 from C++, with the session in a small RAII wrapper and statuses turned into
// exceptions (warnings are printed and pass). Uses only <vexlo/vexlo.h>.
// Build: c++ -std=c++17 waveform.cpp $(pkg-config --cflags --libs vexlo_fundamental)
#include <vexlo/vexlo.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

void Check(const char* what, ViStatus status) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    if (status < VI_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + hex);
    if (status > VI_SUCCESS) std::fprintf(stderr, "%s: warning %s\n", what, hex);
}

class Module {
public:
    explicit Module(std::string resource) {
        Check("Vexlo_OpenDefaultRM", Vexlo_OpenDefaultRM(&rm_));
        const ViStatus st = Vexlo_Open(rm_, resource.data(), 0, 0, &session_);
        // The open's failure is the one to report; the resource manager's close status adds nothing to it.
        if (st < VI_SUCCESS) (void)Vexlo_CloseDefaultRM(rm_);
        Check("Vexlo_Open", st);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module() {
        // A destructor cannot report; a failed close leaves nothing the program could still act on.
        (void)Vexlo_Close(session_);
        (void)Vexlo_CloseDefaultRM(rm_);
    }
    ModuleSession* get() const { return session_; }

private:
    ViSession rm_ = 0;
    ModuleSession* session_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        Module module(argc > 1 ? argv[1] : "PXI0::CHASSIS1::SLOT2::INSTR");
        ModuleSession* s = module.get();
        Check("Vexlo_ConfigOutputFunction", Vexlo_ConfigOutputFunction(s, 1, VEXLO_FUNCTION_WAVEFORM, VEXLO_MODE_VOLTAGE));
        // 1 kHz, 10 V peak to peak around 15 V, no phase shift (the duty cycle is for squares only).
        Check("Vexlo_ConfigWaveform", Vexlo_ConfigWaveform(s, 1, VEXLO_SHAPE_SINE, 1000.0, 10.0, 15.0, 0.0, 50.0));
        ViUInt16 mode = 0;
        ViUInt32 count = 0;
        ViReal64 period = 0.0;
        Check("Vexlo_QueryWaveformPlayback", Vexlo_QueryWaveformPlayback(s, 1, &mode, &count, &period));
        std::printf("channel 1: sine, sample period %g us, %s playback\n", period,
                    mode == VEXLO_PLAYBACK_COUNTED ? "counted" : "continuous");
        Check("Vexlo_ConfigTrigSource", Vexlo_ConfigTrigSource(s, 1, VEXLO_TRIG_SOFTWARE, 0));
        Check("Vexlo_InitiateTrigger", Vexlo_InitiateTrigger(s, 1));
        Check("Vexlo_ForceTrigger", Vexlo_ForceTrigger(s, VEXLO_FORCE_SOFTWARE));
        std::printf("channel 1 running\n");
        Check("Vexlo_AbortTrigger", Vexlo_AbortTrigger(s, 1));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
