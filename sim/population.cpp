/*
 * Builds the default set of simulated modules and decides whether a module answers to a parsed PXI
 * address. Each entry sets only what differs from the defaults of ModuleConfig.
 */
#include "vexlo_sim/population.h"

namespace vexlo::sim {

namespace {

constexpr ViUInt16 OTHER_VENDOR_ID = 0x10EE;
constexpr ViUInt16 OTHER_MODEL_CODE = 0x1611;

}  // namespace

std::vector<ModuleConfig> DefaultPopulation() {
    ModuleConfig main;
    ModuleConfig second;
    second.slot = SECOND_MODULE_SLOT;
    ModuleConfig wrongVendor;
    wrongVendor.description = "another maker's device";
    wrongVendor.slot = WRONG_VENDOR_SLOT;
    wrongVendor.vendorId = OTHER_VENDOR_ID;
    ModuleConfig wrongModel;
    wrongModel.description = "another model of ours";
    wrongModel.slot = WRONG_MODEL_SLOT;
    wrongModel.modelCode = OTHER_MODEL_CODE;
    ModuleConfig noWaveform;
    noWaveform.slot = NO_WAVEFORM_SLOT;
    noWaveform.waveformAbsent = true;
    std::vector<ModuleConfig> all{main, second, wrongVendor, wrongModel, noWaveform};
    // The slot doubles as the bus number, so a module in slot 4 is also found on bus 4.
    for (ModuleConfig& c : all) c.bus = static_cast<ViUInt16>(c.slot);
    return all;
}

bool AnswersTo(const ModuleConfig& c, const PxiAddress& a) {
    // There is one chassis, number 1. The board and function of the address are not compared.
    return a.form == PxiAddress::Form::ChassisSlot ? (a.chassis == 1 && a.slot == static_cast<unsigned>(c.slot))
                                                   : (a.bus == c.bus && a.device == c.device);
}

}  // namespace vexlo::sim
