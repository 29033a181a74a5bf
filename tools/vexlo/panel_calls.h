// What the panel's page may ask of the module: one entry per export it uses (by the export's name, arguments by
// name), the module's state as the page shows it, and the register peek. Everything here runs in the module's
// order (on the thread that owns the session).
#pragma once

#include "json.h"

#include <vexlo/vexlo.h>

#include <string>

namespace vexlo::panel {
class JsonValue;
}

namespace vexlo::cli {

struct CallResult {
    bool sent = false;         // false: refused by the panel before any export was called
    ViStatus status = VI_SUCCESS;
    std::string refusal;       // why it was not sent
    std::string explanation;   // why the driver refused it (the support library's explanation), or ""
    Json outputs = Json::MakeObject();
    bool changes = false;      // the call may have changed the module: everyone gets its new state
    // A call that stores a waveform: its channel, and the samples the channel then holds (0 when the store
    // failed: the module may hold the new length or the old one). The preview of a module's output needs them,
    // as the module does not report a waveform's length.
    ViUInt16 waveformChannel = 0;
    ViUInt32 waveformSamples = 0;
};

// Whether `call` names something the page may ask (the calls in the table, "panel.peek").
[[nodiscard]] bool IsPanelCall(const std::string& call);
// A long call (the extended self-test): its expected seconds, or 0 for an ordinary one.
[[nodiscard]] double ExpectedSeconds(ModuleSession* session, const std::string& call);

[[nodiscard]] CallResult RunPanelCall(ModuleSession* session, const std::string& call, const panel::JsonValue& args);

// Identity, module status, the 16 channels, PXI lines, clocks and digital I/O.
[[nodiscard]] Json ModuleState(ModuleSession* session);

// The status as the page shows it: code, name, meaning, and the explanation of a refusal where there is one.
[[nodiscard]] Json StatusForPage(ViStatus status, const std::string& explanation = {});

// The register names the peek accepts, for the page's list.
[[nodiscard]] Json RegisterList();

}  // namespace vexlo::cli
