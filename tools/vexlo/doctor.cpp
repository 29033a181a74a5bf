// vexlo doctor: why a module does or does not open, step by step as the open goes, with a hint for each failure:
// the VISA library the process is bound to, its resource manager, the resource, the manufacturer id and model
// code, the slot, PCI_ID, the initialised flag, then (on an initialised module) the open itself with the
// identity texts and whether the calibration records are in use. It writes no register: a module that has not
// been initialised since power-up is left so, unless --open asks for the open that initialises it.
#include "access/register_map.h"
#include "access/visa.h"
#include "commands.h"
#include "sim_access.h"
#include "values.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

// The slot of the program's import table that the loader filled with viOpen's address.
extern "C" void* __imp_viOpen;
#else
#include <dlfcn.h>
#endif

namespace vexlo::cli {

namespace {

// The simulated VISA names itself so through the resource manager's VI_ATTR_RSRC_MANF_NAME.
constexpr const char* SIMULATED_VISA_NAME = "Vexlo simulated VISA";
constexpr ViUInt32 NO_DEVICE = 0xFFFF'FFFFu;  // what configuration space reads where no device answers
constexpr std::size_t VISA_TEXT_SIZE = 256;   // VISA's string attributes fit in 256 characters

struct DoctorArgs {
    // Set by --open. Diagnose looks at it only once the module has answered: it then goes on to
    // the driver's open even when the initialised flag is clear.
    bool open = false;
};

// The file of the library that viOpen resolves to, and the one behind it when that is the trace interposer.
struct BoundLibrary {
    // Holds "(not found)" when the lookup fails, so the report has text to show in either case.
    std::string path;
    std::string behind;  // empty unless an interposer passes the calls on
};

// Works from the address of viOpen back to the file that contains it, so the answer is the library
// the loader really bound and not the one a search path would suggest. A failed lookup is no error
// here, and the checks go on without the name. Only the non-Windows branch can fill in behind.
BoundLibrary FindBoundLibrary() {
    BoundLibrary bound;
#if defined(_WIN32)
    HMODULE module = nullptr;
    // FROM_ADDRESS makes the second argument an address inside the wanted module instead of a
    // module name. UNCHANGED_REFCOUNT takes no reference on the module, so there is no handle to
    // release afterwards.
    const auto flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    char path[MAX_PATH] = {};
    // The import slot holds the address inside the DLL. Taking the address of viOpen could give a
    // jump stub in this program, and the lookup would then name the program itself.
    if (GetModuleHandleExA(flags, static_cast<LPCSTR>(__imp_viOpen), &module) != 0 &&
        GetModuleFileNameA(module, path, MAX_PATH) != 0) {
        bound.path = path;
    }
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&viOpen), &info) != 0 && info.dli_fname != nullptr) bound.path = info.dli_fname;
    using NextLibraryFn = const char* (*)();
    // The symbol is looked up at run time because it exists only when the trace interposer is
    // loaded. Otherwise dlsym gives null and behind stays empty, which callers take to mean that
    // no interposer is present.
    if (void* next = dlsym(RTLD_DEFAULT, "vexlo_visatrace_next_library")) {
        const char* behind = reinterpret_cast<NextLibraryFn>(next)();
        if (behind != nullptr) bound.behind = behind;
    }
#endif
    if (bound.path.empty()) bound.path = "(not found)";
    return bound;
}

// Gathers the report in two forms at once: each Row prints its text line straight away and adds a
// JSON object to checks_. A failed row does not stop the run by itself; the caller decides that
// from the returned value. Finish must come last and once, since it moves the collected rows away
// and throws if a row failed.
class Doctor {
public:
    explicit Doctor(Context& ctx) : ctx_(ctx), checks_(Json::MakeArray()) {}

