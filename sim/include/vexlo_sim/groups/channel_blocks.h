// The sixteen channel blocks: CH_CONTROL, CH_REPEAT_COUNT, CH_DC_LEVEL, CH_WAVE_LENGTH, CH_AUX_LEVEL.
#pragma once

#include "vexlo_sim/analog_model.h"
#include "vexlo_sim/playback.h"
#include "vexlo_sim/register_group.h"

#include <array>
#include <string>
#include <string_view>

namespace vexlo::sim {

class Module;
class StateWriter;

struct ChannelRegisters {
    ViUInt32 control = 0;
    ViUInt32 repeatCount = 0;
    ViUInt32 dcLevel = 0;
    ViUInt32 waveLength = 0;
    ViUInt32 auxLevel = 0;
};

class ChannelBlocks final : public RegisterGroup {
public:
    static constexpr unsigned CHANNELS = 16;

    explicit ChannelBlocks(Module& module) : module_(module) {}
    void Map(RegisterTable& table) override;
    ViUInt32 Read(ViBusAddress offset) override { return Peek(offset); }
    void Write(ViBusAddress offset, ViUInt32 value) override;
    ViUInt32 Peek(ViBusAddress offset) const override;
    void Poke(ViBusAddress offset, ViUInt32 value) override;
    void PowerUp() override;

    // The software trigger fired (SOFTWARE_TRIGGER written with bit 0 set): running channels that listen to it
    // react.
    void OnSoftwareTrigger(ViUInt32 strobe);

    // The analog hardware of channel c (1..16): its gain and offset errors.
    [[nodiscard]] ChannelHardware& Hardware(unsigned c) { return hardware_.at(c - 1); }

    // The range channel c (1..16) drives now (CURRENT_OUTPUT), and the level it drives for the code of that
    // range in CH_DC_LEVEL, through its hardware errors: volts or amperes.
    [[nodiscard]] Range OutputRange(unsigned c) const;
    [[nodiscard]] double DcOutput(unsigned c) const;
    // What channel c (1..16) drives at time (seconds on the module's clock), in volts or amperes: the code its
    // playback holds then, through the channel's hardware errors. The output relay is not part of it.
    [[nodiscard]] double OutputAt(unsigned c, double time) const;
    // The output of the lowest-numbered channel whose relay is closed, now, and its range: what the self-test
    // converter's input sees. False when no channel is connected.
    [[nodiscard]] bool ConnectedOutput(double* level, Range* range) const;
    [[nodiscard]] const ChannelPlayback& Playback(unsigned c) const { return playback_.at(c - 1); }
    [[nodiscard]] ChannelPlayback& Playback(unsigned c) { return playback_.at(c - 1); }

    // Its sections of the state file: the channels' hardware errors, and what each playback latched.
    void SaveHardware(StateWriter& w) const;
    [[nodiscard]] bool LoadHardware(std::string_view bytes, std::string* error);
    void SavePlayback(StateWriter& w) const;
    [[nodiscard]] bool LoadPlayback(std::string_view bytes, std::string* error);

    // Channel c (1..16).
    [[nodiscard]] ChannelRegisters& Channel(unsigned c) { return channels_.at(c - 1); }
    [[nodiscard]] const ChannelRegisters& Channel(unsigned c) const { return channels_.at(c - 1); }

private:
    ViUInt32* Locate(ViBusAddress offset);
    [[nodiscard]] const ViUInt32* Locate(ViBusAddress offset) const;

    // The relay's pauses: it opens no sooner than RELAY_SETTLING_SECONDS after RUN was cleared, and RUN is set no
    // sooner than that after the relay closed.
    void CheckRelayPauses(unsigned c, ViUInt32 before, ViUInt32 after);

    Module& module_;
    std::array<ChannelRegisters, CHANNELS> channels_{};
    std::array<double, CHANNELS> runClearedAt_{};
    std::array<double, CHANNELS> relayClosedAt_{};
    std::array<ChannelHardware, CHANNELS> hardware_{};
    std::array<ChannelPlayback, CHANNELS> playback_{};
};

}  // namespace vexlo::sim
