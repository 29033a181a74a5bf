// vexlo reg: peek and poke one register. A debugging aid: it goes straight to viIn32/viOut32 on the module's
// VISA session, past every check of the library, and can leave the module in a state the library never makes.
#include "commands.h"
#include "register_names.h"
#include "values.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace vexlo::cli {

namespace {

// Filled by the command-line parser; an empty string stands for an argument that was not given.
struct RegArgs {
    std::string reg;
    std::string value;
    bool list = false;
};

// Lists the registers, or reads one after an optional write. The list returns before a session is
// asked for, and so does the error for an unknown register.
void RunReg(Context& ctx, const RegArgs& a) {
    if (a.list || a.reg.empty()) {
        // By space and offset, as the hardware manual lists them.
        std::vector<NamedRegister> sorted(RegisterNames().begin(), RegisterNames().end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const NamedRegister& x, const NamedRegister& y) {
            // When the spaces differ, x goes first only if it is the configuration one; offsets
            // are compared within one space.
            if (x.reg.space != y.reg.space) return x.reg.space == Space::Cfg;
            return x.reg.offset < y.reg.offset;
        });
        Json list = Json::MakeArray();
        for (const NamedRegister& r : sorted) {
            Json j = Json::MakeObject();
            j["name"] = r.name;
            j["space"] = r.reg.space == Space::Cfg ? "cfg" : "bar0";
            j["offset"] = Hex(static_cast<unsigned long>(r.reg.offset), 3);
            j["access"] = reg::AccessName(r.access);
            list.Push(std::move(j));
            ctx.Text((r.reg.space == Space::Cfg ? "cfg  " : "bar0 ") +
                     Hex(static_cast<unsigned long>(r.reg.offset), 3) + "  " + r.name + "  " +
                     reg::AccessName(r.access));
        }
        ctx.Out()["registers"] = std::move(list);
        return;
    }
    const std::optional<NamedRegister> r = FindRegister(a.reg);
    if (!r) {
        throw UsageError("no register '" + a.reg + "': a name (vexlo reg --list shows them) or an offset from 0 to "
                         "0xFFFFFFFF, decimal or 0x hexadecimal");
    }
    // The value is checked before anything is said or written.
    std::optional<ViUInt32> value;
    // The limit passed is the largest 32-bit value, matching the width of the cast.
    if (!a.value.empty()) value = static_cast<ViUInt32>(ParseUnsigned(a.value, 0xFFFFFFFFul));
    ModuleSession* s = ctx.Session();
    const auto space = static_cast<ViUInt16>(r->reg.space);
    if (value) {
        if (!ctx.JsonOutput()) {
            // Pushes out pending standard output first, so that the notice on standard error
            // appears after it on a terminal. With JSON output the notice is left out.
            std::fflush(stdout);
            std::fprintf(stderr, "vexlo reg: debugging aid, writing directly\n");
        }
        ctx.Check("viOut32", ctx.Calls().Out32(s, space, r->reg.offset, *value));
        ctx.Out()["written"] = Hex(*value);
        ctx.Text("wrote " + Hex(*value) + " to " + r->name);
    }
    // The read also follows a write, so the output shows what the register returns then, which
    // need not equal the word written: "written" and "value" are reported separately.
    ViUInt32 word = 0;
    ctx.Check("viIn32", ctx.Calls().In32(s, space, r->reg.offset, &word));
    ctx.Out()["register"] = r->name;
    ctx.Out()["space"] = r->reg.space == Space::Cfg ? "cfg" : "bar0";
    ctx.Out()["offset"] = Hex(static_cast<unsigned long>(r->reg.offset), 3);
    ctx.Out()["value"] = Hex(word);
    ctx.Out()["value_decimal"] = static_cast<unsigned>(word);
    ctx.Text(r->name + " (" + Hex(static_cast<unsigned long>(r->reg.offset), 3) + ") = " + Hex(word));
}

}  // namespace

void AddRegisterCommands(CLI::App& app, Context& ctx) {
    // The options store into this object when the command line is parsed, after this function has
    // returned. The callback's copy of the pointer keeps it alive until then; ctx is held by
    // reference and must outlive the app.
    auto a = std::make_shared<RegArgs>();
    CLI::App* reg = app.add_subcommand(
        "reg", "DEBUGGING AID: read or write one module register directly through VISA (viIn32/viOut32), "
               "bypassing the library's checks. A write can leave the module in a state the library never makes");
    // Neither positional argument is marked required, so a bare "reg" reaches RunReg and lists the
    // names.
    reg->add_option("register", a->reg, "a name (MODULE_CTRL, CH_CONTROL[3]) or an offset (0x20, cfg:0x0)");
    reg->add_option("value", a->value, "a value to write first (0x... or decimal); omitted: read only");
    reg->add_flag("--list", a->list, "list the register names and offsets");
    reg->callback([&ctx, a] { RunReg(ctx, *a); });
}

}  // namespace vexlo::cli