    // One row of the report; a hint is printed under it. Returns ok, so that a caller can stop at a failure.
    bool Row(const std::string& check, const std::string& value, bool ok, const std::string& hint = {}) {
        Json j = Json::MakeObject();
        j["check"] = check;
        j["value"] = value;
        j["ok"] = ok;
        if (!hint.empty()) j["hint"] = hint;
        checks_.Push(std::move(j));
        std::string line = "  " + check;
        // Pads the name so that values start in column 22, with at least one space for long names.
        // "slot" makes 6 characters with its indent and is filled up to 22; a name of 20
        // characters makes 22 and grows to 23.
        line.resize(std::max<std::size_t>(line.size() + 1, 22), ' ');
        ctx_.Text(line + value + (ok ? "" : "  [problem]"));
        if (!hint.empty()) ctx_.Text("                      hint: " + hint);
        // Only the first failure is kept for the closing summary, as later ones often follow from
        // it. The text contains at least ": ", so an empty firstProblem_ reliably means that no
        // row has failed.
        if (!ok && firstProblem_.empty()) firstProblem_ = check + ": " + value;
        return ok;
    }

    // The JSON and the summary line are complete before the throw, so a failed diagnosis still
    // leaves its whole report in the context.
    void Finish() {
        ctx_.Out()["checks"] = std::move(checks_);
        ctx_.Out()["ok"] = firstProblem_.empty();
        ctx_.Text(firstProblem_.empty() ? "no problem found" : "problem: " + firstProblem_);
        if (!firstProblem_.empty()) throw TestFailed();
    }

private:
    Context& ctx_;
    Json checks_;
    std::string firstProblem_;
};

std::string Hex16(ViUInt16 v) { return Hex(v, 4); }

