// vexlo sim: the simulated module itself: its state file, power cycles, factory flash and faults to try out
// error handling.
#include "commands.h"
#include "register_names.h"
#include "sim_access.h"
#include "support/status_table.h"
#include "values.h"

#include <CLI/CLI.hpp>

#if !defined(VEXLO_USE_INSTALLED_VISA)
#include "vexlo_sim/chassis.h"
#include "vexlo_sim/factory_image.h"
#endif

#include <cstdio>
#include <exception>

namespace vexlo::cli {

#if defined(VEXLO_USE_INSTALLED_VISA)

void AddSimCommands(CLI::App& app, Context& ctx) {
    CLI::App* simCmd = app.add_subcommand("sim", "The simulated module (not in a build for an installed VISA)");
    simCmd->callback([&ctx] { static_cast<void>(RequireSimulatedChassis("sim")); });
    static_cast<void>(ctx);
}

#else

namespace {

// Holds the simulated modules' state for one command: loaded at the start, saved at the end.
class StateHold {
public:
    StateHold(Context& ctx, const char* command) : chassis_(Prepared(ctx, command)) {
        if (!chassis_.AcquireState()) throw ToolError(chassis_.StateError());
        module_ = &RequireSimulatedModule(command, ctx.Options().resource);
        chassis_.Touch(*module_);
    }
    StateHold(const StateHold&) = delete;
    StateHold& operator=(const StateHold&) = delete;
    // A save that fails fails the command (unless it fails already): the change it made is not kept.
    ~StateHold() noexcept(false) {
        if (!chassis_.ReleaseState() && std::uncaught_exceptions() == 0) {
            throw ToolError(chassis_.StateError() + "; the change was not kept");
        }
    }
    [[nodiscard]] sim::Chassis& Chassis() { return chassis_; }
    [[nodiscard]] sim::Module& Module() { return *module_; }

private:
    // The environment is set before the chassis is first reached: it reads it then.
    static sim::Chassis& Prepared(Context& ctx, const char* command) {
        PrepareVisa(ctx.Options());
        return RequireSimulatedChassis(command);
    }

