/*
 * Carries a command from its first driver call to its last output line. The session is opened on
 * first use, in this process or through the module server's client, and kept for later calls.
 * Statuses go through Check, which turns errors into exceptions and collects warnings for the JSON
 * document that Finish prints. Closing takes the session first and the resource manager second,
 * and the flag set by an earlier error keeps a failing session close from being reported again.
 */
#include "context.h"

#include "progress.h"
#include "sim_access.h"
#include "support/status_table.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <exception>

namespace vexlo::cli {

namespace {

// The cast shows a negative status as its 32-bit pattern, so -1 becomes 0xFFFFFFFF; ten characters
// and the terminator fit the buffer.
std::string Hex32(ViStatus status) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    return hex;
}

}  // namespace

std::string StatusText(ViStatus status) { return support::DescribeStatus(status); }

// A status missing from the table still gets all three keys, so readers of the JSON need not test
// for them, and the code identifies it.
Json StatusJson(ViStatus status) {
    Json j = Json::MakeObject();
    const support::StatusInfo* info = support::FindStatus(status);
    j["name"] = info != nullptr ? info->name : "unknown";
    j["code"] = Hex32(status);
    j["meaning"] = info != nullptr ? info->meaning : "a status the table does not know";
    return j;
}

// The base class is initialised first and copies the text before the explanation is moved into its
// member.
CallFailed::CallFailed(std::string exportName, ViStatus status, support::Explanation why)
    : std::runtime_error(why.text), export_(std::move(exportName)), status_(status), why_(std::move(why)) {}

Context::~Context() { Close(); }

RemoteModules& Context::Server() {
    if (!remote_) remote_ = ConnectToServer(options_);
    return *remote_;
}

void Context::RequireLocal(const char* command, const char* why) const {
    if (!Remote()) return;
    throw UsageError(std::string(command) + " does not run through a module server (--server " + options_.server +
                     ", or VEXLO_SERVER): " + why);
}

support::Explanation Context::Explain(const char* exportName, ViStatus status,
                                      std::initializer_list<support::CallArg> args) {
    // Tests the client itself, not the option: a refusal can only come from a server once a client
    // exists.
    if (remote_) {
        if (std::optional<support::Explanation> why = remote_->Refusal(exportName, status)) return *why;
        // A server that sent no explanation: the one the call itself gives, without the module's state.
        return support::Explain(exportName, status, {args.begin(), args.size()}, support::CallState{});
    }
    // What the module holds now (the channel's mode, which channels run) is read after the refusal; what the
    // simulated module knows of a time-out, before that.
    const VexloTimeoutFacts timeout =
        status == VI_ERROR_TMO ? SimulatedTimeoutFacts(options_.resource) : VexloTimeoutFacts{};
    return support::ExplainCall(session_, exportName, status, {args.begin(), args.size()}, support::Audience::Tool,
                                timeout);
}

// Negative is an error, zero success, positive a warning. The failure flag is set before the
// throw, so the close that follows during unwinding knows an error is already on its way.
ViStatus Context::Check(const char* exportName, ViStatus status, std::initializer_list<support::CallArg> args) {
    if (status < VI_SUCCESS) {
        failed_ = true;
        throw CallFailed(exportName, status, Explain(exportName, status, args));
    }
    if (status > VI_SUCCESS) {
        const std::string text = std::string(exportName) + ": " + StatusText(status);
        // Flushing first keeps the warning after the text lines already printed when both streams
        // go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "vexlo: warning: %s\n", text.c_str());
        warnings_.push_back(text);
    }
    return status;
}