// Each stage opens the gate to the next: ours (both ids match) allows the PCI_ID read, present
// (PCI_ID matches) allows the MODULE_CTRL read and the driver's open. Where a stage fails, the
// later rows are left out instead of being reported as failures too. The caller keeps ownership of
// rm and calls Finish, also after an early return.
void Diagnose(Context& ctx, Doctor& doctor, const DoctorArgs& a, ViSession rm) {
    const std::string& resource = ctx.Options().resource;

    ViSession vi = 0;
    // This is VISA's own open, not the driver's, so the ids and registers can be looked at without
    // running the module's start-up sequence.
    ViStatus st = viOpen(rm, const_cast<ViRsrc>(resource.c_str()), VI_NO_LOCK, 0, &vi);
    // VISA errors are negative and warnings positive, so an open that succeeds with a warning goes
    // on with a usable session.
    if (st < VI_SUCCESS) {
        std::string hint = "the VISA library refused the open";
        if (st == VI_ERROR_RSRC_NFOUND) {
            hint = "no resource of that name on this VISA: check the chassis and slot numbers (the vendor's VISA "
                   "tools list the resources) or name another with --resource";
        } else if (st == VI_ERROR_INV_RSRC_NAME) {
            hint = "not a VISA resource name: a PXI module is named like " + std::string(DEFAULT_RESOURCE);
        }
        doctor.Row("resource", resource + ": " + StatusText(st), false, hint);
        return;
    }
    doctor.Row("resource", resource + ": found", true);

    ViUInt16 manufacturer = 0;
    ViUInt16 model = 0;
    ViInt16 slot = 0;
    bool ours = true;
    if ((st = viGetAttribute(vi, VI_ATTR_MANF_ID, &manufacturer)) != VI_SUCCESS) {
        ours = doctor.Row("manufacturer id", StatusText(st), false, "the VISA library gives no manufacturer id");
    } else if (manufacturer != MODULE_VENDOR_ID) {
        ours = doctor.Row("manufacturer id", Hex16(manufacturer), false,
                          "another maker's device (this driver serves " + Hex16(MODULE_VENDOR_ID) +
                              "): is --resource the slot of the module?");
    } else {
        doctor.Row("manufacturer id", Hex16(manufacturer) + " (this module's maker)", true);
    }
    if ((st = viGetAttribute(vi, VI_ATTR_MODEL_CODE, &model)) != VI_SUCCESS) {
        // Row stands to the left of && so that it runs even when the manufacturer check has
        // already cleared ours. The other way round, short-circuiting would drop this row from the
        // report.
        ours = doctor.Row("model code", StatusText(st), false, "the VISA library gives no model code") && ours;
    } else if (model != MODULE_MODEL_CODE) {
        ours = doctor.Row("model code", Hex16(model), false,
                          "another model (this driver serves " + Hex16(MODULE_MODEL_CODE) +
                              "): the resource is not a 16-channel DAC module") &&
               ours;
    } else {
        doctor.Row("model code", Hex16(model) + " (the 16-channel DAC module)", true);
    }
    // A missing slot number counts as a problem but leaves ours alone, since nothing below depends
    // on the slot.
    if ((st = viGetAttribute(vi, VI_ATTR_SLOT, &slot)) != VI_SUCCESS) {
        doctor.Row("slot", StatusText(st), false, "the VISA library gives no slot number");
    } else {
        doctor.Row("slot", std::to_string(slot), true);
    }

    ViUInt32 pciId = 0;
    bool present = false;
    if (ours) {
        // The all-ones value is tested before the comparison with the module's own word. Otherwise
        // an absent device would be reported as a different board.
        if ((st = viIn32(vi, static_cast<ViUInt16>(reg::PCI_ID.space), reg::PCI_ID.offset, &pciId)) != VI_SUCCESS) {
            doctor.Row("PCI_ID", StatusText(st), false, "configuration space cannot be read through this VISA");
        } else if (pciId == NO_DEVICE) {
            doctor.Row("PCI_ID", Hex(pciId), false,
                       "no device answers in configuration space: the module has gone from the bus (removed, "
                       "powered off or failed); reseat it or power-cycle the chassis");
        } else if (pciId != MODULE_PCI_ID) {
            doctor.Row("PCI_ID", Hex(pciId), false,
                       "another identity word than the module's (" + Hex(MODULE_PCI_ID) +
                           "): the module was replaced, or another board answers in its place");
        } else {
            present = doctor.Row("PCI_ID", Hex(pciId) + " (the module's identity word)", true);
        }
    }

    bool initialised = false;
    if (present) {
        ViUInt32 ctrl = 0;
        if ((st = viIn32(vi, static_cast<ViUInt16>(reg::MODULE_CTRL.space), reg::MODULE_CTRL.offset, &ctrl)) !=
            VI_SUCCESS) {
            doctor.Row("initialised", StatusText(st), false, "MODULE_CTRL cannot be read");
            present = false;
        } else {
            // A clear flag is passed as ok, because it is the normal state after power-up: the row
            // may carry a hint, yet the run can still end with "no problem found".
            initialised = reg::module_ctrl::INITIALISED.IsSet(ctrl);
            doctor.Row("initialised", initialised ? "yes" : "no, not since power-up", true,
                       initialised || a.open ? ""
                                             : "the first open runs the start-up sequence and the reset (about a "
                                               "second); the doctor leaves the module as it is (--open runs it)");
        }
    }
    // The session used for looking is closed before Vexlo_Open opens the same resource again. The
    // close is also reached when the ids did not match, so every path after a successful viOpen
    // releases it.
    static_cast<void>(viClose(vi));
    // With the module present, an initialised one is opened with or without --open, and an
    // uninitialised one only with it.
    if (!present || (!initialised && !a.open)) return;

    // The open as every program makes it: it loads the identity texts and the calibration records.
    ModuleSession* session = nullptr;
    st = Vexlo_Open(rm, const_cast<ViRsrc>(resource.c_str()), VI_NO_LOCK, 0, &session);
    if (st < VI_SUCCESS) {
        doctor.Row("open", "Vexlo_Open: " + StatusText(st), false, "the module answers, but its open fails");
        return;
    }
    doctor.Row("open", "Vexlo_Open: " + StatusText(st), true);
    char serial[VEXLO_SERIAL_NUMBER_SIZE] = {};
    char board[VEXLO_REVISION_SIZE] = {};
    char fpga[VEXLO_REVISION_SIZE] = {};
    char date[VEXLO_REVISION_SIZE] = {};
    // Each query runs only if the one before succeeded, so ident ends as the first status that was
    // not VI_SUCCESS. It is kept apart from st, which still holds the result of the open for the
    // calibration check below.
    ViStatus ident = Vexlo_QuerySerialNumber(session, serial);
    if (ident == VI_SUCCESS) ident = Vexlo_QueryBoardRevision(session, board);
    if (ident == VI_SUCCESS) ident = Vexlo_QueryFPGARevision(session, fpga);
    if (ident == VI_SUCCESS) ident = Vexlo_QueryCalibrationDate(session, date);
    if (ident != VI_SUCCESS) {
        doctor.Row("identity", StatusText(ident), false, "the identity texts cannot be read");
    } else {
        doctor.Row("identity",
                   std::string("serial ") + serial + ", board revision " + board + ", FPGA revision " + fpga, true);
    }
    // This warning is positive, so it passed the error test after the open. The module works, but
    // the doctor still counts missing calibration as a problem.
    if (st == VI_WARN_CONFIG_NLOADED) {
        doctor.Row("calibration", "default coefficients in use (VI_WARN_CONFIG_NLOADED)", false,
                   "the calibration records in flash are missing or unusable: outputs are uncalibrated until "
                   "coefficients are written (vexlo cal)");
    } else {
        doctor.Row("calibration", std::string("records in use, calibrated ") + date, true);
    }
    static_cast<void>(Vexlo_Close(session));
}

