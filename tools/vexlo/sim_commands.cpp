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
#endif

#include <cstdio>
#include <exception>

namespace vexlo::cli {

#if defined(VEXLO_USE_INSTALLED_VISA)

// Shows and changes the simulated module itself: its stored state, power, flash contents and
// faults. In a build for an installed VISA the command exists only to say that it cannot work.
// Otherwise the callbacks go through Control, which asks the module server or, in this process,
// acquires the state with a StateHold, applies the request and saves. The SimReport it returns
// feeds the text and JSON output, so nothing is announced before the save has succeeded. For a new
// fault, Spec first turns the option texts into a FaultSpec.
void AddSimCommands(CLI::App& app, Context& ctx) {
    CLI::App* simCmd = app.add_subcommand("sim", "The simulated module (not in a build for an installed VISA)");
    // In this build RequireSimulatedChassis throws on every call, so the user gets its explanation
    // rather than an unknown subcommand error.
    simCmd->callback([&ctx] { static_cast<void>(RequireSimulatedChassis("sim")); });
    static_cast<void>(ctx);
}

#else

namespace {

// Holds the simulated modules' state for one command: loaded at the start, saved by Save at the end. The save
// that fails throws from Save, not from a destructor: what the command built by then (its report) is destroyed
// on the way out like any other local, and the error reaches the JSON output. A hold left by an exception
// releases the state without a second error.
class StateHold {
public:
    // The chassis can be bound as a reference at once, but the module is a pointer because it is
    // looked up only after AcquireState has succeeded.
    StateHold(Context& ctx, const char* command) : chassis_(Prepared(ctx, command)) {
        if (!chassis_.AcquireState()) throw ToolError(chassis_.StateError());
        held_ = true;
        module_ = &RequireSimulatedModule(command, ctx.Options().resource);
        chassis_.Touch(*module_);
    }
    // A copy would carry held_ along and release the same state a second time.
    StateHold(const StateHold&) = delete;
    StateHold& operator=(const StateHold&) = delete;
    // After Save held_ is false and nothing happens here. Otherwise an exception is on its way,
    // and the result of the release is dropped because a throw from a destructor would end the
    // process.
    ~StateHold() {
        if (held_) static_cast<void>(chassis_.ReleaseState());  // the error in flight is the one to report
    }
    // A save that fails fails the command: the change it made is not kept.
    void Save() {
        // Cleared before the release, so that when the throw below unwinds the stack the
        // destructor does not release again.
        held_ = false;
        if (!chassis_.ReleaseState()) throw ToolError(chassis_.StateError() + "; the change was not kept");
    }
    [[nodiscard]] sim::Chassis& Chassis() { return chassis_; }
    [[nodiscard]] sim::Module& Module() { return *module_; }

private:
    // The environment is set before the chassis is first reached: it reads it then.
    static sim::Chassis& Prepared(Context& ctx, const char* command) {
        // This also throws when a server was asked for, or when another running server holds the
        // simulated modules' state, so neither case gets as far as AcquireState.
        PrepareVisa(ctx.Options());
        return RequireSimulatedChassis(command);
    }