    sim::Chassis& chassis_;
    sim::Module* module_ = nullptr;
};

constexpr ViUInt32 REMOVED_PCI_ID = 0xFFFF'FFFFu;
constexpr ViUInt32 REPLACED_PCI_ID = 0x1611'5658u;  // another model of the same maker

ViStatus StatusByName(const std::string& name) {
    for (const support::StatusInfo* s = support::StatusTableBegin(); s != support::StatusTableEnd(); ++s) {
        if (name == s->name) return s->code;
    }
    return static_cast<ViStatus>(ParseUnsigned(name, 0xFFFF'FFFFul));
}

void ShowState(Context& ctx, StateHold& hold) {
    sim::Module& m = hold.Module();
    const std::optional<std::filesystem::path> dir = hold.Chassis().StateDirectory();
    const bool initialised = reg::module_ctrl::INITIALISED.IsSet(m.Peek(reg::MODULE_CTRL));
    ctx.Out()["state_directory"] = dir ? Json(dir->string()) : Json(nullptr);
    ctx.Out()["slot"] = static_cast<int>(m.Config().slot);
    ctx.Out()["initialised"] = initialised;
    ctx.Text("state directory  " + (dir ? dir->string() : std::string("none: the module lives in this process only")));
    ctx.Text("slot             " + std::to_string(m.Config().slot) + " (" + m.Config().description + ")");
    ctx.Text(std::string("initialised      ") + (initialised ? "yes" : "no (the next open runs the start-up sequence)"));
}

void ShowFaults(Context& ctx, StateHold& hold) {
    sim::Module& m = hold.Module();
    Json list = Json::MakeArray();
    bool any = false;
    auto add = [&](const std::string& kind, const std::string& detail) {
        Json j = Json::MakeObject();
        j["kind"] = kind;
        j["detail"] = detail;
        list.Push(std::move(j));
        any = true;
        ctx.Text(kind + "  " + detail);
    };
    if (const std::optional<ViUInt32> id = m.PciIdOverride()) {
        add(*id == REMOVED_PCI_ID ? "removed" : "replaced", "PCI_ID reads " + Hex(*id));
    }
    for (const auto& [name, flash] : {std::pair<const char*, sim::FlashController*>{"data", &m.DataFlash()},
                                      {"fpga", &m.FpgaFlash()}}) {
        const sim::FlashFaults& f = flash->faults;
        if (f.neverAcknowledge) add("flash-no-ack", std::string(name) + " flash ignores requests");
        if (f.stuckBusy) add("flash-stuck-busy", std::string(name) + " flash always busy");
        if (f.neverComplete) add("flash-never-complete", std::string(name) + " flash never finishes a request");
        if (f.corruptAddress) add("flash-corrupt", std::string(name) + " flash byte " + Hex(*f.corruptAddress) + " reads wrong");
    }
    const sim::WaveformMemory& memory = m.Memory().Storage();
    for (const sim::WaveformMemory::FlippedBit& f : memory.FlippedBits()) {
        add("memory-flip", "waveform memory word " + Hex(f.address) + " reads back with mask " + Hex(f.mask, 16));
    }
    if (memory.StuckMask() != 0) {
        add("memory-stuck", "waveform memory data lines " + Hex(memory.StuckMask(), 16) + " stuck at " +
                                Hex(memory.StuckLevels() & memory.StuckMask(), 16));
    }
    if (m.Adc().faults.neverBusy) add("adc-never-busy", "the self-test converter never shows ADC_BUSY");
    for (unsigned c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) {
        const double e = m.Channels().Hardware(c).extraError;
        if (e != 0.0) add("channel-error", "channel " + std::to_string(c) + " output off by " + std::to_string(e));
    }
    for (const sim::Fault& f : hold.Chassis().Faults()) {
        std::string detail = std::string(f.persistent ? "every" : "one") + " " +
                             (f.scope == sim::FaultScope::Op ? sim::OpName(f.op) : "register access");
        if (f.offset) detail += " at " + Hex(static_cast<unsigned long>(*f.offset), 3);
        detail += " fails with " + StatusText(f.status);
        add("call", detail);
    }
    if (!any) ctx.Text("no faults");
    ctx.Out()["faults"] = std::move(list);
}

struct FaultArgs {
    std::string kind;
    std::string flash = "data";
    unsigned channel = 1;
    double value = 0.5;
    std::string address = "0x20000";
    unsigned bit = 0;
    unsigned level = 1;
    std::string reg;
    std::string op = "any";
    std::string status = "VI_ERROR_BERR";
    bool once = false;
};

void SetFault(Context& ctx, StateHold& hold, const FaultArgs& a) {
    sim::Module& m = hold.Module();
    sim::FlashController& flash = a.flash == "fpga" ? m.FpgaFlash() : m.DataFlash();
    if (a.kind == "removed") {
        m.OverridePciId(REMOVED_PCI_ID);
    } else if (a.kind == "replaced") {
        m.OverridePciId(REPLACED_PCI_ID);
    } else if (a.kind == "flash-no-ack") {
        flash.faults.neverAcknowledge = true;
    } else if (a.kind == "flash-stuck-busy") {
        flash.faults.stuckBusy = true;
    } else if (a.kind == "flash-never-complete") {
        flash.faults.neverComplete = true;
    } else if (a.kind == "flash-corrupt") {
        flash.faults.corruptAddress = static_cast<ViUInt32>(ParseUnsigned(a.address, 0xFFFF'FFFFul));
    } else if (a.kind == "memory-flip") {
        m.Memory().Storage().FlipBit(static_cast<ViUInt32>(ParseUnsigned(a.address, 0xFFFF'FFFFul)), a.bit);
    } else if (a.kind == "memory-stuck") {
        m.Memory().Storage().StickDataLine(a.bit, a.level != 0);
    } else if (a.kind == "adc-never-busy") {
        m.Adc().faults.neverBusy = true;
    } else if (a.kind == "channel-error") {
        m.Channels().Hardware(a.channel).extraError = a.value;
    } else {  // call
        sim::Fault f;
        f.status = StatusByName(a.status);
        f.persistent = !a.once;
        if (a.op == "read" || a.op == "write") {
            f.scope = sim::FaultScope::Op;
            f.op = a.op == "read" ? sim::Op::In32 : sim::Op::Out32;
        } else {
            f.scope = sim::FaultScope::RegisterAccess;
        }
        if (!a.reg.empty()) {
            const std::optional<NamedRegister> r = FindRegister(a.reg);
            if (!r) throw UsageError("no register '" + a.reg + "'");
            f.offset = r->reg.offset;
        }
        hold.Chassis().AddFault(f);
    }
    ShowFaults(ctx, hold);
}

void ClearFaults(StateHold& hold) {
    sim::Module& m = hold.Module();
    m.OverridePciId(std::nullopt);
    m.DataFlash().faults = {};
    m.FpgaFlash().faults = {};
    for (unsigned c = 1; c <= VEXLO_CHANNEL_COUNT; ++c) m.Channels().Hardware(c).extraError = 0.0;
    m.Memory().Storage().ClearFaults();
    m.Adc().faults = {};
    hold.Chassis().ClearFaults();
}

}  // namespace

void AddSimCommands(CLI::App& app, Context& ctx) {
    CLI::App* simCmd = app.add_subcommand(
        "sim", "The simulated module: its state between runs, power cycles, factory flash, faults");
    simCmd->require_subcommand(1);

    CLI::App* status = simCmd->add_subcommand("status", "Show where the state is kept and whether it is initialised");
    status->callback([&ctx] {
        StateHold hold(ctx, "sim status");
        ShowState(ctx, hold);
    });

    CLI::App* power = simCmd->add_subcommand(
        "power-cycle", "Power the module off and on: every register to its power-up value (INITIALISED clear), "
                       "flash kept");
    power->callback([&ctx] {
        StateHold hold(ctx, "sim power-cycle");
        hold.Module().PowerCycle();
        ShowState(ctx, hold);
    });

    CLI::App* factory = simCmd->add_subcommand(
        "factory-flash", "Restore both flash memories to what the module left the factory with (identity texts, "
                         "calibration records, FPGA image)");
    factory->callback([&ctx] {
        StateHold hold(ctx, "sim factory-flash");
        sim::ApplyFactoryImage(hold.Module());
        ctx.Out()["factory_flash"] = true;
        ctx.Text("flash restored to the factory contents");
    });

    CLI::App* fault = simCmd->add_subcommand("fault", "Show, set or clear faults of the simulated module");
    fault->require_subcommand(1);
    CLI::App* show = fault->add_subcommand("show", "Show the faults in force");
    show->callback([&ctx] {
        StateHold hold(ctx, "sim fault show");
        ShowFaults(ctx, hold);
    });
    auto a = std::make_shared<FaultArgs>();
    CLI::App* set = fault->add_subcommand(
        "set", "Set a fault: removed (PCI_ID reads 0xFFFFFFFF), replaced (another model's PCI_ID), flash-no-ack, "
               "flash-stuck-busy, flash-never-complete, flash-corrupt (--flash, --address), memory-flip (--address, --bit), memory-stuck (--bit, --level), "
               "adc-never-busy, channel-error "
               "(--channel, --value: volts or amperes added to the output), call (register accesses fail: "
               "--register, --op, --status, --once)");
    set->add_option("kind", a->kind, "the fault")
        ->required()
        ->check(CLI::IsMember({"removed", "replaced", "flash-no-ack", "flash-stuck-busy", "flash-never-complete",
                               "flash-corrupt", "memory-flip", "memory-stuck", "adc-never-busy", "channel-error",
                               "call"}));
    set->add_option("--flash", a->flash, "data or fpga")->check(CLI::IsMember({"data", "fpga"}))->capture_default_str();
    set->add_option("--address", a->address, "flash-corrupt, memory-flip: the byte address")->capture_default_str();
    set->add_option("--bit", a->bit, "memory-flip, memory-stuck: data bit 0 to 63")->check(CLI::Range(0, 63));
    set->add_option("--level", a->level, "memory-stuck: 0 or 1")->check(CLI::Range(0, 1));
    set->add_option("--channel", a->channel, "channel-error: the channel")->check(CLI::Range(1, 16));
    set->add_option("--value", a->value, "channel-error: the error, volts or amperes")->capture_default_str();
    set->add_option("--register", a->reg, "call: only accesses of this register (name or offset)");
    set->add_option("--op", a->op, "call: read, write or any")->check(CLI::IsMember({"read", "write", "any"}));
    set->add_option("--status", a->status, "call: the status returned (a name)")->capture_default_str();
    set->add_flag("--once", a->once, "call: fail the next matching access only (in the next process that makes one)");
    set->callback([&ctx, a] {
        StateHold hold(ctx, "sim fault set");
        SetFault(ctx, hold, *a);
    });
    CLI::App* clear = fault->add_subcommand("clear", "Clear every fault");
    clear->callback([&ctx] {
        StateHold hold(ctx, "sim fault clear");
        ClearFaults(hold);
        ShowFaults(ctx, hold);
    });
}

#endif

}  // namespace vexlo::cli