// PrepareVisa has to come before the first VISA call, so that the resource manager and the module
// are seen in the prepared state.
void RunDoctor(Context& ctx, const DoctorArgs& a) {
    PrepareVisa(ctx.Options());  // on the simulated VISA: the module as the tool's other commands left it
    Doctor doctor(ctx);
    ctx.Out()["resource"] = ctx.Options().resource;
    const BoundLibrary bound = FindBoundLibrary();
    ctx.Out()["visa_library"] = bound.path;
    if (!bound.behind.empty()) ctx.Out()["visa_library_behind_trace"] = bound.behind;

    ViSession rm = 0;
    const ViStatus st = viOpenDefaultRM(&rm);
    // Without a resource manager there is nothing to close and nothing more to check. The failed
    // row makes Finish throw, and "simulated" is set here so that the key is present on this path
    // too.
    if (st < VI_SUCCESS) {
        ctx.Out()["simulated"] = false;
        doctor.Row("VISA library", bound.path, true);
        doctor.Row("resource manager", StatusText(st), false,
                   "the VISA library did not start: is the vendor's VISA installed and configured? (Which VISA "
                   "library the tool reaches: see the README)");
        doctor.Finish();
        return;
    }
    char maker[VISA_TEXT_SIZE] = {};
    if (viGetAttribute(rm, VI_ATTR_RSRC_MANF_NAME, maker) != VI_SUCCESS) std::strcpy(maker, "(does not say)");
    // Compares only the first 20 characters, the length of the expected name, so a maker text that
    // adds something after it still counts as simulated.
    const bool simulated = std::strncmp(maker, SIMULATED_VISA_NAME, std::strlen(SIMULATED_VISA_NAME)) == 0;
    ctx.Out()["simulated"] = simulated;
    ctx.Out()["visa_maker"] = maker;
    std::string library = bound.path;
    if (!bound.behind.empty()) library += ", through the trace interposer to " + bound.behind;
    doctor.Row("VISA library", library, true);
    doctor.Row("VISA maker", std::string(maker) + (simulated ? " (the simulated VISA)" : ""), true);
    Diagnose(ctx, doctor, a, rm);
    // Closed before Finish, which leaves by an exception when a problem was found and would skip
    // any clean-up placed after it.
    static_cast<void>(viClose(rm));
    doctor.Finish();
}

}  // namespace

void AddDoctorCommands(CLI::App& app, Context& ctx) {
    // The parser writes the flag and the callback reads it after this function has returned. The
    // callback's copy of the shared pointer keeps the arguments alive until then; ctx is held by
    // reference and must outlive app.
    auto a = std::make_shared<DoctorArgs>();
    CLI::App* doctor = app.add_subcommand(
        "doctor", "Why the module does or does not open: the VISA library in use, the resource, its ids, slot, "
                  "PCI_ID and initialised flag, then identity and calibration, with a hint for each problem "
                  "(exit 3 when one is found). Writes no register");
    doctor->add_flag("--open", a->open,
                     "open the module even when it has not been initialised since power-up (runs its start-up "
                     "sequence and reset)");
    doctor->callback([&ctx, a] {
        ctx.RequireLocal("doctor",
                         "it checks this machine's VISA and driver installation; run it on the server's machine");
        RunDoctor(ctx, *a);
    });
}

}  // namespace vexlo::cli