    sim::Chassis& chassis_;
    sim::Module* module_ = nullptr;
    bool held_ = false;
};

// The table is searched for an exact, case-sensitive name; other text is parsed as a number. The
// cast makes a value with the top bit set a negative status, as VISA errors are: 0xFFFFFFFF
// becomes -1.
ViStatus StatusByName(const std::string& name) {
    for (const support::StatusInfo* s = support::StatusTableBegin(); s != support::StatusTableEnd(); ++s) {
        if (name == s->name) return s->code;
    }
    return static_cast<ViStatus>(ParseUnsigned(name, 0xFFFF'FFFFul));
}

// The control on the simulated module: the module server's (vexlo --server), or this process's own, whose state
// is held for the one command.
SimReport Control(Context& ctx, const char* command, SimControl control, const FaultSpec* fault = nullptr) {
    // The remote case must leave before a StateHold is made, because PrepareVisa refuses to work
    // in this process under --server.
    if (ctx.Remote()) {
        SimReport r = ctx.Server().Sim(control, ctx.Options().resource, fault);
        for (const std::string& v : r.violations) {
            // Flushed so that earlier output stays ahead of the violation when stdout and stderr
            // go to the same file.
            std::fflush(stdout);
            std::fprintf(stderr, "vexlo-sim: slot %d: register violation: %s\n", r.slot, v.c_str());
        }
        return r;
    }
    // Requests that only show something take the hold and save as well, so they too fail when the
    // state cannot be acquired or written.
    StateHold hold(ctx, command);
    SimReport r = ControlSimulated(hold.Chassis(), hold.Module(), control, fault);
    // Called explicitly while the report is still local: if the save fails, the caller receives an
    // exception and prints no result.
    hold.Save();
    return r;
}

void ShowState(Context& ctx, const SimReport& r) {
    // Without a state directory the JSON key is still present, with null as its value, while the
    // text says "none".
    ctx.Out()["state_directory"] = r.stateDirectory ? Json(*r.stateDirectory) : Json(nullptr);
    ctx.Out()["slot"] = r.slot;
    ctx.Out()["initialised"] = r.initialised;
    ctx.Text("state directory  " + r.stateDirectory.value_or("none: the module lives in this process only"));
    ctx.Text("slot             " + std::to_string(r.slot) + " (" + r.description + ")");
    // The std::string is needed because both operands of the + would otherwise be character
    // pointers, which cannot be added.
    ctx.Text(std::string("initialised      ") +
             (r.initialised ? "yes" : "no (the next open runs the start-up sequence)"));
}

// Serves show, set and clear alike, so after a change it lists what the report says is in force.
// With no faults the text says so and the JSON holds an empty array.
void ShowFaults(Context& ctx, const SimReport& r) {
    Json list = Json::MakeArray();
    for (const FaultLine& f : r.faults) {
        Json j = Json::MakeObject();
        j["kind"] = f.kind;
        j["detail"] = f.detail;
        list.Push(std::move(j));
        ctx.Text(f.kind + "  " + f.detail);
    }
    if (r.faults.empty()) ctx.Text("no faults");
    ctx.Out()["faults"] = std::move(list);
}

// One set of options serves all fault kinds. Those that do not belong to the chosen kind keep
// their defaults and are not reported as misplaced.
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

// Plain values are copied whatever the kind; texts that need parsing are read only for the kinds
// that use them.
FaultSpec Spec(const FaultArgs& a) {
    FaultSpec f;
    f.kind = a.kind;
    f.flash = a.flash;
    f.channel = a.channel;
    f.value = a.value;
    // A malformed --address therefore raises no error with, say, "adc-never-busy", which has no
    // use for one.
    if (a.kind == "flash-corrupt" || a.kind == "memory-flip") {
        f.address = static_cast<ViUInt32>(ParseUnsigned(a.address, 0xFFFF'FFFFul));
    }
    f.bit = a.bit;
    f.level = a.level;
    f.op = a.op;
    if (a.kind == "call") {
        f.status = StatusByName(a.status);
        // An empty text means that --register was not given; f.offset then keeps its default and
        // the fault is not tied to one register.
        if (!a.reg.empty()) {
            const std::optional<NamedRegister> r = FindRegister(a.reg);
            if (!r) throw UsageError("no register '" + a.reg + "'");
            f.offset = r->reg.offset;
        }
    }
    f.once = a.once;
    return f;
}

}  // namespace

// Only builds the command tree; the callbacks run later, during the parse, and hold ctx by
// reference, so ctx must outlive app.
void AddSimCommands(CLI::App& app, Context& ctx) {
    CLI::App* simCmd = app.add_subcommand(
        "sim", "The simulated module: its state between runs, power cycles, factory flash, faults");
    // Exactly one subcommand is required, so a bare "vexlo sim" is a usage error instead of a
    // silent success.
    simCmd->require_subcommand(1);

    CLI::App* status = simCmd->add_subcommand("status", "Show where the state is kept and whether it is initialised");
    status->callback([&ctx] { ShowState(ctx, Control(ctx, "sim status", SimControl::Show)); });

    CLI::App* power = simCmd->add_subcommand(
        "power-cycle", "Power the module off and on: every register to its power-up value (INITIALISED clear), "
                       "flash kept");
    power->callback([&ctx] { ShowState(ctx, Control(ctx, "sim power-cycle", SimControl::PowerCycle)); });

    CLI::App* factory = simCmd->add_subcommand(
        "factory-flash", "Restore both flash memories to what the module left the factory with (identity texts, "
                         "calibration records, FPGA image)");
    factory->callback([&ctx] {
        // The report is not needed: failures arrive as exceptions, so the lines below are reached
        // only when the flash was restored and saved.
        static_cast<void>(Control(ctx, "sim factory-flash", SimControl::FactoryFlash));
        ctx.Out()["factory_flash"] = true;
        ctx.Text("flash restored to the factory contents");
    });

    CLI::App* fault = simCmd->add_subcommand("fault", "Show, set or clear faults of the simulated module");
    fault->require_subcommand(1);
    CLI::App* show = fault->add_subcommand("show", "Show the faults in force");
    // The same request as "sim status", displayed from another part of the report.
    show->callback([&ctx] { ShowFaults(ctx, Control(ctx, "sim fault show", SimControl::Show)); });
    // Shared with the set callback, which reads the fields after this function has returned.
    auto a = std::make_shared<FaultArgs>();
    CLI::App* set = fault->add_subcommand(
        "set", "Set a fault: removed (PCI_ID reads 0xFFFFFFFF), replaced (another model's PCI_ID), flash-no-ack, "
               "flash-stuck-busy, flash-never-complete, flash-corrupt (--flash, --address), memory-flip (--address, --bit), memory-stuck (--bit, --level), "
               "adc-never-busy, channel-error "
               "(--channel, --value: volts or amperes added to the output), call (register accesses fail: "
               "--register, --op, --status, --once)");
    // Spec compares against these spellings, so a renamed kind, or a new one that takes an address
    // or a status, needs a change there too.
    set->add_option("kind", a->kind, "the fault")
        ->required()
        ->check(CLI::IsMember({"removed", "replaced", "flash-no-ack", "flash-stuck-busy", "flash-never-complete",
                               "flash-corrupt", "memory-flip", "memory-stuck", "adc-never-busy", "channel-error",
                               "call"}));
    set->add_option("--flash", a->flash, "data or fpga")->check(CLI::IsMember({"data", "fpga"}))->capture_default_str();
    // Kept as text so that hexadecimal such as 0x20000 is accepted; Spec converts it.
    set->add_option("--address", a->address, "flash-corrupt, memory-flip: the byte address")->capture_default_str();
    set->add_option("--bit", a->bit, "memory-flip, memory-stuck: data bit 0 to 63")->check(CLI::Range(0, 63));
    set->add_option("--level", a->level, "memory-stuck: 0 or 1")->check(CLI::Range(0, 1));
    set->add_option("--channel", a->channel, "channel-error: the channel")->check(CLI::Range(1, 16));
    set->add_option("--value", a->value, "channel-error: the error, volts or amperes")->capture_default_str();
    set->add_option("--register", a->reg, "call: only accesses of this register (name or offset)");
    set->add_option("--op", a->op, "call: read, write or any")->check(CLI::IsMember({"read", "write", "any"}));
    // StatusByName also takes a number here, for a status that the table does not name.
    set->add_option("--status", a->status, "call: the status returned (a name)")->capture_default_str();
    set->add_flag("--once", a->once, "call: fail the next matching access only (in the next process that makes one)");
    set->callback([&ctx, a] {
        // Built before Control is called, so an unknown register or status is refused before any
        // state is acquired. The local outlives the call that receives its address.
        const FaultSpec spec = Spec(*a);
        ShowFaults(ctx, Control(ctx, "sim fault set", SimControl::SetFault, &spec));
    });
    CLI::App* clear = fault->add_subcommand("clear", "Clear every fault");
    clear->callback([&ctx] { ShowFaults(ctx, Control(ctx, "sim fault clear", SimControl::ClearFaults)); });
}

#endif

}  // namespace vexlo::cli
