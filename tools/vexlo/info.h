// The module's identity and the settings of its channels, as the query exports report them (shared by info and
// demo).
#pragma once

#include "context.h"

#include <string>

namespace vexlo::cli {

struct Identity {
    ViInt16 slot = 0;
    std::string serialNumber, boardRevision, calibrationDate, fpgaRevision, driverRevision;
    ViUInt32 moduleStatus = 0;
};

struct ChannelState {
    ViUInt16 function = 0, mode = 0, relay = 0;
    ViInt32 status = 0;  // 0, 1 or 2: how many of RUN and the module's channel status bit are set
    double dcLevel = 0.0;
    ViUInt16 triggerSources = 0, triggerFlag = 0;
    bool hasPlayback = false;  // false on a module without waveform memory
    ViUInt16 playbackMode = 0;
    ViUInt32 repeatCount = 0;
    double samplePeriodUs = 0.0;
};

[[nodiscard]] Identity QueryIdentity(Context& ctx);
[[nodiscard]] ChannelState QueryChannel(Context& ctx, ViUInt16 channel);
[[nodiscard]] Json IdentityJson(const Identity& id);
void PrintIdentity(const Context& ctx, const Identity& id);

}  // namespace vexlo::cli
