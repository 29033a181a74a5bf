// What every subcommand shares: the global options, the module session (opened on first use and closed at the
// end), the check of each export's status, and output in text or JSON.
#pragma once

#include <vexlo/vexlo.h>

#include "capture.h"
#include "driver_calls.h"
#include "json.h"
#include "sim_control.h"
#include "support/explain.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vexlo::cli {

inline constexpr const char* DEFAULT_RESOURCE = "PXI0::CHASSIS1::SLOT2::INSTR";

// Exit codes of the tool.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_CALL_FAILED = 1;  // an export returned an error status
inline constexpr int EXIT_USAGE = 2;        // the command line or its values were not understood
inline constexpr int EXIT_TEST_FAILED = 3;  // a self-test ran and reported a failure

// An export returned an error status: the tool stops and reports it, with the explanation of the refusal (the
// argument to blame, its value, the valid range, what usually helps).
class CallFailed : public std::runtime_error {
public:
    CallFailed(std::string exportName, ViStatus status, support::Explanation why);
    [[nodiscard]] const std::string& ExportName() const { return export_; }
    [[nodiscard]] ViStatus Status() const { return status_; }
    [[nodiscard]] const support::Explanation& Why() const { return why_; }

private:
    std::string export_;
    ViStatus status_;
    support::Explanation why_;
};

// A value the tool itself refuses (before any export is called).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Some other failure of the tool (a file it cannot write, no simulated module behind VISA).
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GlobalOptions {
    std::string resource = DEFAULT_RESOURCE;
    bool json = false;
    bool ephemeral = false;  // the simulated module does not keep its state in the state file
    bool quiet = false;      // no progress display
    // --server / VEXLO_SERVER: the subcommands run on a module server's modules instead of this process's. The
    // client's side of a secured server: its token, the CA of its certificate, the client's own certificate and
    // key (mutual TLS) and the name its certificate carries when it is not the address's host.
    std::string server;
    std::string serverTokenFile;
    std::string serverCa;
    std::string serverCert;
    std::string serverKey;
    std::string serverName;
};

// The module server's client, behind the subcommands when --server is given (built where gRPC is packaged).
class RemoteModules {
public:
    RemoteModules() = default;
    RemoteModules(const RemoteModules&) = delete;
    RemoteModules& operator=(const RemoteModules&) = delete;
    virtual ~RemoteModules() = default;

    // The table of calls on sessions this client opened.
    [[nodiscard]] virtual const DriverCalls& Calls() const = 0;
    // Vexlo_Open on the server: the open's status, as the driver returned it, and the session for the table.
    virtual ViStatus Open(const std::string& resource, ModuleSession** session) = 0;
    // The server's explanation of the refusal it returned last, when that was `status` of `exportName`.
    [[nodiscard]] virtual std::optional<support::Explanation> Refusal(const char* exportName,
                                                                      ViStatus status) const = 0;
    // A control of the simulated module on the server.
    virtual SimReport Sim(SimControl control, const std::string& resource, const FaultSpec* fault) = 0;
    // Prints the register violations the server's simulated module saw, as the local tool prints its own at the
    // end of a command (nothing on a server of real modules).
    virtual void ReportViolations(const std::string& resource) = 0;
    // What channels of the server's simulated module output: `samples` values `step` seconds apart (the scope).
    virtual Capture Scope(const std::string& resource, const std::vector<ViUInt16>& channels, std::size_t samples,
                          double step, bool fromNow) = 0;
};

// Connects to options.server (nothing is sent until the first call). Throws UsageError where the tool has no
// client (the Windows build: no gRPC is packaged for MinGW-w64) and ToolError for unreadable credentials.
[[nodiscard]] std::unique_ptr<RemoteModules> ConnectToServer(const GlobalOptions& options);

class Context {
public:
    explicit Context(GlobalOptions& options) : options_(options) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    [[nodiscard]] const GlobalOptions& Options() const { return options_; }
    [[nodiscard]] bool JsonOutput() const { return options_.json; }

    // The exports, as the subcommands call them: the driver's in this process, or the module server's.
    [[nodiscard]] const DriverCalls& Calls() { return Remote() ? Server().Calls() : LocalCalls(); }
    // Whether the subcommands run on a module server (--server or VEXLO_SERVER).
    [[nodiscard]] bool Remote() const { return !options_.server.empty(); }
    // The module server's client (connected on first use); only with Remote().
    [[nodiscard]] RemoteModules& Server();
    // A subcommand that works on this machine itself refuses at once under --server, saying why.
    void RequireLocal(const char* command, const char* why) const;

    // The session on --resource, opened by the first call (with progress when the open is long: the first open
    // after power-up runs the module's start-up sequence and reset).
    [[nodiscard]] ModuleSession* Session();
    // The VISA instrument session behind it (Vexlo_QueryVisaInstrHandler).
    [[nodiscard]] ViSession Instrument();
    // Closes the session and the resource manager (also done by the destructor).
    void Close();
    // The same at the end of a command that went well: a failing close of the resource manager throws
    // CallFailed. With the simulated module that close saves its state, so the command's changes were not kept.
    void CloseChecked();

    // The result of an export: an error throws CallFailed, explained from the call's arguments as the export
    // names them ({"channel", 3}, {"level", 5.0}); a warning is reported on standard error and the tool goes on.
    // Returns the status.
    ViStatus Check(const char* exportName, ViStatus status, std::initializer_list<support::CallArg> args = {});
    // The explanation Check gives: the module server's for a call it refused, else worked out here.
    [[nodiscard]] support::Explanation Explain(const char* exportName, ViStatus status,
                                               std::initializer_list<support::CallArg> args = {});

    // Output: the JSON document (printed by Finish when --json), or text lines printed at once otherwise.
    [[nodiscard]] cli::Json& Out() { return out_; }
    void Text(const std::string& line) const;
    void Finish();

    // Whether progress may be shown (standard error is a terminal and not --quiet).
    [[nodiscard]] bool ShowProgress() const;

private:
    GlobalOptions& options_;
    std::unique_ptr<RemoteModules> remote_;
    ViSession rm_ = 0;
    bool rmOpen_ = false;
    ModuleSession* session_ = nullptr;
    cli::Json out_ = cli::Json::MakeObject();
    std::vector<std::string> warnings_;
    bool failed_ = false;  // an error was reported: a close that fails for the same reason says nothing new
};

// "VI_ERROR_TMO (0xBFFF0015): the module or one of its flash devices ...", from the shared status table.
[[nodiscard]] std::string StatusText(ViStatus status);
[[nodiscard]] cli::Json StatusJson(ViStatus status);

}  // namespace vexlo::cli

namespace vexlo::cli {

// A self-test ran and reported a failure (exit code 3; the output is complete).
class TestFailed : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "self-test failed"; }
};

}  // namespace vexlo::cli