ModuleSession* Context::Session() {
    if (session_ != nullptr) return session_;
    if (Remote()) {
        RemoteModules& server = Server();
        ViStatus st = VI_SUCCESS;
        ModuleSession* opened = nullptr;
        const ProgressTask task{"first open after power-up", FIRST_OPEN_SECONDS, 0.25};
        RunWithProgress(ShowProgress(), task, [&] { st = server.Open(options_.resource, &opened); });
        Check("Vexlo_Open", st, {{"resourceName", 0, options_.resource.c_str()}});
        // Stored only once Check has let the status pass, so a refused open leaves no session to
        // close and a later call tries again.
        session_ = opened;
        return session_;
    }
    PrepareVisa(options_);
    if (!rmOpen_) {
        Check("Vexlo_OpenDefaultRM", Vexlo_OpenDefaultRM(&rm_));
        // Remembered before the module is opened: if that open throws, Close still releases the
        // resource manager, and a retry does not open a second one.
        rmOpen_ = true;
    }
    ViStatus st = VI_SUCCESS;
    ModuleSession* opened = nullptr;
    // Only a first open after power-up lasts long enough to draw (its start-up sequence and reset).
    const ProgressTask task{"first open after power-up", FIRST_OPEN_SECONDS, 0.25};
    RunWithProgress(ShowProgress(), task, [&] { st = Vexlo_Open(rm_, options_.resource.data(), 0, 0, &opened); });
    Check("Vexlo_Open", st, {{"resourceName", 0, options_.resource.c_str()}});
    session_ = opened;
    return session_;
}

ViSession Context::Instrument() {
    ViSession vi = 0;
    Check("Vexlo_QueryVisaInstrHandler", Calls().QueryVisaInstrHandler(Session(), &vi));
    return vi;
}

// Clearing the flag makes Close skip the resource manager, so its status can be thrown here
// instead of merely printed. The destructor's later Close then finds nothing left to release.
void Context::CloseChecked() {
    const bool rmOpen = rmOpen_;
    rmOpen_ = false;  // the module's session alone
    Close();
    if (!rmOpen) return;
    const ViStatus st = Vexlo_CloseDefaultRM(rm_);
    if (st >= VI_SUCCESS) return;
    support::Explanation why;
    const std::string state = SimulatedStateError();
    why.reason = state.empty() ? StatusText(st) : state + "; the command's changes were not kept";
    why.text = "Vexlo_CloseDefaultRM failed: " + StatusText(st) + (state.empty() ? "" : ": " + why.reason);
    throw CallFailed("Vexlo_CloseDefaultRM", st, why);
}

// Can run again after CloseChecked, since the handle and the flag are cleared as each is released.
// Failed closes are printed, not thrown, because the destructor comes through here.
void Context::Close() {
    ReportViolations();
    if (remote_ && session_ != nullptr) remote_->ReportViolations(options_.resource);
    if (session_ != nullptr) {
        // Stays at success if the call throws, so a lost server is not reported a second time as a
        // failed close.
        ViStatus st = VI_SUCCESS;
        try {
            st = Calls().Close(session_);
        } catch (const std::exception& e) {  // the module server has gone: its session is its own to end
            std::fflush(stdout);
            if (!failed_) std::fprintf(stderr, "vexlo: %s\n", e.what());
        }
        session_ = nullptr;
        // After a reported failure (a module gone, a session refused) the close fails for the same reason.
        if (st < VI_SUCCESS && !failed_) {
            std::fflush(stdout);
            std::fprintf(stderr, "vexlo: Vexlo_Close failed: %s\n", StatusText(st).c_str());
        }
    }
    if (rmOpen_) {
        rmOpen_ = false;
        const ViStatus st = Vexlo_CloseDefaultRM(rm_);
        if (st < VI_SUCCESS) {
            std::fflush(stdout);
            std::fprintf(stderr, "vexlo: Vexlo_CloseDefaultRM failed: %s\n", StatusText(st).c_str());
        }
    }
}

void Context::Text(const std::string& line) const {
    if (!options_.json) std::printf("%s\n", line.c_str());
}

// The warnings key appears only when there were some; they went to standard error as well when
// they arose.
void Context::Finish() {
    if (!options_.json) return;
    if (!warnings_.empty()) {
        Json w = Json::MakeArray();
        for (const std::string& s : warnings_) w.Push(s);
        out_["warnings"] = std::move(w);
    }
    std::printf("%s\n", out_.Dump().c_str());
}

// Standard error is what is tested, so redirecting standard output alone does not turn progress
// off.
bool Context::ShowProgress() const {
#if defined(_WIN32)
    return !options_.quiet && _isatty(_fileno(stderr)) != 0;
#else
    return !options_.quiet && isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace vexlo::cli
